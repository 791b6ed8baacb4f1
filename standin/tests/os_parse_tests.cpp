#include "CoreGlobals.h"
#include "HAL/PlatformMisc.h"
#include "Misc/App.h"
#include "Misc/CommandLine.h"
#include "Misc/EngineVersion.h"
#include "Misc/Parse.h"

#include "os_test_helpers.h"

#include <cmath>

using OsTest::F;
using OsTest::U8;

TEST(OsParse, ParamMatchesWholeSwitchesOnly)
{
	struct FCase
	{
		const char* Stream;
		const char* Param;
		bool bFound;
	};
	const FCase Cases[] = {
		{ "-NoDravikMcp -x", "NoDravikMcp", true },
		{ "-x -nodravikmcp", "NoDravikMcp", true },
		{ "a\t-unattended\n", "unattended", true },
		{ "-NoDravikMcpX", "NoDravikMcp", false },
		{ "-XNoDravikMcp", "NoDravikMcp", false },
		{ "NoDravikMcp", "NoDravikMcp", false },
		{ "--NoDravikMcp", "NoDravikMcp", false },
		{ "-NoDravikMcp=1", "NoDravikMcp", false },
		{ "-Path=\"a -NoDravikMcp b\"", "NoDravikMcp", false },
		{ "", "x", false },
		{ "-x", "", false },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(std::string(Case.Stream) + " / " + Case.Param);
		EXPECT_EQ(FParse::Param(*F(Case.Stream), *F(Case.Param)), Case.bFound);
	}
}

