// Download, digest check and staging of an offered release, and the restart that installs it.
#include "UpdateTestSupport.h"

#include "StandIn/HttpClientTesting.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"
#include "ZipFixture.h"

#include <openssl/evp.h>
#include <sys/stat.h>

using namespace UpdateTest;

namespace
{
	// Each of the 32 digest bytes becomes two lowercase digits, high half first, so the result has
	// 64 characters: a byte of 0x4f is written as "4f". The tests use it both as the announced
	// digest and inside expected log lines.
	std::string Sha256Hex(const std::string& Bytes)
	{
		unsigned char Digest[32];
		unsigned int Length = 0;
		EVP_Digest(Bytes.data(), Bytes.size(), Digest, &Length, EVP_sha256(), nullptr);
		static const char Hex[] = "0123456789abcdef";
		std::string Out;
		for (unsigned char Byte : Digest)
		{
			Out += Hex[Byte >> 4];
			Out += Hex[Byte & 15];
		}
		return Out;
	}

	// Only the letters a to f of a hex digest change here. The cast to unsigned char is needed
	// because std::toupper is undefined for negative values, which a plain char can hold.
	std::string Upper(std::string Text)
	{
		for (char& Char : Text)
		{
			Char = static_cast<char>(std::toupper(static_cast<unsigned char>(Char)));
		}
		return Text;
	}

	// Names the same 0.36.0 that Download passes to DownloadUpdate. That is newer than the running
	// 0.35.0, which the User-Agent check below shows.
	const std::string Descriptor = "{\"FileVersion\":3,\"VersionName\":\"0.36.0\"}";

	// Adds a local file server and fake unpacking tools to the base fixture. The editor is not
	// started here: a test first lays out its files, then calls StartEditor and hands the result
	// to Download.
	class DownloadStaging : public FUpdateFixture
	{
	protected:
		void SetUp() override
		{
			// The base goes first, because it sets Root and Settings, which the next two lines
			// use. It has also saved bAutoUpdateEnabled by then, so its TearDown can put the old
			// value back.
			FUpdateFixture::SetUp();
			Settings->bAutoUpdateEnabled = false;
			Tools = std::make_unique<ImportTest::FFakeWindowsTools>(Root / "tools.log");
		}

		void TearDown() override
		{
			// Undoes SetUp in reverse order: the fake tools go before the base stops the editor
			// and restores settings and clock.
			Tools.reset();
			FUpdateFixture::TearDown();
		}

		// Serves Zip, announces Digest and downloads it; waits until the download has been judged.
		void Download(UTessaronUpdateSubsystem& Updates, const std::string& Zip, const std::string& Digest, bool bRestart = false, int Status = 200)
		{
			// The order matters: the body must be on the server and the digest in place before
			// DownloadUpdate starts, since that digest is what the download is judged by. It is
			// set anew on each call because a judged download clears it.
			Server.Serve("/Dravik.zip", Zip, Status);
			FTessaronUpdateSubsystemTestAccess::Expected(Updates) = Str(Digest);
			Updates.DownloadUpdate(Str(Server.Url("/Dravik.zip")), TEXT("0.36.0"), bRestart);
			// The wait ends on success, refusal and failure alike, so the caller has to check the
			// outcome. A timeout leaves only this helper, as a gtest ASSERT returns from the
			// function it stands in.
			ASSERT_TRUE(PumpUntil([&] { return !Updates.IsUpdateInProgress(); }));
		}

		// gtest makes a new fixture object for each test, so the request list starts empty per
		// test but grows over the cases of one test's loop.
		ImportTest::FLoopbackFileServer Server;
		// A pointer, because the tools need a log path under Root, which is not set until SetUp
		// runs.
		std::unique_ptr<ImportTest::FFakeWindowsTools> Tools;
	};
}

