// render_sequence and links: the project's folders are the user's to lay out, so a Saved/ or a folder below it linked
// to another disk is followed, by the output folder a client names and by the folders of each frame, while a link at
// a frame's own file name is never written through and a folder on the way that leads nowhere stops the render.
#include "RenderTestFixture.h"

#include "StandIn/Project.h"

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

		static std::vector<std::string> Names(const std::filesystem::path& Folder)
		{
			std::vector<std::string> Found;
			std::error_code Error;
			for (const auto& Entry : std::filesystem::directory_iterator(Folder, Error))
			{
				Found.push_back(Entry.path().filename().string());
			}
			std::sort(Found.begin(), Found.end());
			return Found;
		}

		// render_sequence into an output folder named as the client names it.
		FTessaronActionResult RenderInto(const std::string& Folder, const std::string& Extra) const
		{
			const std::string Params = "{\"sequence_path\":\"/Game/Cinematics/LS_Shot\",\"output_directory\":\"" + Folder +
				"\",\"resolution_x\":32,\"resolution_y\":18," + Extra + "}";
			return FTessaronSequencerActions::HandleRenderSequence(SequencerTest::Json(Params.c_str()));
		}
	};
}

// The user's Saved/ may live on another disk, linked into the project: the render writes its frames where the link
// leads, every frame's check passing, and the link stays a link.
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

// Saved/MovieRenders linked to a larger disk: a render into Saved/MovieRenders/In reaches it, whether the client
// names the folder as the editor spells the project or, with the project opened through a link, by its real folder
// (what an agent's shell reports), or by a link outside the project that its shell went through. Without links the
// same render lands in the project.
TEST_F(RenderLinks, ARenderIntoAFolderBelowALinkedMovieRendersReachesTheLargerDisk)
{
	const std::filesystem::path Big = Temp.Path("Big");
	struct FLayout
	{
		const char* Name;
		TFunction<void()> Apply;
		TFunction<std::string()> Spelling; // the project folder as the client names it
		std::filesystem::path Landed;       // where the frames of Saved/MovieRenders/<Folder> are on disk
	};
	const FLayout Layouts[] = {
		{"no link", [] {}, [this] { return Temp.Path("Proj"); }, Temp.Path("Proj/Saved/MovieRenders")},
		{"Saved/MovieRenders on a larger disk",
			[this, &Big] {
				std::filesystem::create_directories(Big);
				std::filesystem::rename(Temp.Path("Proj/Saved/MovieRenders"), Big / "MovieRenders");
				std::filesystem::create_directory_symlink(Big / "MovieRenders", Temp.Path("Proj/Saved/MovieRenders"));
			},
			[this] { return Temp.Path("Proj"); }, Big / "MovieRenders"},
		{"the project opened through a link, named by its real folder",
			[this] {
				std::filesystem::create_directory_symlink(Temp.Path("Proj"), Temp.Path("Opened"));
				StandIn::SetProjectFile(Temp.File("Opened/Proj.uproject"));
			},
			[this] { return std::filesystem::canonical(Temp.Path("Proj")).string(); }, Big / "MovieRenders"},
		{"the editor opened on the real folder, named through a link outside that leads to the folder holding it",
			[this] {
				StandIn::SetProjectFile(WorldTest::F((std::filesystem::canonical(Temp.Path("Proj")) / "Proj.uproject").string()));
				std::filesystem::create_directories(Temp.Path("Links"));
				std::filesystem::create_directory_symlink(Temp.Path(""), Temp.Path("Links/WorkLink"));
			},
			[this] { return Temp.Path("Links/WorkLink/Proj"); }, Big / "MovieRenders"},
	};
	int32 Row = 0;
	for (const FLayout& Layout : Layouts)
	{
		SCOPED_TRACE(Layout.Name);
		Layout.Apply();
		const std::string Folder = "In" + std::to_string(++Row);
		const FTessaronActionResult Result = RenderInto(Layout.Spelling() + "/Saved/MovieRenders/" + Folder, R"("start_frame":0,"end_frame":2)");
		ASSERT_TRUE(Result.bSuccess) << Message(Result);
		EXPECT_EQ(Utf8(Result.Result->GetStringField(TEXT("output_directory"))), Layout.Spelling() + "/Saved/MovieRenders/" + Folder);
		const FTessaronAsyncJob Job = PumpUntilDone(JobIdOf(Result));
		EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
		EXPECT_EQ(Names(Layout.Landed / Folder), (std::vector<std::string>{"LS_Shot.0000.png", "LS_Shot.0001.png"}));
	}
	EXPECT_TRUE(std::filesystem::is_symlink(Temp.Path("Proj/Saved/MovieRenders")));
}

