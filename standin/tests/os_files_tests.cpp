#include "HAL/FileManager.h"
#include "HAL/PlatformFileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "StandIn/FileReads.h"

#include "os_test_helpers.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <vector>

using OsTest::F;
using OsTest::U8;

namespace
{
	std::vector<std::string> Sorted(const TArray<FString>& Names)
	{
		std::vector<std::string> Result;
		for (const FString& Name : Names)
		{
			Result.push_back(U8(Name));
		}
		std::sort(Result.begin(), Result.end());
		return Result;
	}

	// "Grüße €" plus a character outside the Basic Multilingual Plane.
	const std::string NonAscii = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80";
}

TEST(OsFiles, LoadFileToStringDecodesEachEncoding)
{
	OsTest::FTempDir Temp;
	struct FCase
	{
		const char* Name;
		std::string Bytes;
		std::string Expected;
	};
	const FCase Cases[] = {
		{ "utf8.txt", "plain " + NonAscii, "plain " + NonAscii },
		{ "utf8bom.txt", "\xEF\xBB\xBF" "bom " + NonAscii, "bom " + NonAscii },
		{ "utf16le.txt", std::string("\xFF\xFE" "a\0\xFC\0\x3D\xD8\x00\xDE", 10), "a\xC3\xBC\xF0\x9F\x98\x80" },
		{ "utf16be.txt", std::string("\xFE\xFF\0a\0\xFC\xD8\x3D\xDE\x00", 10), "a\xC3\xBC\xF0\x9F\x98\x80" },
		{ "empty.txt", "", "" },
		// Broken UTF-8 loses only the broken byte.
		{ "broken.txt", "a\xFF" "b", "a\xEF\xBF\xBD" "b" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		OsTest::WriteBytes(Temp.Path(Case.Name), Case.Bytes);
		FString Loaded(TEXT("stale"));
		ASSERT_TRUE(FFileHelper::LoadFileToString(Loaded, *Temp.File(Case.Name)));
		EXPECT_EQ(U8(Loaded), Case.Expected);
	}

	FString Untouched(TEXT("keep"));
	EXPECT_FALSE(FFileHelper::LoadFileToString(Untouched, *Temp.File("missing.txt")));
	EXPECT_FALSE(FFileHelper::LoadFileToString(Untouched, *Temp.Dir()));
	EXPECT_EQ(U8(Untouched), "keep");
}

TEST(OsFiles, SaveStringToFileWritesTheChosenEncoding)
{
	using EEncodingOptions = FFileHelper::EEncodingOptions;
	OsTest::FTempDir Temp;
	const FString Ascii(TEXT("Hi!"));
	const FString Wide = F("\xC3\xBC\xF0\x9F\x98\x80");
	struct FCase
	{
		const char* Name;
		FString Text;
		EEncodingOptions Encoding;
		std::string Bytes;
	};
	const FCase Cases[] = {
		{ "auto-ascii", Ascii, EEncodingOptions::AutoDetect, "Hi!" },
		{ "auto-wide", Wide, EEncodingOptions::AutoDetect, std::string("\xFF\xFE\xFC\0\x3D\xD8\x00\xDE", 8) },
		{ "ansi", Wide, EEncodingOptions::ForceAnsi, "??" },
		{ "unicode", Ascii, EEncodingOptions::ForceUnicode, std::string("\xFF\xFEH\0i\0!\0", 8) },
		{ "utf8", Wide, EEncodingOptions::ForceUTF8, "\xEF\xBB\xBF\xC3\xBC\xF0\x9F\x98\x80" },
		{ "utf8nobom", Wide, EEncodingOptions::ForceUTF8WithoutBOM, "\xC3\xBC\xF0\x9F\x98\x80" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FString Path = Temp.File(Case.Name);
		ASSERT_TRUE(FFileHelper::SaveStringToFile(Case.Text, *Path, Case.Encoding));
		EXPECT_EQ(OsTest::ReadBytes(Temp.Path(Case.Name)), Case.Bytes);
		if (Case.Encoding != EEncodingOptions::ForceAnsi)
		{
			FString RoundTrip;
			ASSERT_TRUE(FFileHelper::LoadFileToString(RoundTrip, *Path));
			EXPECT_EQ(U8(RoundTrip), U8(Case.Text));
		}
	}
}

TEST(OsFiles, SaveCreatesFoldersAndHonoursWriteFlags)
{
	OsTest::FTempDir Temp;
	const FString Nested = Temp.File("a/b/c/out.txt");
	ASSERT_TRUE(FFileHelper::SaveStringToFile(TEXT("one"), *Nested));
	EXPECT_EQ(OsTest::ReadBytes(Temp.Path("a/b/c/out.txt")), "one");

	EXPECT_TRUE(FFileHelper::SaveStringToFile(TEXT("+two"), *Nested, FFileHelper::EEncodingOptions::AutoDetect, &IFileManager::Get(), FILEWRITE_Append));
	EXPECT_EQ(OsTest::ReadBytes(Temp.Path("a/b/c/out.txt")), "one+two");

	EXPECT_FALSE(FFileHelper::SaveStringToFile(TEXT("x"), *Nested, FFileHelper::EEncodingOptions::AutoDetect, &IFileManager::Get(), FILEWRITE_NoReplaceExisting));
	EXPECT_EQ(OsTest::ReadBytes(Temp.Path("a/b/c/out.txt")), "one+two");

	ASSERT_TRUE(IFileManager::Get().FileExists(*Nested));
	ASSERT_TRUE(IPlatformFile::GetPlatformPhysical().SetReadOnly(*Nested, true));
	EXPECT_FALSE(FFileHelper::SaveStringToFile(TEXT("x"), *Nested));
	EXPECT_TRUE(FFileHelper::SaveStringToFile(TEXT("forced"), *Nested, FFileHelper::EEncodingOptions::AutoDetect, &IFileManager::Get(), FILEWRITE_EvenIfReadOnly));
	EXPECT_EQ(OsTest::ReadBytes(Temp.Path("a/b/c/out.txt")), "forced");

	// A folder where the file should be: nothing to write to.
	std::filesystem::create_directories(Temp.Path("dir.txt"));
	EXPECT_FALSE(FFileHelper::SaveStringToFile(TEXT("x"), *Temp.File("dir.txt")));
}

TEST(OsFiles, ArraysAndLinesRoundTrip)
{
	OsTest::FTempDir Temp;
	TArray<uint8> Bytes;
	for (int32 Value = 0; Value < 256; ++Value)
	{
		Bytes.Add(static_cast<uint8>(Value));
	}
	ASSERT_TRUE(FFileHelper::SaveArrayToFile(Bytes, *Temp.File("bytes.bin")));
	TArray<uint8> Loaded;
	ASSERT_TRUE(FFileHelper::LoadFileToArray(Loaded, *Temp.File("bytes.bin")));
	ASSERT_EQ(Loaded.Num(), 256);
	for (int32 Index = 0; Index < 256; ++Index)
	{
		EXPECT_EQ(Loaded[Index], static_cast<uint8>(Index));
	}
	EXPECT_FALSE(FFileHelper::LoadFileToArray(Loaded, *Temp.File("none.bin")));

	OsTest::WriteBytes(Temp.Path("lines.txt"), "first\r\nsecond\n\nfourth\rfifth");
	TArray<FString> Lines;
	ASSERT_TRUE(FFileHelper::LoadFileToStringArray(Lines, *Temp.File("lines.txt")));
	ASSERT_EQ(Lines.Num(), 5);
	EXPECT_EQ(U8(Lines[0]), "first");
	EXPECT_EQ(U8(Lines[1]), "second");
	EXPECT_EQ(U8(Lines[2]), "");
	EXPECT_EQ(U8(Lines[3]), "fourth");
	EXPECT_EQ(U8(Lines[4]), "fifth");

	TArray<FString> Out;
	Out.Add(TEXT("a"));
	Out.Add(TEXT("b"));
	ASSERT_TRUE(FFileHelper::SaveStringArrayToFile(Out, *Temp.File("out.txt")));
	EXPECT_EQ(OsTest::ReadBytes(Temp.Path("out.txt")), "a\nb\n");
}

// A file past what a 32-bit array holds (here sparse: no disk) is refused as the engine refuses it, before a
// byte is read, by every whole-file reader; it never brings the editor down.
TEST(OsFiles, AFileLargerThanAnArrayHoldsIsRefusedUnread)
{
	OsTest::FTempDir Temp;
	OsTest::WriteBytes(Temp.Path("huge.png"), "x");
	std::filesystem::resize_file(Temp.Path("huge.png"), static_cast<std::uintmax_t>(MAX_int32) + 1);
	StandIn::ResetLargestWholeFileRead();
	TArray<uint8> Bytes;
	EXPECT_FALSE(FFileHelper::LoadFileToArray(Bytes, *Temp.File("huge.png")));
	EXPECT_EQ(Bytes.Num(), 0);
	FString Text;
	EXPECT_FALSE(FFileHelper::LoadFileToString(Text, *Temp.File("huge.png")));
	EXPECT_EQ(StandIn::LargestWholeFileRead(), 0);
}

TEST(OsFiles, TimeStampsAreUtcAndSettable)
{
	OsTest::FTempDir Temp;
	const FString Path = Temp.File("stamp.txt");
	EXPECT_EQ(IFileManager::Get().GetTimeStamp(*Path), FDateTime::MinValue());
	EXPECT_FALSE(IFileManager::Get().SetTimeStamp(*Path, FDateTime(2024, 1, 2)));

	OsTest::WriteBytes(Temp.Path("stamp.txt"), "x");
	struct stat St{};
	ASSERT_EQ(stat(Temp.Path("stamp.txt").c_str(), &St), 0);
	const FDateTime Stamp = IFileManager::Get().GetTimeStamp(*Path);
	EXPECT_EQ(Stamp.ToUnixTimestamp(), static_cast<int64>(St.st_mtim.tv_sec));

	const FDateTime Wanted(2024, 2, 29, 13, 45, 30, 250);
	ASSERT_TRUE(IFileManager::Get().SetTimeStamp(*Path, Wanted));
	EXPECT_EQ(IFileManager::Get().GetTimeStamp(*Path), Wanted);
	ASSERT_EQ(stat(Temp.Path("stamp.txt").c_str(), &St), 0);
	EXPECT_EQ(static_cast<int64>(St.st_mtim.tv_sec), Wanted.ToUnixTimestamp());
	EXPECT_EQ(St.st_mtim.tv_nsec, 250000000L);

	const FFileStatData Data = IFileManager::Get().GetStatData(*Path);
	EXPECT_TRUE(Data.bIsValid);
	EXPECT_FALSE(Data.bIsDirectory);
	EXPECT_EQ(Data.FileSize, 1);
	EXPECT_EQ(Data.ModificationTime, Wanted);
}

TEST(OsFiles, FindFilesReturnsBareNamesAndRecursiveReturnsFullPaths)
{
	OsTest::FTempDir Temp;
	for (const char* Name : { "a.json", "B.JSON", "c.txt", "noext", "sub/d.json", "sub/deeper/e.json", "other/f.txt" })
	{
		OsTest::WriteBytes(Temp.Path(Name), "x");
	}
	std::filesystem::create_directories(Temp.Path("emptydir"));
	IFileManager& Files = IFileManager::Get();

	TArray<FString> Found;
	Files.FindFiles(Found, *(Temp.Dir() + TEXT("/*.json")), true, false);
	EXPECT_EQ(Sorted(Found), (std::vector<std::string>{ "B.JSON", "a.json" }));

	Found.Empty();
	Files.FindFiles(Found, *(Temp.Dir() + TEXT("/*.*")), true, false);
	EXPECT_EQ(Sorted(Found), (std::vector<std::string>{ "B.JSON", "a.json", "c.txt", "noext" }));

	Found.Empty();
	Files.FindFiles(Found, *(Temp.Dir() + TEXT("/*")), false, true);
	EXPECT_EQ(Sorted(Found), (std::vector<std::string>{ "emptydir", "other", "sub" }));

	Found.Empty();
	Files.FindFiles(Found, *Temp.Dir(), TEXT("txt"));
	EXPECT_EQ(Sorted(Found), (std::vector<std::string>{ "c.txt" }));

	Found.Empty();
	Files.FindFiles(Found, *(Temp.Dir() + TEXT("/?.txt")), true, false);
	EXPECT_EQ(Sorted(Found), (std::vector<std::string>{ "c.txt" }));

	TArray<FString> Recursive;
	Recursive.Add(TEXT("cleared"));
	Files.FindFilesRecursive(Recursive, *Temp.Dir(), TEXT("*.json"), true, false);
	EXPECT_EQ(Sorted(Recursive), (std::vector<std::string>{ Temp.Path("B.JSON"), Temp.Path("a.json"), Temp.Path("sub/d.json"), Temp.Path("sub/deeper/e.json") }));

	Recursive.Empty();
	Files.FindFilesRecursive(Recursive, *(Temp.Dir() + TEXT("/")), TEXT("*"), false, true);
	EXPECT_EQ(Sorted(Recursive), (std::vector<std::string>{ Temp.Path("emptydir"), Temp.Path("other"), Temp.Path("sub"), Temp.Path("sub/deeper") }));

	Found.Empty();
	Files.FindFiles(Found, *Temp.File("missing/*.json"), true, false);
	EXPECT_EQ(Found.Num(), 0);
}

TEST(OsFiles, IterateDirectoryVisitsFullPathsAndCanStop)
{
	OsTest::FTempDir Temp;
	for (const char* Name : { "a.txt", "b/c.txt", "b/d/e.txt" })
	{
		OsTest::WriteBytes(Temp.Path(Name), "x");
	}
	std::vector<std::string> Visited;
	EXPECT_TRUE(IFileManager::Get().IterateDirectoryRecursively(*Temp.Dir(), [&](const TCHAR* Path, bool bIsDirectory) {
		Visited.push_back(U8(Path) + (bIsDirectory ? "/" : ""));
		return true;
	}));
	std::sort(Visited.begin(), Visited.end());
	EXPECT_EQ(Visited, (std::vector<std::string>{ Temp.Path("a.txt"), Temp.Path("b/"), Temp.Path("b/c.txt"), Temp.Path("b/d/"), Temp.Path("b/d/e.txt") }));

	int32 Count = 0;
	EXPECT_FALSE(IFileManager::Get().IterateDirectory(*Temp.Dir(), [&](const TCHAR*, bool) {
		++Count;
		return false;
	}));
	EXPECT_EQ(Count, 1);

	// A link back up the tree is reported but not followed.
	std::filesystem::create_directory_symlink(Temp.Path(), Temp.Path("b/loop"));
	int32 Entries = 0;
	EXPECT_TRUE(IFileManager::Get().IterateDirectoryRecursively(*Temp.Dir(), [&](const TCHAR*, bool) {
		++Entries;
		return true;
	}));
	EXPECT_EQ(Entries, 6);

	class FCounter : public IPlatformFile::FDirectoryVisitor
	{
	public:
		bool Visit(const TCHAR*, bool) override
		{
			++Seen;
			return true;
		}
		int32 Seen = 0;
	} Counter;
	// Picked by exact signature: TFunctionRef's constructor constraint does not yet reject a visitor object
	// quietly, so a plain call would not compile next to the function-reference overload.
	bool (IFileManager::*IterateWithVisitor)(const TCHAR*, IPlatformFile::FDirectoryVisitor&) = &IFileManager::IterateDirectory;
	EXPECT_TRUE((IFileManager::Get().*IterateWithVisitor)(*Temp.Dir(), Counter));
	EXPECT_EQ(Counter.Seen, 2);
}

TEST(OsFiles, MoveIsARenameAndRespectsReplace)
{
	OsTest::FTempDir Temp;
	IFileManager& Files = IFileManager::Get();
	OsTest::WriteBytes(Temp.Path("src.txt"), "new");
	OsTest::WriteBytes(Temp.Path("dest.txt"), "old");
	struct stat Before{};
	ASSERT_EQ(stat(Temp.Path("src.txt").c_str(), &Before), 0);

	EXPECT_FALSE(Files.Move(*Temp.File("dest.txt"), *Temp.File("src.txt"), false));
	EXPECT_EQ(OsTest::ReadBytes(Temp.Path("dest.txt")), "old");
	EXPECT_TRUE(Files.FileExists(*Temp.File("src.txt")));

	ASSERT_TRUE(Files.Move(*Temp.File("dest.txt"), *Temp.File("src.txt")));
	EXPECT_EQ(OsTest::ReadBytes(Temp.Path("dest.txt")), "new");
	EXPECT_FALSE(Files.FileExists(*Temp.File("src.txt")));
	// Same inode: a rename, not a copy, so readers never see a half-written file.
	struct stat After{};
	ASSERT_EQ(stat(Temp.Path("dest.txt").c_str(), &After), 0);
	EXPECT_EQ(After.st_ino, Before.st_ino);

	OsTest::WriteBytes(Temp.Path("x.txt"), "x");
	EXPECT_TRUE(Files.Move(*Temp.File("new/folder/x.txt"), *Temp.File("x.txt")));
	EXPECT_EQ(OsTest::ReadBytes(Temp.Path("new/folder/x.txt")), "x");

	EXPECT_FALSE(Files.Move(*Temp.File("y.txt"), *Temp.File("missing.txt")));

	// As the engine's: a replacing move deletes the target first, so one that then fails loses it.
	OsTest::WriteBytes(Temp.Path("kept.txt"), "old");
	EXPECT_FALSE(Files.Move(*Temp.File("kept.txt"), *Temp.File("missing.txt")));
	EXPECT_FALSE(Files.FileExists(*Temp.File("kept.txt")));

	OsTest::WriteBytes(Temp.Path("ro.txt"), "ro");
	OsTest::WriteBytes(Temp.Path("w.txt"), "w");
	ASSERT_TRUE(IPlatformFile::GetPlatformPhysical().SetReadOnly(*Temp.File("ro.txt"), true));
	EXPECT_FALSE(Files.Move(*Temp.File("ro.txt"), *Temp.File("w.txt"), true, false));
	EXPECT_TRUE(Files.Move(*Temp.File("ro.txt"), *Temp.File("w.txt"), true, true));
	EXPECT_EQ(OsTest::ReadBytes(Temp.Path("ro.txt")), "w");
}

// A replacing move is a delete and a rename: a reader may find no file for a moment, never a part of one.
TEST(OsFiles, ConcurrentReplacingMovesNeverExposeAPartialFile)
{
	OsTest::FTempDir Temp;
	const std::string Big(1 << 16, 'z');
	OsTest::WriteBytes(Temp.Path("target"), Big);
	std::thread Writer([&]() {
		for (int32 Round = 0; Round < 50; ++Round)
		{
			const std::string Tmp = Temp.Path("tmp" + std::to_string(Round));
			OsTest::WriteBytes(Tmp, Big);
			ASSERT_TRUE(IFileManager::Get().Move(*Temp.File("target"), *F(Tmp)));
		}
	});
	for (int32 Read = 0; Read < 200; ++Read)
	{
		TArray<uint8> Bytes;
		if (FFileHelper::LoadFileToArray(Bytes, *Temp.File("target")))
		{
			ASSERT_EQ(Bytes.Num(), 1 << 16);
		}
	}
	Writer.join();
	EXPECT_EQ(OsTest::ReadBytes(Temp.Path("target")), Big);
}

TEST(OsFiles, DeleteAndDirectoryRules)
{
	OsTest::FTempDir Temp;
	IFileManager& Files = IFileManager::Get();

	EXPECT_TRUE(Files.Delete(*Temp.File("missing")));
	EXPECT_FALSE(Files.Delete(*Temp.File("missing"), true));

	OsTest::WriteBytes(Temp.Path("ro.txt"), "x");
	ASSERT_TRUE(IPlatformFile::GetPlatformPhysical().SetReadOnly(*Temp.File("ro.txt"), true));
	EXPECT_TRUE(Files.IsReadOnly(*Temp.File("ro.txt")));
	EXPECT_FALSE(Files.Delete(*Temp.File("ro.txt")));
	EXPECT_TRUE(Files.FileExists(*Temp.File("ro.txt")));
	EXPECT_TRUE(Files.Delete(*Temp.File("ro.txt"), true, true));
	EXPECT_FALSE(Files.FileExists(*Temp.File("ro.txt")));

	// A directory is not a file: Delete neither removes it nor claims it did.
	std::filesystem::create_directories(Temp.Path("dir"));
	EXPECT_FALSE(Files.Delete(*Temp.File("dir")));
	EXPECT_TRUE(Files.DirectoryExists(*Temp.File("dir")));

	EXPECT_FALSE(Files.MakeDirectory(*Temp.File("p/q/r")));
	EXPECT_TRUE(Files.MakeDirectory(*Temp.File("p/q/r/"), true));
	EXPECT_TRUE(Files.DirectoryExists(*Temp.File("p/q/r")));
	EXPECT_TRUE(Files.MakeDirectory(*Temp.File("p/q/r"), true));
	EXPECT_FALSE(FPaths::FileExists(Temp.File("p/q/r")));
	EXPECT_TRUE(FPaths::DirectoryExists(Temp.File("p/q/r")));

	OsTest::WriteBytes(Temp.Path("p/q/file.txt"), "x");
	EXPECT_FALSE(Files.DeleteDirectory(*Temp.File("p")));
	EXPECT_TRUE(Files.DirectoryExists(*Temp.File("p")));

	// A tree delete removes a link, never what it points at.
	OsTest::WriteBytes(Temp.Path("keep/precious.txt"), "keep");
	std::filesystem::create_directory_symlink(Temp.Path("keep"), Temp.Path("p/q/link"));
	EXPECT_TRUE(Files.DeleteDirectory(*Temp.File("p"), true, true));
	EXPECT_FALSE(Files.DirectoryExists(*Temp.File("p")));
	EXPECT_EQ(OsTest::ReadBytes(Temp.Path("keep/precious.txt")), "keep");

	EXPECT_TRUE(Files.DeleteDirectory(*Temp.File("p")));
	EXPECT_FALSE(Files.DeleteDirectory(*Temp.File("p"), true));
}

TEST(OsFiles, CopyAndSizes)
{
	OsTest::FTempDir Temp;
	IFileManager& Files = IFileManager::Get();
	OsTest::WriteBytes(Temp.Path("a.bin"), std::string(1000, 'a'));
	EXPECT_EQ(Files.FileSize(*Temp.File("a.bin")), 1000);
	EXPECT_EQ(Files.FileSize(*Temp.File("none")), -1);
	EXPECT_EQ(Files.FileSize(*Temp.Dir()), -1);

	EXPECT_EQ(Files.Copy(*Temp.File("copy/b.bin"), *Temp.File("a.bin")), static_cast<uint32>(COPY_OK));
	EXPECT_EQ(OsTest::ReadBytes(Temp.Path("copy/b.bin")), std::string(1000, 'a'));

	OsTest::WriteBytes(Temp.Path("c.bin"), "c");
	EXPECT_EQ(Files.Copy(*Temp.File("c.bin"), *Temp.File("a.bin"), false), static_cast<uint32>(COPY_Fail));
	EXPECT_EQ(OsTest::ReadBytes(Temp.Path("c.bin")), "c");
	EXPECT_EQ(Files.Copy(*Temp.File("d.bin"), *Temp.File("none")), static_cast<uint32>(COPY_Fail));

	// Copying a file onto itself (here through a different spelling) must not empty it.
	EXPECT_EQ(Files.Copy(*Temp.File("copy/../a.bin"), *Temp.File("a.bin")), static_cast<uint32>(COPY_OK));
	EXPECT_EQ(OsTest::ReadBytes(Temp.Path("a.bin")), std::string(1000, 'a'));
}

TEST(OsFiles, IsSymlinkTellsTheLinkItselfWithoutFollowingIt)
{
	OsTest::FTempDir Temp;
	OsTest::WriteBytes(Temp.Path("real/file.txt"), "x");
	std::filesystem::create_directory_symlink(Temp.Path("real"), Temp.Path("dirlink"));
	std::filesystem::create_symlink(Temp.Path("real/file.txt"), Temp.Path("filelink"));
	std::filesystem::create_symlink(Temp.Path("nowhere"), Temp.Path("dangling"));

	struct FCase
	{
		const char* Path;
		bool bLink;
	};
	const FCase Cases[] = {
		{ "real", false },
		{ "real/file.txt", false },
		{ "dirlink", true },
		{ "dirlink/file.txt", false },
		{ "filelink", true },
		{ "dangling", true },
		{ "missing", false },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Path);
		EXPECT_EQ(IFileManager::Get().IsSymlink(*Temp.File(Case.Path)), Case.bLink);
		EXPECT_EQ(IPlatformFile::GetPlatformPhysical().IsSymlink(*Temp.File(Case.Path)),
			Case.bLink ? ESymlinkResult::Symlink : ESymlinkResult::NonSymlink);
	}
}

TEST(OsFiles, FileArchivesReadWhatWritersWroteAndWritersRespectReadOnlyFiles)
{
	OsTest::FTempDir Temp;
	const std::string Path = Temp.Path("deep/folder/data.bin");
	{
		TUniquePtr<FArchive> Writer(IFileManager::Get().CreateFileWriter(*F(Path)));
		ASSERT_TRUE(Writer) << "the writer makes the missing folders";
		char Bytes[] = "abcdef";
		Writer->Serialize(Bytes, 6);
		EXPECT_TRUE(Writer->IsSaving());
		EXPECT_EQ(Writer->Tell(), 6);
		EXPECT_TRUE(Writer->Close());
	}
	TUniquePtr<FArchive> Reader(IFileManager::Get().CreateFileReader(*F(Path)));
	ASSERT_TRUE(Reader);
	EXPECT_EQ(Reader->TotalSize(), 6);
	char Read[4] = {};
	Reader->Serialize(Read, 3);
	EXPECT_EQ(std::string(Read, 3), "abc");
	Reader->Serialize(Read, 4);
	EXPECT_TRUE(Reader->IsError()) << "reading past the end";
	Reader.Reset();
	EXPECT_EQ(IFileManager::Get().CreateFileReader(*F(Temp.Path("missing.bin"))), nullptr);

	// Root ignores permission bits, so the flag, not the system, must refuse the write.
	chmod(Path.c_str(), 0444);
	EXPECT_EQ(IFileManager::Get().CreateFileWriter(*F(Path)), nullptr);
	TUniquePtr<FArchive> Forced(IFileManager::Get().CreateFileWriter(*F(Path), FILEWRITE_EvenIfReadOnly));
	ASSERT_TRUE(Forced);
	EXPECT_TRUE(Forced->Close());
	EXPECT_EQ(std::filesystem::file_size(Path), 0u) << "a writer starts the file afresh";
}