TEST(OsParse, ValueReadsTextAfterTheMatch)
{
	struct FCase
	{
		const char* Stream;
		const char* Match;
		bool bStopOnSeparator;
		bool bFound;
		const char* Value;
	};
	const FCase Cases[] = {
		{ "-Port=8080 -x", "Port=", true, true, "8080" },
		{ "-port=9", "Port=", true, true, "9" },
		{ "-Name=\"a b\" -x", "Name=", true, true, "a b" },
		{ "-List=a,b) c", "List=", true, true, "a" },
		{ "-List=a,b) c", "List=", false, true, "a,b)" },
		{ "-MyPort=1 -Port=2", "Port=", true, true, "2" },
		{ "Port=  7", "Port=", true, true, "7" },
		{ "-Path=\"unterminated text", "Path=", true, true, "unterminated text" },
		{ "-Empty= ", "Empty=", true, true, "" },
		{ "-Other=1", "Port=", true, false, "" },
		{ "-Title=\"x Port=3\" -Port=4", "Port=", true, true, "4" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(std::string(Case.Stream) + " / " + Case.Match);
		FString Value(TEXT("unchanged"));
		EXPECT_EQ(FParse::Value(*F(Case.Stream), *F(Case.Match), Value, Case.bStopOnSeparator), Case.bFound);
		EXPECT_EQ(U8(Value), Case.bFound ? Case.Value : "unchanged");
	}

	TCHAR Buffer[4];
	EXPECT_TRUE(FParse::Value(TEXT("-Key=abcdef"), TEXT("Key="), Buffer, 4));
	EXPECT_EQ(U8(Buffer), "abc");
}

TEST(OsParse, NumericAndBoolValues)
{
	struct FIntCase
	{
		const char* Stream;
		bool bFound;
		int32 Value;
	};
	const FIntCase IntCases[] = {
		{ "-Port=8080", true, 8080 },
		{ "-Port=-5 -x", true, -5 },
		{ "-Port=12x", true, 12 },
		{ "-Port=abc", true, 0 },
		{ "-Other=3", false, 77 },
	};
	for (const FIntCase& Case : IntCases)
	{
		SCOPED_TRACE(Case.Stream);
		int32 Value = 77;
		EXPECT_EQ(FParse::Value(*F(Case.Stream), TEXT("Port="), Value), Case.bFound);
		EXPECT_EQ(Value, Case.Value);
	}

	uint32 Unsigned = 0;
	EXPECT_TRUE(FParse::Value(TEXT("-Port=4000000000"), TEXT("Port="), Unsigned));
	EXPECT_EQ(Unsigned, 4000000000u);
	int64 Big = 0;
	EXPECT_TRUE(FParse::Value(TEXT("-Size=9000000000"), TEXT("Size="), Big));
	EXPECT_EQ(Big, 9000000000LL);
	float Scale = 0.0f;
	EXPECT_TRUE(FParse::Value(TEXT("-Scale=1.5"), TEXT("Scale="), Scale));
	EXPECT_FLOAT_EQ(Scale, 1.5f);
	double Ratio = 0.0;
	EXPECT_TRUE(FParse::Value(TEXT("-Ratio=0.25,"), TEXT("Ratio="), Ratio));
	EXPECT_DOUBLE_EQ(Ratio, 0.25);

	struct FBoolCase
	{
		const char* Stream;
		bool bFound;
		bool Value;
	};
	const FBoolCase BoolCases[] = {
		{ "-Flag=true", true, true },
		{ "-Flag=ON", true, true },
		{ "-Flag=yes", true, true },
		{ "-Flag=1", true, true },
		{ "-Flag=0", true, false },
		{ "-Flag=No", true, false },
		{ "-Flag=false", true, false },
		{ "-Other=true", false, true },
	};
	for (const FBoolCase& Case : BoolCases)
	{
		SCOPED_TRACE(Case.Stream);
		bool Value = true;
		EXPECT_EQ(FParse::Bool(*F(Case.Stream), TEXT("Flag="), Value), Case.bFound);
		EXPECT_EQ(Value, Case.Value);
	}
}

TEST(OsParse, TokenCommandLineAndQuotedString)
{
	const FString Input(TEXT("  alpha \"beta gamma\" -Key=\"v 1\" delta  "));
	const TCHAR* Cursor = *Input;
	FString Token;
	const char* Expected[] = { "alpha", "beta gamma", "-Key=\"v 1\"", "delta" };
	for (const char* Want : Expected)
	{
		ASSERT_TRUE(FParse::Token(Cursor, Token, false));
		EXPECT_EQ(U8(Token), Want);
	}
	EXPECT_FALSE(FParse::Token(Cursor, Token, false));

	const FString Escaped(TEXT("\"a\\\"b\" rest"));
	Cursor = *Escaped;
	ASSERT_TRUE(FParse::Token(Cursor, Token, true));
	EXPECT_EQ(U8(Token), "a\"b");

	const FString Command(TEXT("  Dravik.Restart now"));
	const TCHAR* Stream = *Command;
	EXPECT_FALSE(FParse::Command(&Stream, TEXT("Dravik.Res")));
	EXPECT_TRUE(FParse::Command(&Stream, TEXT("dravik.restart")));
	EXPECT_EQ(U8(Stream), "now");

	const FString Lines(TEXT("one\r\ntwo\nthree"));
	const TCHAR* LineCursor = *Lines;
	FString Line;
	ASSERT_TRUE(FParse::Line(&LineCursor, Line));
	EXPECT_EQ(U8(Line), "one");
	ASSERT_TRUE(FParse::Line(&LineCursor, Line));
	EXPECT_EQ(U8(Line), "two");
	ASSERT_TRUE(FParse::Line(&LineCursor, Line));
	EXPECT_EQ(U8(Line), "three");
	EXPECT_FALSE(FParse::Line(&LineCursor, Line));

	FString Quoted;
	int32 Read = 0;
	EXPECT_TRUE(FParse::QuotedString(TEXT("\"tab\\there \\\"q\\\"\" tail"), Quoted, &Read));
	EXPECT_EQ(U8(Quoted), "tab\there \"q\"");
	EXPECT_EQ(Read, 17);
	EXPECT_FALSE(FParse::QuotedString(TEXT("\"open"), Quoted));
	EXPECT_FALSE(FParse::QuotedString(TEXT("bare"), Quoted));
	EXPECT_EQ(FParse::HexNumber(TEXT("0x1F")), 31u);
}

TEST(OsParse, CommandLineAndAppFlags)
{
	FCommandLine::Set(TEXT("Project.uproject -unattended"));
	EXPECT_EQ(U8(FCommandLine::Get()), "Project.uproject -unattended");
	EXPECT_TRUE(FApp::IsUnattended());
	EXPECT_TRUE(FApp::CanEverRender());
	FCommandLine::Append(TEXT(" -nullrhi"));
	EXPECT_EQ(U8(FCommandLine::Get()), "Project.uproject -unattended -nullrhi");
	EXPECT_FALSE(FApp::CanEverRender());
	EXPECT_EQ(U8(FCommandLine::GetOriginal()), "Project.uproject -unattended");

	// An earlier pointer stays readable after the command line changes.
	const TCHAR* Earlier = FCommandLine::Get();
	FCommandLine::Set(TEXT(""));
	EXPECT_EQ(U8(Earlier), "Project.uproject -unattended -nullrhi");
	EXPECT_FALSE(FApp::IsUnattended());
	// The unattended-script flag, which every action handler sets, is not the editor being unattended.
	GIsRunningUnattendedScript = true;
	EXPECT_FALSE(FApp::IsUnattended());
	GIsRunningUnattendedScript = false;
	EXPECT_TRUE(FApp::CanEverRender());
	EXPECT_EQ(U8(FApp::GetBuildVersion()), "++UE5+Release-5.8-CL-0");
}

TEST(OsParse, EngineVersionIsFiveEightZero)
{
	const FEngineVersion& Current = FEngineVersion::Current();
	EXPECT_EQ(Current.GetMajor(), 5);
	EXPECT_EQ(Current.GetMinor(), 8);
	EXPECT_EQ(Current.GetPatch(), 0);
	EXPECT_EQ(U8(Current.ToString(EVersionComponent::Patch)), "5.8.0");
	EXPECT_EQ(U8(Current.ToString(EVersionComponent::Minor)), "5.8");
	EXPECT_EQ(U8(Current.ToString()), "5.8.0-0+++UE5+Release-5.8");

	FEngineVersion Parsed;
	ASSERT_TRUE(FEngineVersion::Parse(Current.ToString(), Parsed));
	EXPECT_TRUE(Parsed == Current);
	ASSERT_TRUE(FEngineVersion::Parse(TEXT("4.27.2"), Parsed));
	EXPECT_EQ(Parsed.GetMinor(), 27);
	EXPECT_EQ(FEngineVersion::GetNewest(Current, Parsed, nullptr), EVersionComparison::First);
	EXPECT_FALSE(FEngineVersion::Parse(TEXT("5.x"), Parsed));
	EXPECT_FALSE(FEngineVersion::Parse(TEXT("70000.1.1"), Parsed));
	EXPECT_EQ(Parsed.GetMinor(), 27);
}

TEST(OsParse, EnvironmentVariables)
{
	const TCHAR* Name = TEXT("DRAVIK_OS_TEST_VARIABLE");
	FPlatformMisc::SetEnvironmentVar(Name, *F("v\xC3\xA4lue"));
	EXPECT_EQ(U8(FPlatformMisc::GetEnvironmentVariable(Name)), "v\xC3\xA4lue");
	FPlatformMisc::SetEnvironmentVar(Name, TEXT(""));
	EXPECT_EQ(U8(FPlatformMisc::GetEnvironmentVariable(Name)), "");
	EXPECT_EQ(std::getenv("DRAVIK_OS_TEST_VARIABLE"), nullptr);
	EXPECT_GT(FPlatformMisc::NumberOfCores(), 0);
}
