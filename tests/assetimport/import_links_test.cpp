// from_folder and from_zip in the layouts users give their projects: Saved/ kept on another disk and linked back,
// the project opened through a link with the agent naming its real folder, and the agent naming it through a link
// outside it. The refusal of a folder outside the project advises Saved/Imports/; following that advice works in
// each layout.
#include "HttpModule.h"
#include "ImportActions.h"
#include "ImportTestSupport.h"
#include "StandIn/MediaFiles.h"
#include "StandIn/Project.h"
#include "TessaronAssetImportActions.h"
#include "TessaronSettings.h"
#include "TessaronToolRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ImportTest;

class ImportLinksTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		StandIn::BecomeGameThread();
		FHttpModule::Get();
		UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
		Settings->bAssetImportEnabled = true;
		Settings->AssetImportContentRoot = TEXT("/Game/Imported");
		FTessaronAssetImportActions::Register(FTessaronToolRegistry::Get());
		StandInEditor::RegisterImportActions();
		Root = std::filesystem::temp_directory_path() / ("dravik_import_links_" + std::to_string(::getpid()));
		std::filesystem::remove_all(Root);
		Project = Root / "Proj";
		std::filesystem::create_directories(Project / "Content");
		WriteText(Project / "Proj.uproject", "{\"FileVersion\": 3}\n");
		StandIn::SetProjectFile(Str((Project / "Proj.uproject").string()));
		WriteText(Root / "Downloads" / "Rocks" / "T_Rock.png", Png());
	}

	void TearDown() override
	{
		StandIn::ResetProjectAndEngineDirs();
		std::filesystem::remove_all(Root);
	}

	static std::string Png()
	{
		TArray<uint8> Rgba;
		Rgba.Init(90, 2 * 2 * 4);
		const TArray<uint8> Encoded = StandIn::EncodePng(2, 2, Rgba);
		return std::string(reinterpret_cast<const char*>(Encoded.GetData()), Encoded.Num());
	}

	// The project's folder as the editor spells it.
	static std::string Opened()
	{
		FString Folder = FPaths::ConvertRelativePathToFull(FPaths::ProjectDir());
		Folder.RemoveFromEnd(TEXT("/"));
		return Utf8(Folder);
	}

	FTessaronActionResult FromFolder(const std::string& Folder) const
	{
		const TSharedPtr<FJsonObject> Params = MakeShared<FJsonObject>();
		Params->SetStringField(TEXT("folder_path"), Str(Folder));
		Params->SetBoolField(TEXT("dry_run"), true);
		return FTessaronToolRegistry::Get().ExecuteAction(TEXT("import"), TEXT("from_folder"), Params);
	}

	// The planned files of a dry run, or the refusal.
	static std::string Planned(const FTessaronActionResult& Reply)
	{
		if (!Reply.bSuccess)
		{
			return "refused: " + Utf8(Reply.ErrorMessage);
		}
		const FTessaronAsyncJob Job = WaitForJob(Reply.Result->GetStringField(TEXT("job_id")));
		if (Job.Status != ETessaronAsyncJobStatus::Completed)
		{
			return "failed: " + Utf8(Job.Error);
		}
		std::string Files;
		for (const TSharedPtr<FJsonValue>& File : Job.Result->GetArrayField(TEXT("planned_files")))
		{
			Files += std::filesystem::path(Utf8(File->AsObject()->GetStringField(TEXT("path")))).filename().string() + " ";
		}
		return Files;
	}

	std::filesystem::path Root;
	std::filesystem::path Project;
};

