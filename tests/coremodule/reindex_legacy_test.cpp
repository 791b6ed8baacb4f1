// dravik_reindex against an older index subsystem: no full-run functions, and a start function that
// reports nothing. Its own program, since the class path can be registered only once per process.
#include "CoreModuleTestUtils.h"
#include "Editor.h"
#include "EditorSubsystem.h"
#include "FakeIndexModule.h"
#include "StandIn/EditorEngine.h"
#include "StandIn/Reflection.h"
#include "TessaronCoreTools.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

using namespace CoreModuleTest;

class UTessaronIndexSubsystem : public UEditorSubsystem
{
	GENERATED_BODY()

public:
	bool CanDoIncrementalIndex() { return bCanIncremental; }
	void StartIncrementalIndex() { ++IncrementalRuns; }

	bool bCanIncremental = false;
	int32 IncrementalRuns = 0;
};

STANDIN_BEGIN_CLASS(UTessaronIndexSubsystem, UEditorSubsystem, "/Script/TessaronIndex")
	STANDIN_FUNCTION(CanDoIncrementalIndex, FUNC_BlueprintCallable);
	STANDIN_FUNCTION(StartIncrementalIndex, FUNC_BlueprintCallable);
STANDIN_END_CLASS()

TEST(ReindexLegacyIndex, MissingFunctionsAndStartsWithoutResult)
{
	FScopedIndexModule IndexModule;
	StandIn::StartEditorEngine();
	UTessaronIndexSubsystem* Index = NewObject<UTessaronIndexSubsystem>();
	StandIn::AddEditorSubsystem(Index);

	struct FCase
	{
		const char* ParamsJson;
		bool bCanIncremental;
		std::string Expected;
		int32 Runs;
	};
	const std::vector<FCase> Cases = {
		{ "{}", true, "{\"status\":\"reindex_started\",\"message\":\"Incremental index triggered (this TessaronIndex build does not report a start result).\"}", 1 },
		{ "{}", false, "{\"status\":\"function_not_found\",\"message\":\"Function StartFullIndex not found.\"}", 0 },
		{ "{\"force\":true}", true, "{\"status\":\"function_not_found\",\"message\":\"Function StartFullIndex not found.\"}", 0 },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.ParamsJson);
		Index->bCanIncremental = Case.bCanIncremental;
		Index->IncrementalRuns = 0;
		const FTessaronActionResult Result = TessaronCoreTools::HandleReindex(Json(Case.ParamsJson));
		ASSERT_TRUE(Result.bSuccess);
		EXPECT_EQ(Text(Result.Result), Case.Expected);
		EXPECT_EQ(Index->IncrementalRuns, Case.Runs);
	}
	StandIn::StopEditorEngine();
}
