// Generated and downloaded files written in the project's own folders: a folder the user linked elsewhere is
// followed, nothing is written through a link at a file's own name, and a work folder is emptied without entering the
// folders its links lead to.
#include "AssetGen/Providers/MeshyAssetGenProvider.h"
#include "AssetGen/Providers/OpenAiReplySplitter.h"
#include "AudioGen/ElevenLabsAudioGenProvider.h"
#include "FalHttp.h"
#include "AssetGen/TessaronAssetGenFiles.h"
#include "AssetImport/Providers/ImportProviderFiles.h"

#include "StandIn/Project.h"
#include "StandIn/StringInterop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <set>

namespace OwnedOutputTest
{
	namespace fs = std::filesystem;

	FString Str(const std::string& Text) { return StandIn::FromUtf8(Text); }

	std::string ReadAll(const fs::path& Path)
	{
		std::ifstream In(Path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
	}

	void WriteAll(const fs::path& Path, const std::string& Bytes)
	{
		fs::create_directories(Path.parent_path());
		std::ofstream(Path, std::ios::binary) << Bytes;
	}

	std::set<std::string> TreeOf(const fs::path& Dir)
	{
		std::set<std::string> Names;
		for (const auto& Entry : fs::recursive_directory_iterator(Dir))
		{
			Names.insert(fs::relative(Entry.path(), Dir).string() + (Entry.is_regular_file() ? "=" + ReadAll(Entry.path()) : std::string()));
		}
		return Names;
	}

	class OwnedOutput : public testing::Test
	{
	protected:
		void SetUp() override
		{
			char Template[] = "/tmp/owned-output-XXXXXX";
			Root = fs::path(mkdtemp(Template));
			Project = Root / "Proj";
			Outside = Root / "outside";
			WriteAll(Project / "Proj.uproject", "{}");
			WriteAll(Outside / "mine.png", "the user's own picture");
			StandIn::SetProjectFile(Str((Project / "Proj.uproject").string()));
		}

		void TearDown() override
		{
			StandIn::ResetProjectAndEngineDirs();
			std::error_code Error;
			fs::remove_all(Root, Error);
		}

		fs::path Root;
		fs::path Project;
		fs::path Outside;
	};

	const TArray<uint8> PngHead = {0x89, 'P', 'N', 'G'};


// A folder the user linked elsewhere is followed: the files land where it leads, and a name the user's own file
// holds there is taken as in use.
TEST_F(OwnedOutput, GeneratedFilesFollowALinkedFolder)
{
	fs::create_directories(Project / "Saved");
	fs::create_directory_symlink(Outside, Project / "Saved" / "Generated");

	EXPECT_TRUE(TessaronAssetGen::SaveBytesReplacing(PngHead, Str((Project / "Saved" / "Generated" / "image.png").string())));
	FString Written;
	ASSERT_TRUE(TessaronAssetGen::SaveBytesAsNewFile(PngHead, Str((Project / "Saved" / "Generated" / "mine.png").string()), Written));
	EXPECT_EQ(StandIn::ToUtf8(Written), (Project / "Saved" / "Generated" / "mine_1.png").string());
	EXPECT_EQ(TreeOf(Outside), (std::set<std::string>{"image.png=\x89PNG", "mine.png=the user's own picture", "mine_1.png=\x89PNG"}));
	EXPECT_TRUE(fs::is_symlink(Project / "Saved" / "Generated"));
}

// A link at the wanted name is taken as a name in use: the new file goes to the next free name beside it.
TEST_F(OwnedOutput, ALinkAtTheWantedNameIsSkippedNotWrittenThrough)
{
	fs::create_directories(Project / "Saved" / "Generated");
	fs::create_symlink(Outside / "mine.png", Project / "Saved" / "Generated" / "image.png");
	fs::create_symlink(Outside / "not-yet.png", Project / "Saved" / "Generated" / "image_1.png");
	FString Written;
	ASSERT_TRUE(TessaronAssetGen::SaveBytesAsNewFile(PngHead, Str((Project / "Saved" / "Generated" / "image.png").string()), Written));
	EXPECT_EQ(StandIn::ToUtf8(Written), (Project / "Saved" / "Generated" / "image_2.png").string());
	EXPECT_EQ(ReadAll(Project / "Saved" / "Generated" / "image_2.png"), "\x89PNG");
	EXPECT_EQ(ReadAll(Outside / "mine.png"), "the user's own picture");
	EXPECT_FALSE(fs::exists(Outside / "not-yet.png"));
}

// A job's clean-up of a file it wrote follows a linked folder on the way, and deletes only that file: never a link's
// target, nor the user's files beside it.
TEST_F(OwnedOutput, AJobsCleanUpDeletesOnlyItsOwnRegularFile)
{
	fs::create_directories(Project / "Saved");
	fs::create_directory_symlink(Outside, Project / "Saved" / "Generated");
	WriteAll(Outside / "job.png", "the job's");
	TessaronAssetGen::DeleteWrittenFile(Str((Project / "Saved" / "Generated" / "job.png").string()));
	EXPECT_FALSE(fs::exists(Outside / "job.png"));
	EXPECT_EQ(ReadAll(Outside / "mine.png"), "the user's own picture");

	fs::remove(Project / "Saved" / "Generated");
	fs::create_directories(Project / "Saved" / "Generated");
	fs::create_symlink(Outside / "mine.png", Project / "Saved" / "Generated" / "linked.png");
	WriteAll(Project / "Saved" / "Generated" / "own.png", "x");
	TessaronAssetGen::DeleteWrittenFile(Str((Project / "Saved" / "Generated" / "linked.png").string()));
	TessaronAssetGen::DeleteWrittenFile(Str((Project / "Saved" / "Generated" / "own.png").string()));
	EXPECT_EQ(ReadAll(Outside / "mine.png"), "the user's own picture");
	EXPECT_FALSE(fs::exists(Project / "Saved" / "Generated" / "own.png"));
}

TEST_F(OwnedOutput, AWorkFolderIsEmptiedWithoutEnteringItsLinks)
{
	const fs::path Work = Project / "Intermediate" / "TessaronAssetImport" / "polyhaven" / "asset";
	WriteAll(Work / "old.zip", "old");
	fs::create_directory_symlink(Outside, Work / "textures");
	const std::set<std::string> Before = TreeOf(Outside);
	FString Error;
	ASSERT_TRUE(TessaronImportProviderFiles::ResetWorkFolder(Str(Work.string()), Error)) << StandIn::ToUtf8(Error);
	EXPECT_TRUE(fs::is_directory(Work));
	EXPECT_TRUE(fs::is_empty(Work));
	EXPECT_EQ(TreeOf(Outside), Before) << "the folder a link inside led to was not emptied";
}

// The images of an OpenAI reply are decoded into the job's folder under Intermediate: a folder on the way that the
// user linked elsewhere is followed, a link at an image's own name is not written through.
TEST_F(OwnedOutput, AnImageReplyIsNotSplitThroughALink)
{
	const fs::path Reply = Project / "Saved" / "reply.json";
	// "iVBORw==" decodes to the four bytes of PngHead.
	const std::string ReplyText = "{\"data\":[{\"b64_json\":\"iVBORw==\"}]}";
	const fs::path Staging = Project / "Intermediate" / "TessaronAssetGen";
	struct FCase
	{
		const char* Name;
		std::function<void()> Plant;
		bool bSplits;
	};
	const FCase Cases[] = {
		{"no link", [] {}, true},
		{"linked Intermediate", [&] { fs::create_directories(Project); fs::create_directory_symlink(Outside, Project / "Intermediate"); }, true},
		{"linked staging folder", [&] { fs::create_directories(Staging.parent_path()); fs::create_directory_symlink(Outside, Staging); }, true},
		{"linked job folder", [&] { fs::create_directories(Staging / "openai"); fs::create_directory_symlink(Outside, Staging / "openai" / "job"); }, true},
		{"link at the image's name", [&] { fs::create_directories(Staging / "openai" / "job"); fs::create_symlink(Outside / "mine.png", Staging / "openai" / "job" / "b64_0.bin"); }, false},
		{"dangling link at the image's name", [&] { fs::create_directories(Staging / "openai" / "job"); fs::create_symlink(Outside / "new.png", Staging / "openai" / "job" / "b64_0.bin"); }, false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		std::error_code Ignored;
		fs::remove_all(Project / "Intermediate", Ignored);
		fs::remove_all(Outside, Ignored);
		WriteAll(Outside / "mine.png", "the user's own picture");
		WriteAll(Reply, ReplyText);
		Case.Plant();
		const std::set<std::string> Before = TreeOf(Outside);
		FOpenAiSplitReply Split;
		FString Error;
		const bool bSplit = OpenAiReplySplitter::Split(Str(Reply.string()), Str((Staging / "openai" / "job").string()), Split, Error);
		EXPECT_EQ(bSplit, Case.bSplits) << StandIn::ToUtf8(Error);
		EXPECT_EQ(ReadAll(Outside / "mine.png"), "the user's own picture");
		if (Case.bSplits)
		{
			ASSERT_EQ(Split.Files.Num(), 1);
			EXPECT_EQ(StandIn::ToUtf8(Split.Files[0]), (Staging / "openai" / "job" / "b64_0.bin").string());
			EXPECT_EQ(ReadAll(StandIn::ToUtf8(Split.Files[0])), "\x89PNG");
		}
		else
		{
			EXPECT_FALSE(Error.IsEmpty());
			EXPECT_EQ(TreeOf(Outside), Before);
		}
	}
}

// Each provider's job folder under Intermediate is made, with no link and through a folder the user linked elsewhere
// (where the link leads).
TEST_F(OwnedOutput, AJobFolderIsMadeThroughALinkedFolder)
{
	struct FCase
	{
		const char* Name;
		std::function<FString()> Make;
	};
	const FCase Cases[] = {
		{"fal", [] { return FalHttp::MakeStagingDir(TEXT("job1"), TEXT("fal")); }},
		{"meshy", [] { return FMeshyAssetGenProvider::MakeStagingDir(TEXT("job1")); }},
		{"elevenlabs", [] { return FElevenLabsAudioGenProvider::MakeStagingDir(TEXT("job1")); }},
	};
	const fs::path Staging = Project / "Intermediate" / "TessaronAssetGen";
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		std::error_code Ignored;
		fs::remove_all(Project / "Intermediate", Ignored);
		const fs::path Made = StandIn::ToUtf8(Case.Make());
		EXPECT_TRUE(fs::is_directory(fs::symlink_status(Made))) << Made;

		fs::remove_all(Project / "Intermediate", Ignored);
		fs::create_directories(Project / "Intermediate");
		fs::create_directory_symlink(Outside, Staging);
		const fs::path Linked = StandIn::ToUtf8(Case.Make());
		EXPECT_EQ(Linked, Made);
		EXPECT_TRUE(fs::is_directory(Made)) << "made where the link leads";
		EXPECT_TRUE(fs::is_symlink(Staging));
		EXPECT_EQ(ReadAll(Outside / "mine.png"), "the user's own picture");
		fs::remove(Staging);
	}
}
}