TEST_F(ImportLinksTest, AFolderCopiedWhereTheRefusalAdvisesIsImportedInEveryLayout)
{
	struct FLayout
	{
		const char* Name;
		TFunction<void()> Apply;
		// How the agent spells the project folder.
		TFunction<std::string()> Spelling;
	};
	const FLayout Layouts[] = {
		{"no link", [] {}, [] { return Opened(); }},
		{"Saved/ on another disk",
			[this] {
				std::filesystem::create_directories(Project / "Saved");
				std::filesystem::create_directories(Root / "disk");
				std::filesystem::rename(Project / "Saved", Root / "disk" / "Saved");
				std::filesystem::create_directory_symlink(Root / "disk" / "Saved", Project / "Saved");
			},
			[] { return Opened(); }},
		{"the project opened through a link, named by its real folder",
			[this] {
				std::filesystem::create_directory_symlink(Project, Root / "Opened");
				StandIn::SetProjectFile(Str((Root / "Opened" / "Proj.uproject").string()));
			},
			[this] { return std::filesystem::canonical(Project).string(); }},
		{"the editor opened on the real folder, the agent's shell in it through a link outside that leads to the folder holding it",
			[this] {
				StandIn::SetProjectFile(Str((std::filesystem::canonical(Project) / "Proj.uproject").string()));
				std::filesystem::create_directories(Root / "Links");
				std::filesystem::create_directory_symlink(Root, Root / "Links" / "WorkLink");
			},
			[this] { return (Root / "Links" / "WorkLink" / "Proj").string(); }},
	};
	int32 Copy = 0;
	for (const FLayout& Layout : Layouts)
	{
		SCOPED_TRACE(Layout.Name);
		Layout.Apply();
		const std::string Downloads = (Root / "Downloads" / "Rocks").string();
		const FTessaronActionResult Outside = FromFolder(Downloads);
		ASSERT_FALSE(Outside.bSuccess);
		const std::string Advised = Opened() + "/Saved/Imports/";
		EXPECT_EQ(Utf8(Outside.ErrorMessage),
			"folder_path must lie inside the project folder '" + Opened() + "': " + Downloads + ". Only files inside the project are imported (an "
			"absolute path there, or a path relative to it): copy the files into the project first, for example into '" + Advised + "', and pass that path.");

		// Done as the refusal says, through the editor's spelling, then named as the agent names the project.
		const std::string Folder = "Rocks" + std::to_string(++Copy);
		std::filesystem::create_directories(Advised + Folder);
		std::filesystem::copy(Downloads, Advised + Folder);
		EXPECT_EQ(Planned(FromFolder(Layout.Spelling() + "/Saved/Imports/" + Folder)), "T_Rock.png ");
		EXPECT_EQ(Planned(FromFolder("Saved/Imports/" + Folder)), "T_Rock.png ");
	}
	EXPECT_TRUE(std::filesystem::is_symlink(Project / "Saved"));
	EXPECT_TRUE(std::filesystem::is_regular_file(Root / "disk" / "Saved" / "Imports" / "Rocks3" / "T_Rock.png"));
	EXPECT_TRUE(std::filesystem::is_regular_file(Root / "disk" / "Saved" / "Imports" / "Rocks4" / "T_Rock.png"));
}

// Beside them what stays refused: a link at the folder's own name (naming it and what to do), and a path whose ".."
// leaves the project, even one that starts in the linked Saved/.
TEST_F(ImportLinksTest, ALinkAtTheFoldersOwnNameOrALeavingPathIsStillRefused)
{
	std::filesystem::create_directories(Root / "disk" / "Saved" / "Imports");
	std::filesystem::create_directory_symlink(Root / "disk" / "Saved", Project / "Saved");
	std::filesystem::create_directory_symlink(Root / "Downloads" / "Rocks", Project / "Saved" / "Imports" / "Linked");
	const std::string Link = Opened() + "/Saved/Imports/Linked";
	EXPECT_EQ(Planned(FromFolder("Saved/Imports/Linked")),
		"refused: folder_path 'Saved/Imports/Linked' names the symbolic link '" + Link + "'; a path a client names may lead through folders the user "
		"linked, but never through a link at its own name: name a file or folder inside '" + Opened() + "' that is no link (a copy of what the link "
		"leads to will do)");
	const std::string Leaving = Planned(FromFolder("Saved/../../Downloads/Rocks"));
	EXPECT_EQ(Leaving.rfind("refused: folder_path must lie inside the project folder '" + Opened() + "': Saved/../../Downloads/Rocks.", 0), 0u) << Leaving;
}