TEST_F(DownloadStaging, StagesTheShallowestDravikDescriptor)
{
	struct FCase
	{
		const char* Label;
		std::vector<ZipFixture::FEntry> Entries;
		// Relative to the Staging folder; empty means Staging itself.
		std::string ExpectedRoot;
	};
	// In the last case a/b/Dravik.uplugin comes first in the archive but lies two folders deep,
	// while Top/Dravik.uplugin lies one deep, so Top is expected. Other.uplugin is shallower than
	// both and must not be chosen, as its name differs.
	const std::vector<FCase> Cases = {
		{ "at the top", { { "Dravik.uplugin", Descriptor }, { "Binaries/a.dll", "x" } }, "" },
		{ "one folder deep, name in other case", { { "Dravik/dravik.UPLUGIN", Descriptor } }, "Dravik" },
		{ "two folders deep", { { "Release/Dravik/Dravik.uplugin", Descriptor } }, "Release/Dravik" },
		{ "two copies: the shallower wins", { { "a/b/Dravik.uplugin", Descriptor }, { "Top/Dravik.uplugin", Descriptor }, { "Other.uplugin", "{}" } }, "Top" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Label);
		// The previous case's editor is stopped before its files are deleted, so the next start
		// finds no staging or version.json left from it.
		StandIn::StopEditorEngine();
		std::filesystem::remove_all(TessaronDir());
		UTessaronUpdateSubsystem& Updates = StartEditor();
		const std::string Zip = ZipFixture::Make(Case.Entries);
		StandIn::FLogCapture Log;
		Download(Updates, Zip, Sha256Hex(Zip));
		EXPECT_TRUE(Log.Contains(TEXT("SHA256 verified for Dravik 0.36.0 download.")));
		EXPECT_TRUE(Log.Contains(TEXT("Dravik 0.36.0 staged for hot-swap on editor exit.")));
		// The empty root needs its own branch: appending "" to a path adds a trailing slash, and
		// "Staging/" does not compare equal to "Staging", even after lexically_normal.
		const std::filesystem::path Expected = Case.ExpectedRoot.empty() ? TessaronDir() / "Staging" : TessaronDir() / "Staging" / Case.ExpectedRoot;
		EXPECT_EQ(std::filesystem::path(Utf8(FTessaronUpdateSubsystemTestAccess::StagedRoot(Updates))).lexically_normal(), Expected.lexically_normal());
		EXPECT_TRUE(Updates.IsSwapArmed());
		EXPECT_FALSE(std::filesystem::exists(TessaronDir() / "update.zip")) << "the archive goes once extracted";
		EXPECT_EQ(Updates.GetVersionInfo().Pending, TEXT("0.36.0"));
		EXPECT_TRUE(Updates.GetVersionInfo().bStaging);
		// Zero ticks means no swap has been launched yet: staging records the pending version but
		// leaves this time unset until exit.
		EXPECT_EQ(Updates.GetVersionInfo().SwapLaunchedUtc.GetTicks(), 0);
		EXPECT_TRUE(Updates.GetExpectedSha256().IsEmpty());
		// The swap is launched from OnPreExit, so arming it is of use only if that callback is
		// bound by now.
		EXPECT_TRUE(FTessaronUpdateSubsystemTestAccess::PreExitHandle(Updates).IsValid());
		// Read from disk and not from the subsystem, because the file is what carries the pending
		// version over to a later editor run.
		const std::string State = ReadText(TessaronDir() / "version.json");
		EXPECT_NE(State.find("\"pending\": \"0.36.0\""), std::string::npos) << State;
	}
	const std::vector<ImportTest::FLoopbackFileServer::FSeen> Seen = Server.Requests();
	// Must be fatal, since the next line reads Seen[0].
	ASSERT_FALSE(Seen.empty());
	EXPECT_EQ(Seen[0].Headers.find("User-Agent")->second, "Dravik-UE-Plugin/0.35.0");
}

