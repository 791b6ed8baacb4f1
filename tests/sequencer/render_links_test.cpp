// render_sequence and links: a Saved/ the user linked elsewhere is followed, while a link below it, in a folder the
// file name format names, made while the render runs, or at a frame's own file name, is never written through.
#include "RenderTestFixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

using namespace RenderTest;
using SequencerTest::Utf8;

namespace
{
	class RenderLinks : public FRenderTest
	{
	protected:
		static std::string ReadFile(const std::string& Path)
		{
			std::ifstream In(Path, std::ios::binary);
			return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
		}
	};
}

// The user's Saved/ may live on another disk, linked into the project: the render writes its frames where the link
// leads, every frame's check passing, and the link stays a link. (Below Saved/ the output folder is the client's to
// name, and a link there is refused as before: render_request_test.cpp, OutputDirectoryMustResolveInsideSaved.)
TEST_F(RenderLinks, ARenderFollowsTheUsersLinkedSaved)
{
	const std::filesystem::path Disk = Temp.Path("Disk");
	std::filesystem::create_directories(Temp.Path("Proj/Saved"));
	std::filesystem::rename(Temp.Path("Proj/Saved"), Disk);
	std::filesystem::create_directory_symlink(Disk, Temp.Path("Proj/Saved"));
	const FTessaronActionResult Result = Render(R"("start_frame":0,"end_frame":3,"file_name_format":"{sequence_name}/{frame_number}")");
	ASSERT_TRUE(Result.bSuccess) << Message(Result);
	const FTessaronAsyncJob Job = PumpUntilDone(JobIdOf(Result));
	EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
	for (const char* Frame : {"0000.png", "0001.png", "0002.png"})
	{
		EXPECT_TRUE(std::filesystem::is_regular_file(Disk / "MovieRenders" / "Out" / "LS_Shot" / Frame)) << Frame;
	}
	EXPECT_TRUE(std::filesystem::is_symlink(Temp.Path("Proj/Saved")));
}

TEST_F(RenderLinks, FileNameFormatFoldersDoNotLeadOutThroughALink)
{
	std::filesystem::create_directories(Temp.Path("Proj/Saved/MovieRenders/Out"));
	std::filesystem::create_directories(Temp.Path("Elsewhere"));
	std::filesystem::create_directory_symlink(Temp.Path("Elsewhere"), Temp.Path("Proj/Saved/MovieRenders/Out/shots"));
	// The sequence's own folder as a link: its name is put in before the check.
	std::filesystem::create_directory_symlink(Temp.Path("Elsewhere"), Temp.Path("Proj/Saved/MovieRenders/Out/LS_Shot"));
	const char* Refused[] = {"shots/{frame_number}", "shots/deeper/{sequence_name}.{frame_number}", "shots\\\\{frame_number}",
		"{sequence_name}/{frame_number}", "{job_name}/deeper/{frame_number}"};
	for (const char* Format : Refused)
	{
		const FTessaronActionResult Result = Render(std::string("\"end_frame\":1,\"file_name_format\":\"") + Format + "\"");
		EXPECT_FALSE(Result.bSuccess) << Format;
		EXPECT_EQ(Result.ErrorCode, -32602) << Format;
		EXPECT_NE(Message(Result).find("symbolic link"), std::string::npos) << Format << ": " << Message(Result);
	}
	for (int32 Frame = 0; Frame < 20; ++Frame)
	{
		Pump();
	}
	EXPECT_TRUE(std::filesystem::is_empty(Temp.Path("Elsewhere")));

	// A plain sub-folder beside the link still renders.
	const FTessaronActionResult Plain = Render(R"("end_frame":1,"file_name_format":"takes/{frame_number}")");
	ASSERT_TRUE(Plain.bSuccess) << Message(Plain);
	EXPECT_EQ(PumpUntilDone(JobIdOf(Plain)).Status, ETessaronAsyncJobStatus::Completed);
	EXPECT_TRUE(std::filesystem::exists(OutFile("takes/0000.png")));
}

