// Files the editor did not write: a FIFO, a device or an oversized file at a name it reads must never hold
// it, and never be read without bound.
#include "CoreFilesTestUtils.h"

#include "AssetImport/ImportAccountFile.h"

#include "Instance/TessaronRegularFiles.h"
#include "Instance/TessaronSharedFiles.h"
#include "StandIn/LogCapture.h"
#include "TessaronInstanceFiles.h"

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace CoreFilesTest;
using TessaronRegularFiles::EOpen;

namespace
{
	class OutsideFilesTest : public FCoreFilesTest
	{
	protected:
		// Runs Body on a thread; when it has not returned after a long while it is held by a FIFO: writers are
		// opened on every FIFO given so that it can end, and the test fails.
		void RunsWithoutWaiting(const std::function<void()>& Body, const std::vector<fs::path>& Fifos)
		{
			std::future<void> Done = std::async(std::launch::async, Body);
			if (Done.wait_for(std::chrono::seconds(60)) == std::future_status::ready)
			{
				return;
			}
			ADD_FAILURE() << "the read waited on a FIFO";
			std::vector<int> Writers;
			for (const fs::path& Fifo : Fifos)
			{
				Writers.push_back(::open(Fifo.c_str(), O_WRONLY | O_NONBLOCK));
			}
			for (const int Writer : Writers)
			{
				if (Writer >= 0)
				{
					::close(Writer);
				}
			}
			Done.wait();
		}
	};
}

TEST_F(OutsideFilesTest, OnlyRegularFilesWithinTheBoundAreRead)
{
	fs::create_directories(Root / "in");
	WriteBytes(Root / "in" / "plain.json", "{\"a\":1}");
	WriteBytes(Root / "in" / "empty.json", "");
	WriteBytes(Root / "in" / "big.json", std::string(4097, 'b'));
	ASSERT_EQ(::mkfifo((Root / "in" / "fifo.json").c_str(), 0600), 0);
	fs::create_symlink("/dev/zero", Root / "in" / "zero.json");
	fs::create_symlink(Root / "in" / "plain.json", Root / "in" / "link.json");
	fs::create_directories(Root / "in" / "folder.json");

	struct FCase
	{
		const char* Name;
		EOpen Expected;
		const char* Bytes;
	};
	const FCase Cases[] = {
		{"plain.json", EOpen::Opened, "{\"a\":1}"},
		{"empty.json", EOpen::Opened, ""},
		{"link.json", EOpen::Opened, "{\"a\":1}"},
		{"missing.json", EOpen::Missing, ""},
		{"fifo.json", EOpen::NotRegular, ""},
		{"zero.json", EOpen::NotRegular, ""},
		{"folder.json", EOpen::NotRegular, ""},
		{"big.json", EOpen::TooLarge, ""},
	};
	RunsWithoutWaiting([&]
	{
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			TArray<uint8> Bytes;
			Bytes.Add(7);
			EXPECT_EQ(TessaronRegularFiles::LoadFile(Str((Root / "in" / Case.Name).string()), 4096, Bytes), Case.Expected);
			EXPECT_EQ(std::string(reinterpret_cast<const char*>(Bytes.GetData()), Bytes.Num()), Case.Bytes);
		}
	}, {Root / "in" / "fifo.json"});
}

// A FIFO, a link to a device or an oversized file in the instance folder is no instance file: start-up
// prunes past it (and leaves it alone) instead of waiting for ever.
TEST_F(OutsideFilesTest, StartUpPruneIsNotHeldByWhatStrangersLeaveInTheInstanceFolder)
{
	const fs::path Instances = Utf8(TessaronInstanceFiles::GetRegistryDir());
	const std::vector<fs::path> Fifos = {Instances / "dravik-1.json", Instances / "restart-lock-2.json"};
	for (const fs::path& Fifo : Fifos)
	{
		ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
	}
	fs::create_symlink("/dev/zero", Instances / "dravik-3.json");
	WriteBytes(Instances / "dravik-4.json", "{\"pid\":0," + std::string(5 * 1024 * 1024, ' ') + "}");
	WriteBytes(Instances / "dravik-5.json", "{\"pid\":0}");

	StandIn::FLogCapture Log;
	RunsWithoutWaiting([] { TessaronInstanceFiles::PruneStaleRegistryFiles(); }, Fifos);
	EXPECT_TRUE(fs::exists(fs::symlink_status(Instances / "dravik-1.json")));
	EXPECT_TRUE(fs::exists(fs::symlink_status(Instances / "dravik-3.json")));
	EXPECT_FALSE(fs::exists(Instances / "dravik-5.json")) << "a real stale file is still pruned";
	EXPECT_EQ(Log.Count(TEXT("Pruned stale sentinel: dravik-5.json")), 1);
}

// Shared-file reads give up at once on a FIFO: no waiting for a writer, no retries.
TEST_F(OutsideFilesTest, SharedFileReadsRefuseAFifoAtOnce)
{
	const fs::path Fifo = Root / "state.json";
	ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
	RunsWithoutWaiting([&]
	{
		TArray<uint8> Bytes;
		EXPECT_FALSE(TessaronSharedFiles::LoadSharedFileToArray(Bytes, Str(Fifo.string())));
		EXPECT_EQ(Bytes.Num(), 0);
	}, {Fifo});
}

// A signed-in source's account file sits in the project's Saved folder: a FIFO there reads as no account.
TEST_F(OutsideFilesTest, AFifoAtAnAccountFileReadsAsNoAccount)
{
	const fs::path Account = Root / "account.json";
	ASSERT_EQ(::mkfifo(Account.c_str(), 0600), 0);
	RunsWithoutWaiting([&]
	{
		TSharedPtr<FJsonObject> Json;
		EXPECT_EQ(TessaronImportAccountFile::Load(Str(Account.string()), Json), TessaronImportAccountFile::ELoad::Missing);
		EXPECT_FALSE(Json.IsValid());
	}, {Account});
}
