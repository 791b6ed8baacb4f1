// Downloads to a file: the body goes to disk as it arrives, a cap stops a transfer while it comes in, a
// canceled job stops its download, and nothing but a whole 2xx body is ever left at the path.
#include "AssetGenTestSupport.h"
#include "FalHttp.h"
#include "HAL/FileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

using namespace AssetGenTest;

namespace
{
	// The defaults describe a callback that has not run: a Size of -1 can't be mistaken for a
	// finished download of zero bytes.
	struct FFileOutcome
	{
		int32 Calls = 0;
		bool bOk = false;
		FString ContentType;
		int64 Size = -1;
		FString Error;
	};

	class DownloadToFileTest : public FFalFixture
	{
	protected:
		// Turns the asynchronous download into a plain call: it starts the transfer, pumps until
		// the callback has reported and returns a copy of what it said.
		FFileOutcome Download(const std::string& File, const FString& Path, int64 MaxBytes, const FString& JobId = FString())
		{
			// Shared with the callback rather than captured by reference, so a callback that comes
			// after the pump has given up still writes to live memory.
			auto Out = MakeShared<FFileOutcome>();
			FalHttp::DownloadToFile(Base() + Str(File), Path, JobId, [Out](bool bOk, const FString& ContentType, int64 Size, const FString& Error)
			{
				// The assignment below replaces the whole struct, so the count is raised first and
				// passed back in. A second callback would show as Calls 2 and fail the check for
				// exactly one.
				++Out->Calls;
				*Out = {Out->Calls, bOk, ContentType, Size, Error};
			}, MaxBytes);
			PumpUntil([Out] { return Out->Calls > 0; });
			return *Out;
		}

		static TArray<FString> FilesIn(const FString& Folder)
		{
			TArray<FString> Found;
			// Files only, without folders; the names come back without their path.
			IFileManager::Get().FindFiles(Found, *(Folder / TEXT("*")), true, false);
			return Found;
		}

		FString Folder() const
		{
			// Absolute, because the link test hands the same path to std::filesystem, which would
			// resolve a relative one against the working directory.
			return FPaths::ConvertRelativePathToFull(FPaths::ProjectSavedDir() / TEXT("download_test"));
		}
	};
}

TEST_F(DownloadToFileTest, OutcomesLeaveAWholeFileOrNone)
{
	struct FCase
	{
		const char* Name;
		fake_fal::Fault Fault;
		int64 MaxBytes;
		bool bOk;
		// A format whose %s takes the fake's base address when compared; left empty, it means that
		// no error is expected.
		FString Error;
	};
	// The 5000 bytes are tried on both sides of the cap: a cap of 5000 lets them through, a cap of
	// 4999 stops them for a single byte.
	const std::string Body(5000, 'x');
	const FCase Cases[] = {
		{"under the cap", {"GET /files/a.bin", 200, {}, Body, "video/mp4"}, 5000, true, FString()},
		{"past the cap", {"GET /files/b.bin", 200, {}, Body, "video/mp4"}, 4999, false, TEXT("fal download of %s/files/b.bin stopped: the file is larger than 4999 bytes")},
		{"refused", {"GET /files/c.bin", 403, {}, "{\"detail\":\"expired\"}", "application/json"}, 5000, false, TEXT("fal download HTTP 403 for %s/files/c.bin")},
	};
	IFileManager::Get().DeleteDirectory(*Folder(), false, true);
	int32 Row = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Fake.AddFault(Case.Fault);
		const FString Path = Folder() / FString::Printf(TEXT("out%d.bin"), Row);
		// Drops the four characters of "GET ", so "GET /files/a.bin" is requested as
		// "/files/a.bin".
		const FFileOutcome Out = Download(Case.Fault.match.substr(4), Path, Case.MaxBytes);
		EXPECT_EQ(Out.Calls, 1);
		EXPECT_EQ(Out.bOk, Case.bOk);
		EXPECT_EQ(Out.Error, Case.Error.IsEmpty() ? FString() : FString::Printf(*Case.Error, *Base()));
		if (Case.bOk)
		{
			EXPECT_EQ(Out.Size, 5000);
			EXPECT_EQ(Out.ContentType, TEXT("video/mp4"));
			TArray<uint8> Written;
			ASSERT_TRUE(FFileHelper::LoadFileToArray(Written, *Path));
			EXPECT_EQ(Written.Num(), 5000);
			// Removed so that the check for an empty folder below holds for the successful case
			// too, where it then looks for a leftover part file.
			IFileManager::Get().Delete(*Path);
		}
		EXPECT_TRUE(FilesIn(Folder()).IsEmpty()) << "no part file and no partial file: " << Utf8(FString::Join(FilesIn(Folder()), TEXT(", ")));
		++Row;
	}
}

