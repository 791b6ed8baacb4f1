// dravik_reindex when the index module is loaded but offers no subsystem class.
#include "CoreModuleTestUtils.h"
#include "FakeIndexModule.h"
#include "StandIn/EditorEngine.h"
#include "TessaronCoreTools.h"

#include <gtest/gtest.h>

using namespace CoreModuleTest;

TEST(ReindexWithoutIndexClass, ReportsTheMissingClass)
{
	FScopedIndexModule IndexModule;
	StandIn::StartEditorEngine();
	const FTessaronActionResult Result = TessaronCoreTools::HandleReindex(Json("{\"force\":true}"));
	StandIn::StopEditorEngine();
	ASSERT_TRUE(Result.bSuccess);
	EXPECT_EQ(Text(Result.Result), "{\"status\":\"subsystem_unavailable\",\"message\":\"TessaronIndexSubsystem class not found.\"}");
}
