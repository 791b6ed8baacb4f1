// Where new assets may be written: the project's own content roots only, never the engine's or an engine
// plug-in's, whatever is mounted.
#include <gtest/gtest.h>

#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "StandIn/Plugins.h"
#include "TessaronContentDestination.h"
#include "TessaronTestUtils.h"

using namespace TessaronTest;

namespace
{
	// Mounted roots as an editor would have them: an engine plug-in's, a project plug-in's, and one that
	// no plug-in owns.
	class ContentDestinationTest : public testing::Test
	{
	protected:
		void SetUp() override
		{
			for (const FMount& Mount : Mounts)
			{
				FPackageName::RegisterMountPoint(Mount.Root, Mount.Folder);
			}
			AddPlugin(TEXT("MeshPartition"), FPaths::Combine(FPaths::EngineDir(), TEXT("Plugins/MeshPartition")), EPluginLoadedFrom::Engine, true);
			AddPlugin(TEXT("ProjProps"), FPaths::Combine(FPaths::ProjectDir(), TEXT("Plugins/ProjProps")), EPluginLoadedFrom::Project, true);
			// Owned by the project and mounted, but declared without content. It differs from
			// ProjProps only in that flag, so its refusal below comes from the flag and not from
			// the location.
			AddPlugin(TEXT("ProjCode"), FPaths::Combine(FPaths::ProjectDir(), TEXT("Plugins/ProjCode")), EPluginLoadedFrom::Project, false);
		}

		// Both registries outlive the fixture, so everything SetUp added is taken out again.
		// Unmounting passes the same root and folder pairs that were registered.
		void TearDown() override
		{
			for (const FMount& Mount : Mounts)
			{
				FPackageName::UnRegisterMountPoint(Mount.Root, Mount.Folder);
			}
			for (const TCHAR* Name : { TEXT("MeshPartition"), TEXT("ProjProps"), TEXT("ProjCode") })
			{
				StandIn::RemovePlugin(Name);
			}
		}

		static void AddPlugin(const TCHAR* Name, const FString& BaseDir, EPluginLoadedFrom From, bool bContent)
		{
			StandIn::FPluginEntry Entry;
			Entry.Name = Name;
			Entry.BaseDir = BaseDir;
			Entry.LoadedFrom = From;
			// The type follows from the load origin: Engine gives an engine plug-in, anything else
			// a project one.
			Entry.Type = From == EPluginLoadedFrom::Engine ? EPluginType::Engine : EPluginType::Project;
			Entry.Descriptor.bCanContainContent = bContent;
			StandIn::AddPlugin(Entry);
		}

		struct FMount
		{
			FString Root;
			FString Folder;
		};
		// Built with the fixture object, before SetUp reads it. "/Loose/" has no matching
		// AddPlugin call, which makes it the mounted root without an owner.
		const TArray<FMount> Mounts = {
			{ TEXT("/MeshPartition/"), FPaths::Combine(FPaths::EngineDir(), TEXT("Plugins/MeshPartition/Content/")) },
			{ TEXT("/ProjProps/"), FPaths::Combine(FPaths::ProjectDir(), TEXT("Plugins/ProjProps/Content/")) },
			{ TEXT("/ProjCode/"), FPaths::Combine(FPaths::ProjectDir(), TEXT("Plugins/ProjCode/Content/")) },
			{ TEXT("/Loose/"), FPaths::Combine(FPaths::ProjectDir(), TEXT("Loose/")) },
		};
	};
}

TEST_F(ContentDestinationTest, OnlyTheProjectsOwnRootsTakeNewAssets)
{
	const char* const Advice = "; new assets go under /Game (the project's Content folder) or a project plug-in's content root";
	struct FCase
	{
		const char* Path;
		const char* Normalized; // null: refused
		std::string Error;
	};
	// An accepted path loses its object name but keeps the caller's casing:
	// "/game/Props/SM_Crate.SM_Crate" becomes "/game/Props/SM_Crate". Roots are matched without
	// case, so "/meshpartition" is refused just as "/MeshPartition" is, and the message repeats
	// the caller's spelling.
	const FCase Cases[] = {
		{ "/Game/Props", "/Game/Props", "" },
		{ "/game/Props/SM_Crate.SM_Crate", "/game/Props/SM_Crate", "" },
		{ "/ProjProps/Meshes", "/ProjProps/Meshes", "" },
		{ "/Engine/Props", nullptr, std::string("Invalid package path '/Engine/Props': /Engine is the engine's own content") + Advice },
		{ "/MeshPartition/Foo", nullptr, std::string("Invalid package path '/MeshPartition/Foo': /MeshPartition is not the project's own content") + Advice },
		{ "/meshpartition/Foo", nullptr, std::string("Invalid package path '/meshpartition/Foo': /meshpartition is not the project's own content") + Advice },
		{ "/ProjCode/Foo", nullptr, std::string("Invalid package path '/ProjCode/Foo': /ProjCode is not the project's own content") + Advice },
		{ "/Loose/Foo", nullptr, std::string("Invalid package path '/Loose/Foo': /Loose is not the project's own content") + Advice },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Path);
		// A marker value, so that a refusal which still wrote the output would show.
		FString Normalized = TEXT("untouched");
		const std::string Error = Utf8(Tessaron::ContentDestination::Validate(Str(Case.Path), Normalized));
		EXPECT_EQ(Error, Case.Error);
		EXPECT_EQ(Utf8(Normalized), Case.Normalized ? Case.Normalized : "untouched");
	}
}