// An output folder that is itself a link is refused, and the refusal names a folder that works for frames: one below
// the link (the folders on the way may be links), or the folder the link leads to when it is inside Saved/, or
// another name when the link leads to no folder. A render into the folder it names lands where it should.
TEST_F(RenderLinks, AnOutputFolderThatIsALinkIsRefusedNamingAFolderThatWorks)
{
	const std::string Saved = Temp.Path("Proj/Saved");
	const std::string Renders = Saved + "/MovieRenders";
	std::filesystem::create_directories(Temp.Path("Big/Shots"));
	std::filesystem::create_directories(Renders + "/Take2");
	std::filesystem::create_directory_symlink(Temp.Path("Big/Shots"), Renders + "/Shots");
	std::filesystem::create_directory_symlink(Renders + "/Take2", Renders + "/Latest");
	OsTest::WriteBytes(Temp.Path("Elsewhere.txt"), "the user's own");
	std::filesystem::create_symlink(Temp.Path("Elsewhere.txt"), Renders + "/Notes");
	const std::string Refusal = "' names the symbolic link '";
	const std::string Rule = "'; a path a client names may lead through folders the user linked, but never through a link at its own name: ";
	struct FCase
	{
		const char* Name;
		std::string Folder;
		std::string Error;          // empty: rendered
		std::filesystem::path Landed; // where its first frame is
	};
	const FCase Cases[] = {
		{"a link leading out of the project", "Shots",
			"output_directory refused: output path 'Saved/MovieRenders/Shots" + Refusal + Renders + "/Shots" + Rule + "name a folder inside '" + Saved +
				"' that is no link: a folder below this one will do, such as '" + Renders + "/Shots/Out', since the folders on the way may be links"},
		{"a link to a folder inside Saved/", "Latest",
			"output_directory refused: output path 'Saved/MovieRenders/Latest" + Refusal + Renders + "/Latest" + Rule + "name a folder inside '" + Saved +
				"' that is no link: a folder below this one will do, such as '" + Renders + "/Latest/Out', since the folders on the way may be "
				"links, or the folder it leads to, '" + Renders + "/Take2'"},
		{"a link to a file", "Notes",
			"output_directory refused: output path 'Saved/MovieRenders/Notes" + Refusal + Renders + "/Notes" + Rule + "name a folder inside '" + Saved +
				"' that is no link (another name beside it will do)"},
		// Each advice followed.
		{"a folder below the link", "Shots/Out", "", Temp.Path("Big/Shots/Out/LS_Shot.0000.png")},
		{"the folder the link leads to", Renders + "/Take2", "", Renders + "/Take2/LS_Shot.0000.png"},
		{"another name", "Notes2", "", Renders + "/Notes2/LS_Shot.0000.png"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FTessaronActionResult Result = RenderInto(Case.Folder, R"("start_frame":0,"end_frame":1)");
		if (!Case.Error.empty())
		{
			EXPECT_FALSE(Result.bSuccess);
			EXPECT_EQ(Message(Result), Case.Error);
			continue;
		}
		ASSERT_TRUE(Result.bSuccess) << Message(Result);
		const FTessaronAsyncJob Job = PumpUntilDone(JobIdOf(Result));
		EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
		EXPECT_TRUE(std::filesystem::is_regular_file(Case.Landed)) << Case.Landed;
	}
	EXPECT_EQ(OsTest::ReadBytes(Temp.Path("Elsewhere.txt")), "the user's own");
	EXPECT_TRUE(std::filesystem::is_symlink(Renders + "/Notes"));
}

// Folders a file name format names are on the way to the frames: one the user linked elsewhere is followed. One that
// leads nowhere stops the render at the first frame, naming it and what to do; a plain sub-folder renders as ever.
TEST_F(RenderLinks, FileNameFormatFoldersFollowTheUsersLinks)
{
	const std::filesystem::path Out = Temp.Path("Proj/Saved/MovieRenders/Out");
	const std::filesystem::path Elsewhere = Temp.Path("Elsewhere");
	std::filesystem::create_directories(Out);
	std::filesystem::create_directories(Elsewhere / "shots");
	std::filesystem::create_directories(Elsewhere / "seq");
	std::filesystem::create_directory_symlink(Elsewhere / "shots", Out / "shots");
	std::filesystem::create_directory_symlink(Elsewhere / "seq", Out / "LS_Shot");
	std::filesystem::create_directory_symlink(Temp.Path("Gone"), Out / "gone");
	struct FCase
	{
		const char* Format;
		std::filesystem::path FirstFrame; // empty: the render stops
	};
	const FCase Cases[] = {
		{"takes/{frame_number}", Out / "takes" / "0000.png"},
		{"shots/{frame_number}", Elsewhere / "shots" / "0000.png"},
		{"shots/deeper/{sequence_name}.{frame_number}", Elsewhere / "shots" / "deeper" / "LS_Shot.0000.png"},
		{"{sequence_name}/{frame_number}", Elsewhere / "seq" / "0000.png"},
		{"gone/{frame_number}", {}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Format);
		const FTessaronActionResult Result = Render(std::string("\"end_frame\":1,\"file_name_format\":\"") + Case.Format + "\"");
		ASSERT_TRUE(Result.bSuccess) << Message(Result);
		const FTessaronAsyncJob Job = PumpUntilDone(JobIdOf(Result));
		if (!Case.FirstFrame.empty())
		{
			EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
			EXPECT_TRUE(std::filesystem::is_regular_file(Case.FirstFrame)) << Case.FirstFrame;
			continue;
		}
		EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
		const std::string Error = Utf8(Job.Error);
		EXPECT_EQ(Error.rfind("Render stopped: frame 0 cannot be written into '" + (Out / "gone").string() + "'", 0), 0u) << Error;
		EXPECT_NE(Error.find("'" + (Out / "gone").string() + "' is a symbolic link that leads to no folder (to nothing, or to a file); make it lead to a "
							 "folder, or remove it, and try again"),
			std::string::npos) << Error;
		EXPECT_FALSE(std::filesystem::exists(Temp.Path("Gone")));
	}
	EXPECT_TRUE(std::filesystem::is_symlink(Out / "shots"));
}

// Each frame's file is checked as it stands just before it is written, not only when the render starts: a folder of
// the render the user moves to another disk meanwhile (a link left in its place) is followed; one made a link to
// nothing, or replaced by a file, stops the render naming it, and nothing is written for that frame.
TEST_F(RenderLinks, EveryFrameFolderIsCheckedAsTheFrameIsWritten)
{
	struct FCase
	{
		const char* Name;
		const char* Format;
		// Done once the first frame is on disk.
		TFunction<void(const std::filesystem::path& Out, const std::filesystem::path& Elsewhere)> Change;
		const char* FirstFrame;
		const char* RefusedFolder; // null: the render goes on through the link
		const char* Why;
	};
	const FCase Cases[] = {
		{"the sequence's folder moved to another disk", "{sequence_name}/{frame_number}",
			[](const std::filesystem::path& Out, const std::filesystem::path& Elsewhere) {
				std::filesystem::rename(Out / "LS_Shot", Elsewhere / "LS_Shot");
				std::filesystem::create_directory_symlink(Elsewhere / "LS_Shot", Out / "LS_Shot");
			},
			"LS_Shot/0000.png", nullptr, nullptr},
		{"the output folder made a link to nothing", "{sequence_name}/{frame_number}",
			[](const std::filesystem::path& Out, const std::filesystem::path& Elsewhere) {
				std::filesystem::rename(Out, Out.parent_path() / "Out_moved");
				std::filesystem::create_directory_symlink(Elsewhere / "unmounted", Out);
			},
			"LS_Shot/0000.png", "Proj/Saved/MovieRenders/Out", "is a symbolic link that leads to no folder"},
		{"a folder named by the frame number is a file", "{frame_number}/{sequence_name}",
			[](const std::filesystem::path& Out, const std::filesystem::path&) { std::ofstream(Out / "0002") << "the user's own"; },
			"0000/LS_Shot.png", "Proj/Saved/MovieRenders/Out/0002", "is not a folder"},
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
		Case.Change(Out, Elsewhere);

		const FTessaronAsyncJob Job = PumpUntilDone(JobId);
		const std::string Error = Utf8(Job.Error);
		if (!Case.RefusedFolder)
		{
			EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Error;
			EXPECT_EQ(Names(Elsewhere / "LS_Shot").size(), 8u) << "every frame, the first one moved with its folder";
			continue;
		}
		EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
		EXPECT_EQ(Error.rfind("Render stopped: frame ", 0), 0u) << Error;
		EXPECT_NE(Error.find("'" + Temp.Path(Case.RefusedFolder) + "' " + Case.Why), std::string::npos) << Error;
		EXPECT_TRUE(Names(Elsewhere).empty()) << "nothing is written where the folder no longer leads";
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
