// Image chains in the layouts users give their projects: an edit of an edit and a cut-out of a cut-out, fed the
// local_image_path the previous job returned, in a project without links, with Intermediate/ (where those images
// are staged) kept on another disk, and with the project opened through a link and named by its real folder.
#include "AssetGen/TessaronAssetGenFalActions.h"
#include "FakeFal.h"
#include "ImageTestSupport.h"
#include "TessaronJsonUtils.h"

#include <filesystem>

using namespace AssetGenTest;

namespace
{
	class LinkedInputs : public FImageFixture
	{
	protected:
		void SetUp() override
		{
			FImageFixture::SetUp();
			FTessaronAssetGenFalActions::Register(FTessaronToolRegistry::Get());
			WriteBytes(ProjectDir / "Art/photo.png", fake_meshy::MakePng(4, 4));
		}

		// One layout of the project, each on top of the one before.
		struct FLayout
		{
			const char* Name;
			TFunction<void(LinkedInputs&)> Apply;
		};

		// The rows every chain runs through; a path is named as an agent would name it in that layout.
		std::vector<FLayout> Layouts()
		{
			return {
				{"no link", [](LinkedInputs&) {}},
				{"Intermediate/ on another disk",
					[](LinkedInputs& Test) {
						const std::filesystem::path Disk = Test.Root / "disk" / "Intermediate";
						std::filesystem::create_directories(Test.ProjectDir / "Intermediate");
						std::filesystem::create_directories(Disk.parent_path());
						std::filesystem::rename(Test.ProjectDir / "Intermediate", Disk);
						std::filesystem::create_directory_symlink(Disk, Test.ProjectDir / "Intermediate");
					}},
				{"the project opened through a link, paths by its real folder",
					[](LinkedInputs& Test) {
						std::filesystem::create_directory_symlink(Test.ProjectDir, Test.Root / "Opened");
						StandIn::SetProjectFile(Path(Test.Root / "Opened" / "Proj.uproject"));
						Test.bRealSpelling = true;
					}},
			};
		}

		// Path as the agent names it: by the project's real folder once the project is opened through a link.
		FString AsNamed(const FString& Path) const
		{
			if (!bRealSpelling)
			{
				return Path;
			}
			const std::string Opened = (Root / "Opened").string();
			const std::string Text = Utf8(Path);
			EXPECT_EQ(Text.rfind(Opened + "/", 0), 0u) << Text;
			return Str(std::filesystem::canonical(ProjectDir).string() + Text.substr(Opened.size()));
		}

		FString Photo() const
		{
			return AsNamed(FPaths::ConvertRelativePathToFull(FPaths::ProjectDir()) / TEXT("Art/photo.png"));
		}

		// The request's JSON text: its string members, the local path among them, quoted as JSON quotes them.
		static FString Params(std::initializer_list<std::pair<const TCHAR*, FString>> Members)
		{
			const TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
			for (const auto& [Key, Value] : Members)
			{
				Object->SetStringField(Key, Value);
			}
			return FTessaronJsonUtils::Serialize(Object);
		}

		bool bRealSpelling = false;
	};
}

// edit_image's own schema: "for iterative editing, pass a previous edit's local_image_path".
TEST_F(LinkedInputs, AnEditOfAnEditTakesThePreviousEditsLocalImagePath)
{
	for (const FLayout& Layout : Layouts())
	{
		SCOPED_TRACE(Layout.Name);
		Layout.Apply(*this);
		const FTessaronAsyncJob First = Run(TEXT("edit_image"),
			Params({{TEXT("prompt"), TEXT("make it night")}, {TEXT("backend"), TEXT("fal")}, {TEXT("source_image"), Photo()}}));
		ASSERT_EQ(First.Status, ETessaronAsyncJobStatus::Completed) << Utf8(First.Error);
		const TArray<TSharedPtr<FJsonObject>> Edited = Items(First.Result);
		ASSERT_EQ(Edited.Num(), 1);
		const FString Previous = Edited[0]->GetStringField(TEXT("local_image_path"));
		ASSERT_TRUE(FPaths::IsUnderDirectory(Previous, FPaths::ProjectIntermediateDir())) << Utf8(Previous);

		const FTessaronAsyncJob Second = Run(TEXT("edit_image"),
			Params({{TEXT("prompt"), TEXT("and add stars")}, {TEXT("backend"), TEXT("fal")}, {TEXT("source_image"), AsNamed(Previous)}}));
		ASSERT_EQ(Second.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Second.Error);
		EXPECT_EQ(Second.Result->GetNumberField(TEXT("imported")), 1);
	}
	EXPECT_TRUE(std::filesystem::is_symlink(ProjectDir / "Intermediate"));
	EXPECT_EQ(Fake.RequestsMatching("POST /cdn/files/upload").size(), 6u) << "each edit uploaded its source once";
}

