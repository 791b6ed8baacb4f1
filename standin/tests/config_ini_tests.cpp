// The engine's ini format, config branches and loading config into objects.
#include "HAL/FileManager.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/Paths.h"
#include "StandIn/LogCapture.h"
#include "StandIn/Objects.h"
#include "StandIn/Project.h"
#include "UObject/UnrealType.h"
#include "os_test_helpers.h"
#include "uobject_test_types.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace OsTest;

namespace
{
	std::string Join(const TArray<FString>& Values)
	{
		std::string Out;
		for (int32 Index = 0; Index < Values.Num(); ++Index)
		{
			Out += (Index ? "|" : "") + U8(Values[Index]);
		}
		return Out;
	}

	// A project of its own for each test, with a fresh config cache.
	class ConfigTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			std::filesystem::create_directories(Temp.Path("Proj/Config"));
			StandIn::SetProjectFile(Temp.File("Proj/Proj.uproject"));
			GConfig->Reset();
		}
		void TearDown() override
		{
			GConfig->Reset();
			StandIn::ResetProjectAndEngineDirs();
			// Later tests start from the constructors' values again.
			StandIn::RecreateClassDefaultObject(UStandInTestSettings::StaticClass());
			StandIn::RecreateClassDefaultObject(UStandInTestChildSettings::StaticClass());
		}

		std::string DefaultIni() const { return Temp.Path("Proj/Config/DefaultStandInTest.ini"); }
		std::string SavedIni() const { return Temp.Path("Proj/Saved/Config/LinuxEditor/StandInTest.ini"); }

		UStandInTestSettings* ReloadDefaults()
		{
			GConfig->Reset();
			return static_cast<UStandInTestSettings*>(StandIn::RecreateClassDefaultObject(UStandInTestSettings::StaticClass()));
		}

		FTempDir Temp;
	};
}