TEST_F(DownloadStaging, DigestJudgement)
{
	const std::string Zip = ZipFixture::Make({ { "Dravik.uplugin", Descriptor } });
	std::string OneOff = Sha256Hex(Zip);
	// Changes one digit and keeps the text valid hex of the same length: a '0' becomes '1', and
	// anything else, such as '7', becomes '0'. The result can therefore never equal the true
	// digest.
	OneOff[10] = OneOff[10] == '0' ? '1' : '0';
	struct FCase
	{
		const char* Label;
		std::string Announced;
		bool bStaged;
		std::string Log;
	};
	// The capitals case holds the same digest in other letters, so the comparison has to ignore
	// case. The mismatch line must quote the announced digest first and the computed one second.
	const std::vector<FCase> Cases = {
		{ "announced in capitals", Upper(Sha256Hex(Zip)), true, "SHA256 verified" },
		{ "one digit differs", OneOff, false, "SHA256 mismatch — expected " + OneOff + ", got " + Sha256Hex(Zip) + ". Aborting auto-update." },
		{ "no digest", "", false, "No sha256 to verify the download against — refusing to install an unverified plugin. Aborting auto-update." },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Label);
		StandIn::StopEditorEngine();
		std::filesystem::remove_all(TessaronDir());
		// Both refused cases expect the same toast, so without this reset the third could pass on
		// the toast left by the second.
		StandIn::ResetNotifications();
		UTessaronUpdateSubsystem& Updates = StartEditor();
		StandIn::FLogCapture Log;
		Download(Updates, Zip, Case.Announced);
		EXPECT_TRUE(Log.Contains(Str(Case.Log)));
		EXPECT_EQ(Updates.IsSwapArmed(), Case.bStaged);
		EXPECT_TRUE(Updates.GetExpectedSha256().IsEmpty()) << "a judged download forgets the digest";
		if (!Case.bStaged)
		{
			// Checks the whole folder, which was removed above: neither the editor start nor the
			// refused download may have created it.
			EXPECT_FALSE(std::filesystem::exists(TessaronDir())) << "a refused body is never written";
			ExpectLastToast("Dravik auto-update aborted: download integrity check failed. See Output Log.", 30.0f);
		}
	}
}

// One editor goes through three failures, each a step further: the transfer, the archive's
// content, the unpacking. The log capture spans all three, so each step looks for a message of its
// own.
TEST_F(DownloadStaging, FailuresBeforeStaging)
{
	UTessaronUpdateSubsystem& Updates = StartEditor();
	// Has the length of a real digest but is never compared, because the 404 ends the download
	// first. The test only checks that it is still there afterwards.
	const std::string Digest = std::string(64, 'a');

	StandIn::FLogCapture Log;
	Download(Updates, "missing", Digest, false, 404);
	EXPECT_TRUE(Log.Contains(TEXT("Failed to download update (HTTP 404)")));
	ExpectLastToast("Dravik update download failed. See Output Log.", 15.0f);
	EXPECT_EQ(Utf8(Updates.GetExpectedSha256()), Digest) << "a failed transfer keeps the digest for a retry";

	// The digest matches, so this archive passes verification and is turned down for its content:
	// it has a descriptor, but none named Dravik.uplugin.
	const std::string Other = ZipFixture::Make({ { "Plugins/Other/Other.uplugin", "{}" } });
	Download(Updates, Other, Sha256Hex(Other));
	EXPECT_TRUE(Log.Contains(TEXT("Update zip contains no .uplugin — not installing it.")));
	ExpectLastToast("Dravik update archive is invalid (no .uplugin). See Output Log.", 15.0f);
	EXPECT_FALSE(std::filesystem::exists(TessaronDir() / "Staging"));
	EXPECT_FALSE(Updates.IsSwapArmed());

	// Both fake tools are told to exit with 1, so extraction fails whichever of them it tries.
	setenv("DRAVIK_FAKE_TAR_EXIT", "1", 1);
	setenv("DRAVIK_FAKE_POWERSHELL_EXIT", "1", 1);
	const std::string Good = ZipFixture::Make({ { "Dravik.uplugin", Descriptor } });
	Download(Updates, Good, Sha256Hex(Good));
	EXPECT_TRUE(Log.Contains(TEXT("Failed to extract update zip")));
	EXPECT_TRUE(std::filesystem::exists(TessaronDir() / "update.zip")) << "kept when it cannot be unpacked";
	ExpectLastToast("Dravik update could not be unpacked. See Output Log.", 15.0f);
	// The environment belongs to the whole process, so these settings would otherwise make
	// extraction fail in tests that run later.
	unsetenv("DRAVIK_FAKE_TAR_EXIT");
	unsetenv("DRAVIK_FAKE_POWERSHELL_EXIT");
}