TEST_F(DownloadToFileTest, AFailedDownloadKeepsTheFileItWouldHaveReplaced)
{
	const FString Path = Folder() / TEXT("kept.bin");
	ASSERT_TRUE(FFileHelper::SaveStringToFile(TEXT("earlier"), *Path));
	Fake.AddFault({"GET /files/kept.bin", 200, {}, std::string(100, 'n'), "video/mp4"});
	// 100 bytes against a cap of 50: the download fails after the server has answered 200, with a
	// file already standing at the path.
	const FFileOutcome Out = Download("/files/kept.bin", Path, 50);
	EXPECT_FALSE(Out.bOk);
	FString Kept;
	ASSERT_TRUE(FFileHelper::LoadFileToString(Kept, *Path));
	EXPECT_EQ(Kept, TEXT("earlier"));
	EXPECT_EQ(FilesIn(Folder()).Num(), 1);
}

TEST_F(DownloadToFileTest, ACanceledJobKeepsNoDownload)
{
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("generate_video"));
	// Canceled before the download is asked for, so this covers a start on a job that has already
	// ended, not a cancel in the middle of a transfer.
	FTessaronAsyncJobRegistry::Get().CancelJob(JobId, TEXT("stop"));
	const FString Path = Folder() / TEXT("canceled.mp4");
	const FFileOutcome Out = Download("/files/clip_1.mp4", Path, 1 << 20, JobId);
	EXPECT_FALSE(Out.bOk);
	EXPECT_EQ(Out.Error, TEXT("fal download stopped: its job was canceled"));
	EXPECT_FALSE(FPaths::FileExists(Path));
	EXPECT_FALSE(FPaths::FileExists(Path + TEXT(".part")));
}

// The download lands in the project's Saved/: a folder on the way that the user linked elsewhere is followed (the
// file lands where it leads, beside the user's own), a link at the file's name or its part file's stops it before a
// byte is written where the link leads.
TEST_F(DownloadToFileTest, ADownloadIsNeverWrittenThroughALinkAtItsName)
{
	const std::string Outside = StandIn::ToUtf8(FPaths::ConvertRelativePathToFull(FPaths::ProjectDir() / TEXT("../outside")));
	struct FCase
	{
		const char* Name;
		// Run inside the loop, after both folders have been cleared; planting the links while the
		// table is built would have the clean-up remove them again.
		TFunction<void()> Plant;
		bool bOk = false;
	};
	const FCase Cases[] = {
		{"a linked folder", [&] { std::filesystem::create_directory_symlink(Outside, StandIn::ToUtf8(Folder())); }, true},
		{"a link at the name",
			[&] {
				std::filesystem::create_directories(StandIn::ToUtf8(Folder()));
				std::filesystem::create_symlink(Outside + "/mine.bin", StandIn::ToUtf8(Folder() / TEXT("linked.bin")));
			}},
		{"a link at the part file's name",
			[&] {
				std::filesystem::create_directories(StandIn::ToUtf8(Folder()));
				std::filesystem::create_symlink(Outside + "/mine.bin", StandIn::ToUtf8(Folder() / TEXT("linked.bin.part")));
			}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// remove_all deletes a link itself and does not follow it, so the folder outside has to be
		// cleared separately.
		std::filesystem::remove_all(StandIn::ToUtf8(Folder()));
		std::filesystem::remove_all(Outside);
		std::filesystem::create_directories(Outside);
		// The temporary stream closes at the end of this statement, so the text is on disk before
		// the download starts.
		std::ofstream(Outside + "/mine.bin") << "the user's own";
		Case.Plant();
		Fake.AddFault({"GET /files/linked.bin", 200, {}, std::string(100, 'n'), "video/mp4"});
		const FFileOutcome Out = Download("/files/linked.bin", Folder() / TEXT("linked.bin"), 1 << 20);
		EXPECT_EQ(Out.bOk, Case.bOk);
		std::vector<std::string> Left;
		for (const auto& Entry : std::filesystem::directory_iterator(Outside))
		{
			Left.push_back(Entry.path().filename().string());
		}
		// A directory iterator gives no particular order; sorting makes the comparison below
		// stable.
		std::sort(Left.begin(), Left.end());
		// Through the linked folder the download lands next to mine.bin; with a link at either
		// file name, nothing new may appear outside.
		const std::vector<std::string> Expected = Case.bOk ? std::vector<std::string>{"linked.bin", "mine.bin"} : std::vector<std::string>{"mine.bin"};
		EXPECT_EQ(Left, Expected);
		std::ifstream In(Outside + "/mine.bin");
		EXPECT_EQ(std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()), "the user's own");
	}
	std::filesystem::remove_all(StandIn::ToUtf8(Folder()));
	std::filesystem::remove_all(Outside);
}