TEST(ConfigIni, ParsesSectionsKeysAndArrayOperators)
{
	struct FCase
	{
		const char* Name;
		const char* Text;
		const char* Key;
		// Values joined with '|'; "<none>" when the key has no value.
		const char* Expected;
	};
	const std::vector<FCase> Cases = {
		{"plain value", "[S]\nKey=Value\n", "Key", "Value"},
		{"blanks around key and value are trimmed", "[S]\n  Key  =  Value  \n", "Key", "Value"},
		{"empty value", "[S]\nKey=\n", "Key", ""},
		{"quoted value keeps blanks and unescapes", "[S]\nKey=\"  a \\\"b\\\" \\\\c  \"\n", "Key", "  a \"b\" \\c  "},
		{"unterminated quote is kept as written", "[S]\nKey=\"abc\n", "Key", "\"abc"},
		{"equals sign inside the value", "[S]\nKey=a=b\n", "Key", "a=b"},
		{"struct text", "[S]\nDir=(Path=\"C:/x\")\n", "Dir", "(Path=\"C:/x\")"},
		{"comments and unknown lines are skipped", "; note\n[S]\n;Key=Old\njunk line\nKey=New\n", "Key", "New"},
		{"keys before any section are ignored", "Key=Orphan\n[S]\n", "Key", "<none>"},
		{"repeated plain lines form an array", "[S]\nKey=a\nKey=b\n", "Key", "a|b"},
		{"+ adds unless present", "[S]\n+Key=a\n+Key=b\n+Key=a\n", "Key", "a|b"},
		{". adds duplicates", "[S]\n.Key=a\n.Key=a\n", "Key", "a|a"},
		{"- removes a value", "[S]\n+Key=a\n+Key=b\n-Key=a\n", "Key", "b"},
		{"- of a missing value changes nothing", "[S]\n+Key=a\n-Key=zzz\n", "Key", "a"},
		{"! clears", "[S]\n+Key=a\n!Key=ClearArray\n+Key=c\n", "Key", "c"},
		{"keys ignore case", "[S]\nkey=a\n+KEY=b\n", "Key", "a|b"},
		{"values compare with case for +", "[S]\n+Key=a\n+Key=A\n", "Key", "a|A"},
		{"CRLF and CR line ends", "[S]\r\nKey=a\r\nOther=b\rKey2=c", "Key2", "c"},
		{"section headers are trimmed", "[  S  ]\nKey=v\n", "Key", "v"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FConfigFile File;
		File.CombineFromBuffer(F(Case.Text));
		TArray<FString> Values;
		File.GetArray(TEXT("S"), *F(Case.Key), Values);
		const std::string Got = Values.Num() == 0 && !File.FindSection(TEXT("S"))->Contains(FName(*F(Case.Key))) ? "<none>" : Join(Values);
		EXPECT_EQ(Got, Case.Expected);
	}
}

TEST(ConfigIni, LaterFilesCombineOverEarlierOnes)
{
	FConfigFile File;
	File.CombineFromBuffer(TEXT("[S]\nScalar=base\n+List=a\n+List=b\nKeep=1\n"));
	File.CombineFromBuffer(TEXT("[S]\nScalar=override\n-List=a\n+List=c\n"));
	TArray<FString> List;
	File.GetArray(TEXT("S"), TEXT("List"), List);
	EXPECT_EQ(Join(List), "b|c");
	FString Scalar;
	ASSERT_TRUE(File.GetString(TEXT("S"), TEXT("Scalar"), Scalar));
	EXPECT_EQ(U8(Scalar), "override") << "a plain line of a later file replaces the earlier value";
	int32 Keep = 0;
	EXPECT_TRUE(File.GetInt(TEXT("S"), TEXT("Keep"), Keep));
	EXPECT_EQ(Keep, 1);
}

TEST(ConfigIni, WrittenTextReadsBackTheSame)
{
	FConfigFile File;
	File.SetString(TEXT("/Script/M.C"), TEXT("Name"), TEXT("  padded  "));
	File.SetString(TEXT("/Script/M.C"), TEXT("Quote"), TEXT("\"starts with a quote"));
	File.SetString(TEXT("/Script/M.C"), TEXT("Lines"), TEXT("one\ntwo"));
	File.SetArray(TEXT("/Script/M.C"), TEXT("List"), {TEXT("a"), TEXT("b")});
	File.SetArray(TEXT("/Script/M.C"), TEXT("Empty"), {});
	File.SetBool(TEXT("Other"), TEXT("bOn"), true);

	FConfigFile Reread;
	Reread.CombineFromBuffer(File.WriteToString());
	for (const TCHAR* Key : {TEXT("Name"), TEXT("Quote"), TEXT("Lines")})
	{
		FString Before;
		FString After;
		File.GetString(TEXT("/Script/M.C"), Key, Before);
		Reread.GetString(TEXT("/Script/M.C"), Key, After);
		EXPECT_EQ(U8(After), U8(Before)) << U8(FString(Key));
	}
	TArray<FString> List;
	Reread.GetArray(TEXT("/Script/M.C"), TEXT("List"), List);
	EXPECT_EQ(Join(List), "a|b");
	EXPECT_TRUE(Reread.FindSection(TEXT("/Script/M.C"))->WasCleared(FName(TEXT("Empty"))));
	bool bOn = false;
	EXPECT_TRUE(Reread.GetBool(TEXT("Other"), TEXT("bOn"), bOn));
	EXPECT_TRUE(bOn);
	EXPECT_NE(U8(File.WriteToString()).find("!List=ClearArray\n+List=a\n+List=b\n"), std::string::npos);
}

// "+" adds only values not already there, so repeated values must survive the round trip another way.
TEST(ConfigIni, RepeatedValuesSurviveWritingAndReadingBack)
{
	struct FCase
	{
		const char* Name;
		const TCHAR* Text;
		const char* Expected;
	};
	const FCase Cases[] = {
		{"array with a repeated value", TEXT("[S]\n.Dup=x\n.Dup=x\n"), "x|x"},
		{"repeat in other letter case", TEXT("[S]\n.Dup=x\n.Dup=X\n.Dup=y\n"), "x|X|y"},
		{"plain key given twice", TEXT("[S]\nDup=9417\nDup=9417\n"), "9417|9417"},
		{"distinct values", TEXT("[S]\n+Dup=a\n+Dup=b\n"), "a|b"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FConfigFile File;
		File.CombineFromBuffer(Case.Text);
		TArray<FString> Before;
		File.GetArray(TEXT("S"), TEXT("Dup"), Before);
		ASSERT_EQ(Join(Before), Case.Expected);

		const FString Written = File.WriteToString();
		FConfigFile Reread;
		Reread.CombineFromBuffer(Written);
		TArray<FString> After;
		Reread.GetArray(TEXT("S"), TEXT("Dup"), After);
		EXPECT_EQ(Join(After), Case.Expected) << U8(Written);
		EXPECT_EQ(U8(Reread.WriteToString()), U8(Written));
	}
}

namespace
{
	// A literal's bytes, NULs included.
	template <size_t N>
	std::string LiteralBytes(const char (&Literal)[N])
	{
		return std::string(Literal, N - 1);
	}

	// Every section, key and value of a file, and the keys marked cleared, in order.
	std::string Describe(const FConfigFile& File)
	{
		std::string Out;
		for (const FString& Name : File.GetSectionNames())
		{
			const FConfigSection& Section = *File.FindSection(Name);
			Out += "[" + U8(Name) + "]";
			for (const FName& Key : Section.GetKeys())
			{
				TArray<FString> Values;
				Section.MultiFind(Key, Values);
				Out += " " + U8(Key.ToString()) + (Section.WasCleared(Key) && Values.Num() == 0 ? "=<cleared>" : "=" + Join(Values));
			}
		}
		return Out;
	}
}

// Keys that a plain "Key=Value" line would not read back as: each must come back under its own name,
// with its values, and writing again must give the same text.
TEST(ConfigIni, AwkwardKeysReadBackInPlace)
{
	struct FCase
	{
		const char* Name;
		std::string Text;
		const char* Expected;
	};
	const FCase Cases[] = {
		{"a NUL ends the key, control bytes before it are trimmed", LiteralBytes("[S]\nK=1\nK\v\0junk=2\n"), "[S] K=1|2"},
		// Invalid UTF-8 (a UTF-16 byte-order mark in the middle of the file) decodes to U+FFFD.
		{"the fuzzer's input", LiteralBytes("\n\xF1Z\r[[\xFE\xFF=]=]]\r]]=\xFF\xFF\n.=]=]]\r]]\v\0=\xFF\xFF\n.\n."),
		 "[[\xEF\xBF\xBD\xEF\xBF\xBD=]=]] ]]=\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD"},
		{"a key of a NUL alone is no key", LiteralBytes("[S]\n\0=1\nK=2\n"), "[S] K=2"},
		{"a key starting with an operator", "[S]\n+ +K=1\n. -K=2\n", "[S] +K=1 -K=2"},
		{"a key starting with '!'", "[S]\n+!K=1\n", "[S] !K=1"},
		{"a key starting with ';'", "[S]\n+;K=1\n", "[S] ;K=1"},
		{"a key starting with '[' and a value ending with ']'", "[S]\n+[K=v]\n", "[S] [K=v]"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FConfigFile Read;
		Read.CombineFromBuffer(F(Case.Text));
		EXPECT_EQ(Describe(Read), Case.Expected);

		const FString Written = Read.WriteToString();
		FConfigFile ReadBack;
		ReadBack.CombineFromBuffer(Written);
		EXPECT_EQ(Describe(ReadBack), Case.Expected) << U8(Written);
		EXPECT_EQ(U8(ReadBack.WriteToString()), U8(Written));
	}
}

TEST(ConfigIni, UpdatingKeysOnDiskKeepsEveryOtherLine)
{
	FTempDir Temp;
	const std::string Path = Temp.Path("Config/DefaultThing.ini");
	std::filesystem::create_directories(Temp.Path("Config"));
	WriteBytes(Path,
		"; Project settings, hand-edited\n"
		"[/Script/M.C]\n"
		"; keep this comment\n"
		"Port=1\n"
		"+Paths=/Old\n"
		"-Paths=/Gone\n"
		"Other=x\n"
		"\n"
		"[Another]\n"
		"Port=9\n");
	TArray<StandIn::Config::FKeyUpdate> Updates;
	Updates.Add({TEXT("Port"), {TEXT("2")}, false});
	Updates.Add({TEXT("Paths"), {TEXT("/A"), TEXT("/B")}, true});
	ASSERT_TRUE(StandIn::Config::UpdateKeysInIniFile(Temp.File("Config/DefaultThing.ini"), TEXT("/Script/M.C"), Updates));
	EXPECT_EQ(ReadBytes(Path),
		"; Project settings, hand-edited\n"
		"[/Script/M.C]\n"
		"; keep this comment\n"
		"Port=2\n"
		"!Paths=ClearArray\n"
		"+Paths=/A\n"
		"+Paths=/B\n"
		"Other=x\n"
		"\n"
		"[Another]\n"
		"Port=9\n");

	ASSERT_TRUE(StandIn::Config::UpdateKeysInIniFile(Temp.File("Config/DefaultThing.ini"), TEXT("/Script/New.Section"), {{TEXT("Key"), {TEXT(" v ")}, false}}));
	EXPECT_NE(ReadBytes(Path).find("\n[/Script/New.Section]\nKey=\" v \"\n"), std::string::npos);

	ASSERT_TRUE(StandIn::Config::RemoveKeysFromIniFile(Temp.File("Config/DefaultThing.ini"), TEXT("/Script/M.C"), {TEXT("Other")}));
	EXPECT_EQ(ReadBytes(Path).find("Other=x"), std::string::npos);

	// Written through a temporary file: nothing but the ini is left in the folder.
	int32 Files = 0;
	for (const auto& Entry : std::filesystem::directory_iterator(Temp.Path("Config")))
	{
		++Files;
		EXPECT_EQ(Entry.path().filename().string(), "DefaultThing.ini");
	}
	EXPECT_EQ(Files, 1);
}

TEST(ConfigIni, AKeyNewToItsSectionGoesAtTheSectionsEnd)
{
	struct FCase
	{
		const char* Name;
		const char* Before;
		const char* Section;
		const char* After;
	};
	const std::vector<FCase> Cases = {
		{"a middle section keeps its blank separator after the new line", "[A]\nX=1\n\n\n[B]\nY=2\n", "A",
			"[A]\nX=1\nKey=v\n\n\n[B]\nY=2\n"},
		{"the last section, trailing blank lines stay last", "[A]\nX=1\n[B]\nY=2\n\n", "B", "[A]\nX=1\n[B]\nY=2\nKey=v\n\n"},
		{"a header written with other case and blanks is the same section", "[  a  ]\nX=1\n", "A", "[  a  ]\nX=1\nKey=v\n"},
		{"an empty section", "[A]\n[B]\nY=2\n", "A", "[A]\nKey=v\n[B]\nY=2\n"},
		{"a section that appears twice: the first one gets the key", "[A]\nX=1\n[B]\n[A]\nZ=3\n", "A", "[A]\nX=1\nKey=v\n[B]\n[A]\nZ=3\n"},
		{"a missing section is added after a blank line", "[A]\nX=1\n", "C", "[A]\nX=1\n\n[C]\nKey=v\n"},
		{"a missing file is created", "", "C", "[C]\nKey=v\n"},
		{"comments naming the key stay", "[A]\n;Key=old\nX=1\n", "A", "[A]\n;Key=old\nX=1\nKey=v\n"},
		{"a key of another section is not touched", "[B]\nKey=other\n[A]\nX=1\n", "A", "[B]\nKey=other\n[A]\nX=1\nKey=v\n"},
		{"every old line of the key goes, the new one takes the first place", "[A]\n+Key=a\nX=1\n-key=b\nKey[0]=c\n", "A",
			"[A]\nKey=v\nX=1\n"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTempDir Temp;
		const std::string Path = Temp.Path("Thing.ini");
		if (*Case.Before)
		{
			WriteBytes(Path, Case.Before);
		}
		ASSERT_TRUE(StandIn::Config::UpdateKeysInIniFile(Temp.File("Thing.ini"), F(Case.Section), {{TEXT("Key"), {TEXT("v")}, false}}));
		EXPECT_EQ(ReadBytes(Path), Case.After);
	}
}

TEST(ConfigIni, RemovingKeysKeepsEveryOtherLineAndWritesNothingNew)
{
	FTempDir Temp;
	const std::string Path = Temp.Path("Thing.ini");
	WriteBytes(Path, "[A]\n!Key=ClearArray\n+Key=a\nX=1\n\n[B]\nKey=b\n");
	ASSERT_TRUE(StandIn::Config::RemoveKeysFromIniFile(Temp.File("Thing.ini"), TEXT("A"), {TEXT("Key")}));
	EXPECT_EQ(ReadBytes(Path), "[A]\nX=1\n\n[B]\nKey=b\n");
	ASSERT_TRUE(StandIn::Config::RemoveKeysFromIniFile(Temp.File("Missing.ini"), TEXT("A"), {TEXT("Key")}));
	EXPECT_FALSE(std::filesystem::exists(Temp.Path("Missing.ini"))) << "removing from a file that does not exist creates none";
}

TEST_F(ConfigTest, BranchesCombineTheDefaultAndSavedLayers)
{
	WriteBytes(DefaultIni(), "[Sec]\nA=default\n+L=a\n+L=b\nB=only-default\n");
	std::filesystem::create_directories(Temp.Path("Proj/Saved/Config/LinuxEditor"));
	WriteBytes(SavedIni(), "[Sec]\nA=saved\n-L=a\n+L=c\n");
	FString A;
	ASSERT_TRUE(GConfig->GetString(TEXT("Sec"), TEXT("A"), A, TEXT("StandInTest")));
	EXPECT_EQ(U8(A), "saved");
	TArray<FString> L;
	GConfig->GetArray(TEXT("Sec"), TEXT("L"), L, TEXT("StandInTest"));
	EXPECT_EQ(Join(L), "b|c");

	// Changes go to the saved layer; the default layer is the project's and stays as it is.
	GConfig->SetString(TEXT("Sec"), TEXT("B"), TEXT("changed"), TEXT("StandInTest"));
	GConfig->Flush(false, TEXT("StandInTest"));
	EXPECT_EQ(ReadBytes(DefaultIni()), "[Sec]\nA=default\n+L=a\n+L=b\nB=only-default\n");
	GConfig->Reset();
	FString B;
	ASSERT_TRUE(GConfig->GetString(TEXT("Sec"), TEXT("B"), B, TEXT("StandInTest")));
	EXPECT_EQ(U8(B), "changed");
	GConfig->GetArray(TEXT("Sec"), TEXT("L"), L, TEXT("StandInTest"));
	EXPECT_EQ(Join(L), "b|c") << "the flushed layer keeps the combined array";
}

TEST_F(ConfigTest, NoFilesMeansDefaultsAndNoFilesWritten)
{
	UStandInTestSettings* Settings = ReloadDefaults();
	EXPECT_EQ(Settings->Count, 3);
	EXPECT_EQ(Join(Settings->Paths), "/Default");
	GConfig->Flush(false);
	EXPECT_FALSE(std::filesystem::exists(SavedIni()));
}

TEST_F(ConfigTest, ConfigIsLoadedIntoTheDefaultObjectBeforePostInitProperties)
{
	WriteBytes(DefaultIni(),
		"[/Script/StandInTests.StandInTestSettings]\n"
		"Count=8\n"
		"bFlag=False\n"
		"Ratio=0.25\n"
		"Colour=Blue\n"
		"Name=\"  kept blanks  \"\n"
		"Tag=Tagged\n"
		"Dir=(Path=\"C:/Work Dir/Sub\")\n"
		"+Paths=/A\n"
		"+Paths=/B\n"
		"-Paths=/A\n"
		"+Points=(X=4,Label=\"four\")\n"
		"Scores=((\"a\",1),(\"b\",2))\n"
		"NotConfig=99\n"
		"Secret=leaked\n");
	UStandInTestSettings* Settings = ReloadDefaults();
	EXPECT_EQ(Settings->Count, 8);
	EXPECT_EQ(Settings->CountSeenByPostInit, 8);
	EXPECT_FALSE(Settings->bFlag);
	EXPECT_FLOAT_EQ(Settings->Ratio, 0.25f);
	EXPECT_EQ(Settings->Colour, EStandInTestColour::Blue);
	EXPECT_EQ(U8(Settings->Name), "  kept blanks  ");
	EXPECT_EQ(U8(Settings->Tag.ToString()), "Tagged");
	EXPECT_EQ(U8(Settings->Dir.Path), "C:/Work Dir/Sub");
	EXPECT_EQ(Join(Settings->Paths), "/B") << "the array in the file replaces the constructor's";
	ASSERT_EQ(Settings->Points.Num(), 1);
	EXPECT_EQ(Settings->Points[0].X, 4);
	EXPECT_EQ(Settings->Scores.FindRef(TEXT("b")), 2);
	EXPECT_EQ(Settings->NotConfig, 5) << "only config properties are loaded";
	EXPECT_TRUE(Settings->Secret.IsEmpty()) << "transient properties are never loaded";
}

TEST_F(ConfigTest, AClearedArrayIsEmptyAndAMissingOneKeepsItsDefault)
{
	WriteBytes(DefaultIni(), "[/Script/StandInTests.StandInTestSettings]\n!Paths=ClearArray\n");
	EXPECT_EQ(ReloadDefaults()->Paths.Num(), 0);
	WriteBytes(DefaultIni(), "[/Script/StandInTests.StandInTestSettings]\nCount=4\n");
	EXPECT_EQ(Join(ReloadDefaults()->Paths), "/Default");
}

TEST_F(ConfigTest, InvalidValuesKeepTheDefaultWithAWarning)
{
	WriteBytes(DefaultIni(), "[/Script/StandInTests.StandInTestSettings]\nCount=lots\nColour=Purple\n+Points=(X=1\n+Points=(X=2)\n");
	StandIn::FLogCapture Log;
	UStandInTestSettings* Settings = ReloadDefaults();
	EXPECT_EQ(Settings->Count, 3);
	EXPECT_EQ(Settings->Colour, EStandInTestColour::Green);
	ASSERT_EQ(Settings->Points.Num(), 1) << "a bad element is skipped, the good one kept";
	EXPECT_EQ(Settings->Points[0].X, 2);
	EXPECT_EQ(Log.Count(TEXT("invalid value 'lots' for Count")), 1);
	EXPECT_EQ(Log.Count(TEXT("invalid value 'Purple' for Colour")), 1);
	EXPECT_EQ(Log.Count(TEXT("skipping invalid element")), 1);
}

TEST_F(ConfigTest, ChildClassesReadTheirOwnSection)
{
	WriteBytes(DefaultIni(),
		"[/Script/StandInTests.StandInTestSettings]\nCount=6\n"
		"[/Script/StandInTests.StandInTestChildSettings]\nChildOnly=9\n");
	GConfig->Reset();
	auto* Child = static_cast<UStandInTestChildSettings*>(StandIn::RecreateClassDefaultObject(UStandInTestChildSettings::StaticClass()));
	EXPECT_EQ(Child->ChildOnly, 9);
	EXPECT_EQ(Child->Count, 3) << "the parent's section is not read for the child";
}

TEST_F(ConfigTest, OnePropertySavedBackReloadsWithTheRestUntouched)
{
	WriteBytes(DefaultIni(),
		"; team settings\n"
		"[/Script/StandInTests.StandInTestSettings]\n"
		"Count=8\n"
		"Name=kept\n"
		"+Paths=/A\n");
	UStandInTestSettings* Settings = ReloadDefaults();
	Settings->Count = 9;
	Settings->Name = TEXT("not saved");
	Settings->UpdateSinglePropertyInConfigFile(FindFProperty<FProperty>(Settings->GetClass(), TEXT("Count")), Settings->GetDefaultConfigFilename());
	EXPECT_EQ(ReadBytes(DefaultIni()), "; team settings\n[/Script/StandInTests.StandInTestSettings]\nCount=9\nName=kept\n+Paths=/A\n");

	UStandInTestSettings* Reloaded = ReloadDefaults();
	EXPECT_EQ(Reloaded->Count, 9);
	EXPECT_EQ(U8(Reloaded->Name), "kept");
	EXPECT_EQ(Join(Reloaded->Paths), "/A");
}

TEST_F(ConfigTest, SavingOnePropertyThatIsNotConfigWritesNothing)
{
	WriteBytes(DefaultIni(), "[/Script/StandInTests.StandInTestSettings]\nCount=8\n");
	UStandInTestSettings* Settings = ReloadDefaults();
	Settings->Secret = TEXT("do-not-write");
	Settings->NotConfig = 42;
	StandIn::FLogCapture Log;
	for (const TCHAR* Name : {TEXT("Secret"), TEXT("NotConfig")})
	{
		Settings->UpdateSinglePropertyInConfigFile(FindFProperty<FProperty>(Settings->GetClass(), Name), Settings->GetDefaultConfigFilename());
	}
	EXPECT_EQ(ReadBytes(DefaultIni()), "[/Script/StandInTests.StandInTestSettings]\nCount=8\n");
	EXPECT_EQ(Log.Count(TEXT("is not a config property")), 2);
	EXPECT_EQ(Log.Count(TEXT("do-not-write")), 0);
}

TEST_F(ConfigTest, TheWholeObjectSavedToTheDefaultFileRoundTrips)
{
	UStandInTestSettings* Settings = ReloadDefaults();
	Settings->Count = 7;
	Settings->Colour = EStandInTestColour::Red;
	Settings->Dir.Path = TEXT("Relative/Dir");
	Settings->Paths = {TEXT("/X"), TEXT("/Y")};
	Settings->Points = {{1, TEXT("a, \"b\"")}};
	Settings->Scores.Add(TEXT("k"), 5);
	Settings->Secret = TEXT("do-not-write");
	ASSERT_TRUE(Settings->TryUpdateDefaultConfigFile());
	const std::string Written = ReadBytes(DefaultIni());
	EXPECT_EQ(Written.find("do-not-write"), std::string::npos);
	EXPECT_EQ(Written.find("Secret"), std::string::npos) << "transient properties never reach the file";
	EXPECT_EQ(Written.find("NotConfig"), std::string::npos);
	EXPECT_NE(Written.find("Dir=(Path=\"Relative/Dir\")\n"), std::string::npos);
	EXPECT_NE(Written.find("!Paths=ClearArray\n+Paths=/X\n+Paths=/Y\n"), std::string::npos);

	UStandInTestSettings* Reloaded = ReloadDefaults();
	EXPECT_EQ(Reloaded->Count, 7);
	EXPECT_EQ(Reloaded->Colour, EStandInTestColour::Red);
	EXPECT_EQ(U8(Reloaded->Dir.Path), "Relative/Dir");
	EXPECT_EQ(Join(Reloaded->Paths), "/X|/Y");
	ASSERT_EQ(Reloaded->Points.Num(), 1);
	EXPECT_EQ(U8(Reloaded->Points[0].Label), "a, \"b\"");
	EXPECT_EQ(Reloaded->Scores.FindRef(TEXT("k")), 5);
	EXPECT_TRUE(Reloaded->Secret.IsEmpty());
}

TEST_F(ConfigTest, SaveConfigWritesOnlyTheDifferencesToTheSavedLayer)
{
	WriteBytes(DefaultIni(), "[/Script/StandInTests.StandInTestSettings]\nCount=8\n");
	UStandInTestSettings* Settings = ReloadDefaults();
	Settings->Ratio = 0.75f;
	Settings->SaveConfig();
	const std::string Saved = ReadBytes(SavedIni());
	EXPECT_NE(Saved.find("Ratio=0.750000"), std::string::npos);
	EXPECT_EQ(Saved.find("Count="), std::string::npos) << "unchanged from the default layer";
	EXPECT_EQ(ReadBytes(DefaultIni()), "[/Script/StandInTests.StandInTestSettings]\nCount=8\n");
	EXPECT_FLOAT_EQ(ReloadDefaults()->Ratio, 0.75f);
}