TEST_F(DownloadStaging, OnlyOneDownloadAtATime)
{
	UTessaronUpdateSubsystem& Updates = StartEditor();
	const std::string Zip = ZipFixture::Make({ { "Dravik.uplugin", Descriptor } });
	// The steps of Download are spelled out here because that helper waits for the end, and a
	// second call could then never overlap the first.
	Server.Serve("/Dravik.zip", Zip);
	FTessaronUpdateSubsystemTestAccess::Expected(Updates) = Str(Sha256Hex(Zip));
	StandIn::FLogCapture Log;
	Updates.DownloadUpdate(Str(Server.Url("/Dravik.zip")), TEXT("0.36.0"), false);
	// The game thread has not been pumped since the first call, so that download is still in
	// progress and this one must be turned away.
	Updates.DownloadUpdate(Str(Server.Url("/Dravik.zip")), TEXT("0.36.0"), false);
	EXPECT_EQ(Log.Count(TEXT("Update already in progress")), 1);
	ASSERT_TRUE(PumpUntil([&] { return !Updates.IsUpdateInProgress(); }));
	// A single request shows that the second call was refused before it reached the server, not
	// merely ignored once it had finished.
	EXPECT_EQ(Server.Requests().size(), 1u);
	EXPECT_EQ(NotificationTexts().front(), "Downloading Dravik 0.36.0...");
	EXPECT_FLOAT_EQ(StandIn::GetNotifications()[0].Info.ExpireDuration, 5.0f);
	ExpectLastToast("Dravik 0.36.0 will be installed when you close the editor.", 10.0f);
}

TEST_F(DownloadStaging, RestartAsksToSaveAndKeepsTheSwapWhenCancelled)
{
	struct FCase
	{
		const char* Label;
		StandIn::ESavePromptAnswer Answer;
		bool bExits;
	};
	const FCase Cases[] = {
		{ "saved", StandIn::ESavePromptAnswer::Save, true },
		{ "cancelled", StandIn::ESavePromptAnswer::Cancel, false },
	};
	const std::string Zip = ZipFixture::Make({ { "Dravik.uplugin", Descriptor } });
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Label);
		StandIn::StopEditorEngine();
		std::filesystem::remove_all(TessaronDir());
		// The exit request outlives a case: the "saved" run sets it, and the "cancelled" run would
		// then read true where it expects false.
		StandIn::ResetEngineExitRequest();
		StandIn::ResetSavePrompt();
		StandIn::SetSavePromptAnswer(Case.Answer);
		UTessaronUpdateSubsystem& Updates = StartEditor();
		// Gives the save prompt something unsaved to ask about; both cases expect it exactly once.
		CreatePackage(TEXT("/Game/Unsaved"))->MarkPackageDirty();
		Download(Updates, Zip, Sha256Hex(Zip), true);
		EXPECT_EQ(StandIn::GetSavePromptCount(), 1);
		EXPECT_EQ(IsEngineExitRequested(), Case.bExits);
		// Relaunching goes with the exit: after a cancel the flag must be false, so a later
		// ordinary close installs the update without being treated as a restart.
		EXPECT_EQ(FTessaronUpdateSubsystemTestAccess::RelaunchAfterSwap(Updates), Case.bExits);
		EXPECT_TRUE(Updates.IsSwapArmed()) << "the swap stays armed either way";
		if (!Case.bExits)
		{
			ExpectLastToast("Restart cancelled. Dravik 0.36.0 will be installed when you close the editor.", 10.0f);
		}
	}
	StandIn::ResetEngineExitRequest();
}

TEST_F(DownloadStaging, DiscardKeepsTheLastCheck)
{
	// Whole seconds only, so the time survives the trip through ISO 8601 text unchanged and can be
	// compared for equality below.
	const FDateTime LastCheck(2026, 1, 2, 3, 4, 5);
	// All three files are laid before StartEditor, so the subsystem meets them as leftovers of an
	// earlier run.
	WriteText(TessaronDir() / "version.json", "{\"pending\":\"0.36.0\",\"staging\":true,\"last_check_utc\":\"" + Utf8(LastCheck.ToIso8601()) + "\"}");
	WriteText(TessaronDir() / "Staging" / "Dravik.uplugin", Descriptor);
	WriteText(TessaronDir() / "swap_result.txt", "fail x\r\n");
	UTessaronUpdateSubsystem& Updates = StartEditor();
	FTessaronUpdateSubsystemTestAccess::Discard(Updates);
	EXPECT_FALSE(std::filesystem::exists(TessaronDir() / "Staging"));
	EXPECT_FALSE(std::filesystem::exists(TessaronDir() / "swap_result.txt"));
	EXPECT_EQ(Updates.GetVersionInfo().LastCheckUtc, LastCheck);
	const std::string State = ReadText(TessaronDir() / "version.json");
	// The two fields are cleared in different ways: "pending" stays in the file as null, while the
	// launch time is left out altogether.
	EXPECT_NE(State.find("\"pending\": null"), std::string::npos) << State;
	EXPECT_EQ(State.find("swap_launched_utc"), std::string::npos) << State;
}

