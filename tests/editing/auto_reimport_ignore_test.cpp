// The auto-reimport ignores: what reaches the editor's manager, and when nothing does.
#include <gtest/gtest.h>

#include "AutoReimport/AutoReimportManager.h"
#include "CoreGlobals.h"
#include "Editor.h"
#include "Editor/UnrealEdEngine.h"
#include "StandIn/EditorEngine.h"
#include "TessaronScopedGuards.h"
#include "TessaronTestUtils.h"
#include "UnrealEdGlobals.h"

#include <filesystem>

using namespace TessaronTest;
using namespace Tessaron::Diagnostics;

namespace
{
	// Builds the expected path from the current directory. The normalising works on the text
	// alone, so the files need not exist.
	std::string Absolute(const std::string& Relative)
	{
		return (std::filesystem::current_path() / Relative).lexically_normal().generic_string();
	}

	// Flattens each record to "Kind file", or "Kind file -> destination" when a destination is
	// set, so a whole sequence can be compared at once, order included.
	std::vector<std::string> Recorded(const UAutoReimportManager& Manager)
	{
		std::vector<std::string> Lines;
		for (const StandIn::FIgnoredFileChange& Change : Manager.GetIgnoredChangesForStandIn())
		{
			std::string Line = Utf8(Change.Kind) + " " + Utf8(Change.Filename);
			if (!Change.DestinationFilename.IsEmpty())
			{
				Line += " -> " + Utf8(Change.DestinationFilename);
			}
			Lines.push_back(Line);
		}
		return Lines;
	}

	// Mixes relative, absolute and dotted paths: "Import/to/../b.png" must arrive as
	// "Import/b.png" under the current directory.
	void CallAllFour()
	{
		IgnoreAutoReimportNew(TEXT("Import/new.png"));
		IgnoreAutoReimportModification(TEXT("Import/changed.fbx"));
		IgnoreAutoReimportDeleted(TEXT("/tmp/dravik-editing/deleted.wav"));
		IgnoreAutoReimportMoved(TEXT("Import/from/a.png"), TEXT("Import/to/../b.png"));
	}

	class AutoReimportIgnore : public testing::Test
	{
	protected:
		void SetUp() override
		{
			StandIn::StartEditorEngine();
			ASSERT_NE(GUnrealEd, nullptr);
			ASSERT_EQ(static_cast<UEditorEngine*>(GUnrealEd), GEditor);
			Manager = GUnrealEd->AutoReimportManager;
			ASSERT_NE(Manager, nullptr);
			Manager->ResetIgnoredChangesForStandIn();
			GIsEditor = true;
		}

		void TearDown() override
		{
			// The flag is global and one test clears it, so it is put back here for the tests that
			// follow.
			GIsEditor = true;
			StandIn::StopEditorEngine();
		}

		UAutoReimportManager* Manager = nullptr;
	};
}

TEST_F(AutoReimportIgnore, EachKindReachesTheManagerWithAbsolutePaths)
{
	CallAllFour();
	const std::vector<std::string> Expected = {
		"New " + Absolute("Import/new.png"),
		"Modification " + Absolute("Import/changed.fbx"),
		"Deleted /tmp/dravik-editing/deleted.wav",
		"Moved " + Absolute("Import/from/a.png") + " -> " + Absolute("Import/b.png"),
	};
	EXPECT_EQ(Recorded(*Manager), Expected);
}

TEST_F(AutoReimportIgnore, MovedPassesSourceBeforeDestination)
{
	IgnoreAutoReimportMoved(TEXT("/tmp/dravik-editing/source.png"), TEXT("/tmp/dravik-editing/destination.png"));
	ASSERT_EQ(Manager->GetIgnoredChangesForStandIn().Num(), 1);
	const StandIn::FIgnoredFileChange& Change = Manager->GetIgnoredChangesForStandIn()[0];
	EXPECT_EQ(Utf8(Change.Kind), "Moved");
	EXPECT_EQ(Utf8(Change.Filename), "/tmp/dravik-editing/source.png");
	EXPECT_EQ(Utf8(Change.DestinationFilename), "/tmp/dravik-editing/destination.png");
}

TEST_F(AutoReimportIgnore, NothingOutsideTheEditor)
{
	// Engine and manager are both still there, so the flag alone must hold the calls back.
	GIsEditor = false;
	CallAllFour();
	EXPECT_TRUE(Recorded(*Manager).empty());
}

TEST_F(AutoReimportIgnore, NothingWithoutAManager)
{
	// Detached only for the four calls and put back at once, so TearDown meets the engine as SetUp
	// left it. The record is read through the fixture's own pointer.
	GUnrealEd->AutoReimportManager = nullptr;
	CallAllFour();
	GUnrealEd->AutoReimportManager = Manager;
	EXPECT_TRUE(Recorded(*Manager).empty());
}

TEST_F(AutoReimportIgnore, NothingWithoutAnEditorEngine)
{
	// GIsEditor stays true here, so the missing engine is the only reason for nothing to be
	// recorded.
	StandIn::StopEditorEngine();
	ASSERT_EQ(GEditor, nullptr);
	CallAllFour();
	EXPECT_TRUE(Recorded(*Manager).empty());
}