TEST_F(LinkedInputs, ACutoutOfACutoutTakesThePreviousCutoutsLocalImagePath)
{
	for (const FLayout& Layout : Layouts())
	{
		SCOPED_TRACE(Layout.Name);
		Layout.Apply(*this);
		const FTessaronAsyncJob First = Run(TEXT("remove_background"), Params({{TEXT("image"), Photo()}}));
		ASSERT_EQ(First.Status, ETessaronAsyncJobStatus::Completed) << Utf8(First.Error);
		const FString Cutout = First.Result->GetStringField(TEXT("local_image_path"));
		ASSERT_TRUE(FPaths::IsUnderDirectory(Cutout, FPaths::ProjectIntermediateDir())) << Utf8(Cutout);

		const FTessaronAsyncJob Second = Run(TEXT("remove_background"), Params({{TEXT("image"), AsNamed(Cutout)}}));
		ASSERT_EQ(Second.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Second.Error);
		EXPECT_TRUE(FPaths::FileExists(Second.Result->GetStringField(TEXT("local_image_path"))));
	}
	EXPECT_TRUE(std::filesystem::is_symlink(ProjectDir / "Intermediate"));
}

// Beside them the refusals that hold in every layout: a link planted at the image's own name, and a path whose ".."
// leaves the project, are refused before any job exists.
TEST_F(LinkedInputs, ALinkAtTheImagesOwnNameOrALeavingPathIsStillRefused)
{
	WriteBytes(Root / "elsewhere" / "secret.png", fake_meshy::MakePng(4, 4));
	std::filesystem::create_symlink(Root / "elsewhere" / "secret.png", ProjectDir / "Art" / "planted.png");
	for (const FLayout& Layout : Layouts())
	{
		SCOPED_TRACE(Layout.Name);
		Layout.Apply(*this);
		const FString Planted = AsNamed(FPaths::ConvertRelativePathToFull(FPaths::ProjectDir()) / TEXT("Art/planted.png"));
		const FTessaronActionResult Linked = Call(TEXT("edit_image"), Params({{TEXT("prompt"), TEXT("p")}, {TEXT("backend"), TEXT("fal")}, {TEXT("source_image"), Planted}}));
		EXPECT_FALSE(Linked.bSuccess);
		EXPECT_NE(Utf8(Linked.ErrorMessage).find("names the symbolic link '" + Utf8(FPaths::ConvertRelativePathToFull(FPaths::ProjectDir())) + "Art/planted.png'"),
			std::string::npos) << Utf8(Linked.ErrorMessage);
		const FTessaronActionResult Leaving = Call(TEXT("edit_image"), TEXT("{\"prompt\":\"p\",\"backend\":\"fal\",\"source_image\":\"Art/../../elsewhere/secret.png\"}"));
		EXPECT_FALSE(Leaving.bSuccess);
		EXPECT_NE(Utf8(Leaving.ErrorMessage).find("is not a file inside the project folder"), std::string::npos) << Utf8(Leaving.ErrorMessage);
	}
	EXPECT_TRUE(Fake.RequestsMatching("POST /cdn/files/upload").empty());
}