// What a download verified is what a later start arms: the record is written as the download is staged, and a
// staged tree changed between two editor runs is thrown away instead of being installed at exit.
TEST_F(DownloadStaging, ALaterStartArmsTheVerifiedTreeOnly)
{
	struct FCase
	{
		const char* Label;
		// A file of the staged tree to overwrite between the runs; empty for none.
		std::string Replace;
		// Decides three checks at once: an armed swap goes with a kept Staging folder and no
		// discard message, a refused one with the opposite.
		bool bArmed;
	};
	const FCase Cases[] = {
		{ "untouched", "", true },
		{ "descriptor rewritten to another version", "Staging/Dravik/Dravik.uplugin", false },
		{ "a module replaced", "Staging/Dravik/Binaries/Win64/UnrealEditor-TessaronCore.dll", false },
	};
	const std::string Zip = ZipFixture::Make({ { "Dravik/Dravik.uplugin", Descriptor }, { "Dravik/Binaries/Win64/UnrealEditor-TessaronCore.dll", "MZ verified" } });
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Label);
		StandIn::StopEditorEngine();
		// Clears the project side only. The per-user records lie under Root/User and stay, so each
		// case relies on its own download to write a fresh record.
		std::filesystem::remove_all(TessaronDir());
		StandIn::ResetNotifications();
		UTessaronUpdateSubsystem& First = StartEditor();
		Download(First, Zip, Sha256Hex(Zip));
		ASSERT_TRUE(First.IsSwapArmed());
		// The editor is closed without installing (as after a crash): the staging waits for the next start.
		FTessaronUpdateSubsystemTestAccess::StagedRoot(First).Empty();
		StandIn::StopEditorEngine();
		if (!Case.Replace.empty())
		{
			// The text still names 0.36.0, so when it replaces the descriptor the version alone
			// would not give the change away; the content has to be compared with what was
			// recorded.
			WriteText(TessaronDir() / Case.Replace, "{\"VersionName\":\"0.36.0\",\"x\":1}");
		}

		// Created before the start, because the discard is logged while the editor comes up.
		StandIn::FLogCapture Log;
		UTessaronUpdateSubsystem& Second = StartEditor();
		EXPECT_EQ(Second.IsSwapArmed(), Case.bArmed);
		EXPECT_EQ(std::filesystem::exists(TessaronDir() / "Staging"), Case.bArmed);
		EXPECT_EQ(Log.Contains(TEXT("Discarding the staged Dravik update")), !Case.bArmed);
	}
}

// A project arrives with its Saved folder: a link left at update.zip's name must not have the download written
// over the file it names.
TEST_F(DownloadStaging, ALinkAtTheArchiveNameIsNotWrittenThrough)
{
	const std::filesystem::path Victim = Root / "victim.txt";
	WriteText(Victim, "the user's own file\n");
	std::filesystem::create_directories(TessaronDir());
	std::filesystem::create_symlink(Victim, TessaronDir() / "update.zip");
	UTessaronUpdateSubsystem& Updates = StartEditor();
	const std::string Zip = ZipFixture::Make({ { "Dravik.uplugin", Descriptor } });
	Download(Updates, Zip, Sha256Hex(Zip));
	EXPECT_EQ(ReadText(Victim), "the user's own file\n");
	EXPECT_TRUE(Updates.IsSwapArmed());
	// Asks about the name itself. A plain exists follows links, so a link whose target is gone
	// would wrongly count as removed.
	EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(TessaronDir() / "update.zip")));
}