TEST_F(RenderLinks, EveryFrameFolderIsCheckedAsTheFrameIsWritten)
{
	struct FCase
	{
		const char* Name;
		const char* Format;
		// Done once the first frame is on disk: leads a folder of the render out of the project.
		TFunction<void(const std::filesystem::path& Out, const std::filesystem::path& Elsewhere)> Redirect;
		const char* FirstFrame;
		const char* RefusedFolder;
	};
	const FCase Cases[] = {
		{"the output folder swapped for a link", "{sequence_name}/{frame_number}",
			[](const std::filesystem::path& Out, const std::filesystem::path& Elsewhere) {
				std::filesystem::rename(Out, Out.parent_path() / "Out_moved");
				std::filesystem::create_directory_symlink(Elsewhere, Out);
			},
			"LS_Shot/0000.png", "Proj/Saved/MovieRenders/Out/LS_Shot"},
		{"the sequence's folder swapped for a link", "{sequence_name}/{frame_number}",
			[](const std::filesystem::path& Out, const std::filesystem::path& Elsewhere) {
				std::filesystem::rename(Out / "LS_Shot", Out / "LS_Shot_moved");
				std::filesystem::create_directory_symlink(Elsewhere, Out / "LS_Shot");
			},
			"LS_Shot/0000.png", "Proj/Saved/MovieRenders/Out/LS_Shot"},
		{"a folder named by the frame number is a link", "{frame_number}/{sequence_name}",
			[](const std::filesystem::path& Out, const std::filesystem::path& Elsewhere) {
				std::filesystem::create_directory_symlink(Elsewhere, Out / "0002");
			},
			"0000/LS_Shot.png", "Proj/Saved/MovieRenders/Out/0002"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const std::filesystem::path Out = Temp.Path("Proj/Saved/MovieRenders/Out");
		const std::filesystem::path Elsewhere = Temp.Path("Elsewhere");
		std::filesystem::remove_all(Out.parent_path());
		std::filesystem::remove_all(Elsewhere);
		std::filesystem::create_directories(Elsewhere);
		const FTessaronActionResult Result = Render(std::string(R"("start_frame":0,"end_frame":8,"file_name_format":")") + Case.Format + "\"");
		ASSERT_TRUE(Result.bSuccess) << Message(Result);
		const FString JobId = JobIdOf(Result);
		for (int32 Frame = 0; Frame < 200 && !std::filesystem::exists(OutFile(Case.FirstFrame)); ++Frame)
		{
			Pump();
		}
		ASSERT_TRUE(std::filesystem::exists(OutFile(Case.FirstFrame)));
		Case.Redirect(Out, Elsewhere);

		const FTessaronAsyncJob Job = PumpUntilDone(JobId);
		EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
		const std::string Error = Utf8(Job.Error);
		EXPECT_EQ(Error.rfind("Render stopped: the folder of frame ", 0), 0u) << Error;
		EXPECT_NE(Error.find("'" + Temp.Path(Case.RefusedFolder) + "'"), std::string::npos) << Error;
		EXPECT_NE(Error.find("symbolic link"), std::string::npos) << Error;
		EXPECT_TRUE(std::filesystem::is_empty(Elsewhere)) << "no frame lands outside the project";
		EXPECT_FALSE(IsRendering());
		EXPECT_TRUE(FTessaronRenderJobTracker::QueuesByJob.IsEmpty());
		EXPECT_EQ(GEditor->PlayWorld, nullptr);
	}
}

// The writer opens the frame's full name, extension included: a link there (to one of the user's files, or to
// a file not made yet) fails the render before anything is written through it, whatever the format.
TEST_F(RenderLinks, ALinkAtAFramesOwnFileNameIsNotWrittenThrough)
{
	struct FCase
	{
		const char* Name;
		const char* Format;
		const char* FrameFile;
		bool bTargetExists;
	};
	const FCase Cases[] = {
		{"png, a link to the user's file", "png", "LS_Shot.0001.png", true},
		{"png, a link to nothing", "png", "LS_Shot.0001.png", false},
		{"jpg, a link to the user's file", "jpg", "LS_Shot.0001.jpeg", true},
		{"bmp, a link to nothing", "bmp", "LS_Shot.0001.bmp", false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const std::filesystem::path Out = Temp.Path("Proj/Saved/MovieRenders/Out");
		const std::filesystem::path Elsewhere = Temp.Path("Elsewhere");
		std::filesystem::remove_all(Out);
		std::filesystem::remove_all(Elsewhere);
		std::filesystem::create_directories(Out);
		std::filesystem::create_directories(Elsewhere);
		if (Case.bTargetExists)
		{
			std::ofstream(Elsewhere / "mine.bin") << "the user's own file";
		}
		std::filesystem::create_symlink(Elsewhere / "mine.bin", Out / Case.FrameFile);

		const FTessaronActionResult Result = Render(std::string(R"("start_frame":0,"end_frame":3,"format":")") + Case.Format + "\"");
		ASSERT_TRUE(Result.bSuccess) << Message(Result);
		const FTessaronAsyncJob Job = PumpUntilDone(JobIdOf(Result));
		EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
		const std::string Error = Utf8(Job.Error);
		EXPECT_EQ(Error.rfind("Render stopped: the file of frame 1, '" + (Out / Case.FrameFile).string() + "', is a symbolic link", 0), 0u) << Error;
		EXPECT_NE(Error.find("remove it (what a link leads to stays as it is), or render into another folder, and try again"), std::string::npos) << Error;
		EXPECT_TRUE(std::filesystem::is_symlink(Out / Case.FrameFile));
		if (Case.bTargetExists)
		{
			EXPECT_EQ(ReadFile((Elsewhere / "mine.bin").string()), "the user's own file");
		}
		else
		{
			EXPECT_FALSE(std::filesystem::exists(Elsewhere / "mine.bin")) << "no file made where the link leads";
		}
		EXPECT_FALSE(IsRendering());
		EXPECT_EQ(GEditor->PlayWorld, nullptr);
	}
}