// What stops the archive from being saved is said in the log: a FIFO the project brought at its name, or the user's
// linked Saved/Tessaron leading to a disk not mounted. Neither is written through, and nothing is staged.
TEST_F(DownloadStaging, AnArchiveThatCannotBeSavedSaysWhy)
{
	struct FCase
	{
		const char* Name;
		// Puts the obstacle in place; it runs after Saved has been wiped and before the editor
		// starts.
		TFunction<void()> Lay;
		std::string Why;
	};
	// Never created, so a link to it leads nowhere.
	const std::filesystem::path Unmounted = Root / "unmounted";
	const FCase Cases[] = {
		{"a FIFO at the archive's name",
			[this] {
				std::filesystem::create_directories(TessaronDir());
				ASSERT_EQ(::mkfifo((TessaronDir() / "update.zip").c_str(), 0600), 0);
			},
			"'" + (TessaronDir() / "update.zip").string() + "' is not a regular file (a FIFO, socket or device); it is not replaced: remove it and try again"},
		{"Saved/Tessaron linked to a disk not mounted",
			[&] {
				// Makes only the parent, Saved, because Tessaron itself has to be the link.
				std::filesystem::create_directories(TessaronDir().parent_path());
				std::filesystem::create_directory_symlink(Unmounted, TessaronDir());
			},
			"'" + TessaronDir().string() + "' is a symbolic link that leads to no folder (to nothing, or to a file); make it lead to a folder, or remove it, and try again"},
	};
	const std::string Zip = ZipFixture::Make({ { "Dravik/Dravik.uplugin", Descriptor } });
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		StandIn::StopEditorEngine();
		// Removes Saved whole, including a FIFO or link from the previous case; remove_all deletes
		// a link without following it.
		std::filesystem::remove_all(TessaronDir().parent_path());
		Case.Lay();
		// With the FIFO this is the fifo type. With the linked folder the path runs through a link
		// to nothing, so it is not_found. The same value afterwards means nothing was replaced or
		// created there.
		const std::filesystem::file_type Before = std::filesystem::symlink_status(TessaronDir() / "update.zip").type();
		UTessaronUpdateSubsystem& Updates = StartEditor();
		StandIn::FLogCapture Log;
		Download(Updates, Zip, Sha256Hex(Zip));
		EXPECT_TRUE(Log.Contains(Str("Failed to save update zip to " + (TessaronDir() / "update.zip").string() + ": " + Case.Why)));
		EXPECT_FALSE(Updates.IsSwapArmed());
		EXPECT_EQ(std::filesystem::symlink_status(TessaronDir() / "update.zip").type(), Before) << "left as it was";
		EXPECT_FALSE(std::filesystem::exists(Unmounted)) << "nothing made where the link leads";
	}
	StandIn::StopEditorEngine();
	std::filesystem::remove_all(TessaronDir().parent_path());
}

// The user may keep Saved/ (or the update's own Saved/Tessaron) on another disk, linked into the project: the
// update is downloaded and staged where the link leads, the user's files there stay, and the link stays a link.
TEST_F(DownloadStaging, AnUpdateIsStagedThroughTheUsersLinkedFolder)
{
	const std::filesystem::path Elsewhere = Root / "elsewhere";
	struct FCase
	{
		const char* Name;
		std::filesystem::path Link; // made a link to Elsewhere
	};
	// The link's level decides where the files land: with Saved linked, staging ends up in
	// elsewhere/Tessaron/Staging, with Tessaron linked in elsewhere/Staging. TessaronDir() reaches
	// both.
	const FCase Cases[] = {
		{"a linked Saved", TessaronDir().parent_path()},
		{"a linked Saved/Tessaron", TessaronDir()},
	};
	const std::string Zip = ZipFixture::Make({ { "Dravik/Dravik.uplugin", Descriptor } });
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		StandIn::StopEditorEngine();
		std::filesystem::remove_all(TessaronDir().parent_path());
		// Needs its own call, since the line above removes the link but not the folder behind it.
		std::filesystem::remove_all(Elsewhere);
		WriteText(Elsewhere / "notes.txt", "the user's own notes\n");
		// Saved was just removed, so a link at Saved/Tessaron needs it made again; for a link at
		// Saved the parent is the project folder, which already exists.
		std::filesystem::create_directories(Case.Link.parent_path());
		std::filesystem::create_directory_symlink(Elsewhere, Case.Link);
		UTessaronUpdateSubsystem& Updates = StartEditor();
		Download(Updates, Zip, Sha256Hex(Zip));
		EXPECT_TRUE(Updates.IsSwapArmed());
		EXPECT_TRUE(std::filesystem::exists(TessaronDir() / "Staging" / "Dravik" / "Dravik.uplugin"));
		EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(TessaronDir() / "update.zip"))) << "the archive goes once unpacked";
		EXPECT_EQ(ReadText(Elsewhere / "notes.txt"), "the user's own notes\n");
		EXPECT_TRUE(std::filesystem::is_symlink(Case.Link)) << "the user's link stays a link";
	}
}

// A project can arrive with a link at the staging area's name: the release is unpacked into a folder of its
// own, and a discard removes the link, never the files of the folder it names.
TEST_F(DownloadStaging, ALinkAtTheStagingAreaIsRemovedNotFollowed)
{
	const std::filesystem::path Elsewhere = Root / "elsewhere";
	const std::filesystem::path Staging = TessaronDir() / "Staging";
	WriteText(Elsewhere / "notes.txt", "the user's own file\n");
	std::filesystem::create_directories(TessaronDir());
	std::filesystem::create_directory_symlink(Elsewhere, Staging);
	UTessaronUpdateSubsystem& Updates = StartEditor();
	const std::string Zip = ZipFixture::Make({ { "Dravik/Dravik.uplugin", Descriptor } });
	Download(Updates, Zip, Sha256Hex(Zip));
	EXPECT_FALSE(std::filesystem::exists(Elsewhere / "Dravik")) << "unpacked into the folder the link names";
	// Together with the next check this shows that a real folder has taken the link's place and
	// holds the release.
	EXPECT_FALSE(std::filesystem::is_symlink(Staging));
	EXPECT_TRUE(std::filesystem::exists(Staging / "Dravik" / "Dravik.uplugin"));
	EXPECT_TRUE(Updates.IsSwapArmed());

	// A staged descriptor no newer than the running build, reached through a link, is thrown away at start.
	StandIn::StopEditorEngine();
	std::filesystem::remove_all(TessaronDir());
	// The same version as the running build, which already counts as stale: only a newer one is
	// worth installing.
	WriteText(Elsewhere / "Dravik.uplugin", "{\"VersionName\":\"0.35.0\"}");
	std::filesystem::create_directories(TessaronDir());
	std::filesystem::create_directory_symlink(Elsewhere, Staging);
	StandIn::FLogCapture Log;
	// The return value is not needed; starting the editor is what triggers the clean-up.
	StartEditor();
	EXPECT_TRUE(Log.Contains(TEXT("Removing stale staged Dravik 0.35.0")));
	EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Staging)));
	EXPECT_EQ(ReadText(Elsewhere / "notes.txt"), "the user's own file\n");
	EXPECT_TRUE(std::filesystem::exists(Elsewhere / "Dravik.uplugin"));
}

// A swap armed by a download is installed at exit as it was unpacked, and not once its files changed.
TEST_F(DownloadStaging, ExitInstallsTheDownloadedTreeOnlyAsItWasUnpacked)
{
	const std::string Zip = ZipFixture::Make({ { "Dravik/Dravik.uplugin", Descriptor }, { "Dravik/Binaries/Win64/UnrealEditor-TessaronCore.dll", "MZ verified" } });
	for (const bool bTampered : { false, true })
	{
		SCOPED_TRACE(bTampered ? "a module replaced after the download" : "untouched");
		StandIn::StopEditorEngine();
		std::filesystem::remove_all(TessaronDir());
		// The untouched case records one launch, which would otherwise still be counted in the
		// second case, where none is expected.
		StandIn::ResetRecordedProcLaunches();
		UTessaronUpdateSubsystem& Updates = StartEditor();
		Download(Updates, Zip, Sha256Hex(Zip));
		ASSERT_TRUE(Updates.IsSwapArmed());
		if (bTampered)
		{
			// "MZ planted!" and "MZ verified" are both 11 bytes long, so the file size stays the
			// same and only a look at the content can tell them apart.
			WriteText(TessaronDir() / "Staging" / "Dravik" / "Binaries" / "Win64" / "UnrealEditor-TessaronCore.dll", "MZ planted!");
		}
		// Copied into a string because changing the environment may invalidate the pointer getenv
		// returns. PATH then names a folder this test never makes, so programs are not found
		// through it during the exit step, and it is restored before the next case unpacks its
		// download.
		const std::string SavedPath = std::getenv("PATH");
		SetEnv("PATH", (Root / "empty").string());
		FTessaronUpdateSubsystemTestAccess::PreExit(Updates);
		SetEnv("PATH", SavedPath);
		// The untouched tree gives a batch file, one launched process and a Staging folder kept
		// for it to install from. The changed tree gives neither file nor process, and Staging is
		// thrown away.
		EXPECT_EQ(std::filesystem::exists(TessaronDir() / "tessaron_swap_core.bat"), !bTampered);
		EXPECT_EQ(StandIn::GetRecordedProcLaunches().Num(), bTampered ? 0 : 1);
		EXPECT_EQ(std::filesystem::exists(TessaronDir() / "Staging"), !bTampered);
	}
}
