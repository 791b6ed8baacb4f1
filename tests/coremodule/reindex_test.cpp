// dravik_reindex against an index subsystem that has every reflected function the tool looks for.
#include "CoreModuleFixture.h"
#include "Editor.h"
#include "EditorSubsystem.h"
#include "FakeIndexModule.h"
#include "StandIn/EditorEngine.h"
#include "StandIn/Reflection.h"

using namespace CoreModuleTest;

// Registered under the class path the tool looks up: /Script/TessaronIndex.TessaronIndexSubsystem.
class UTessaronIndexSubsystem : public UEditorSubsystem
{
	GENERATED_BODY()

public:
	bool CanDoIncrementalIndex() { return bCanIncremental; }
	bool StartIncrementalIndex() { return Record(TEXT("StartIncrementalIndex")); }
	bool StartFullIndex() { return Record(TEXT("StartFullIndex")); }
	bool ResumeFullIndex() { return Record(TEXT("ResumeFullIndex")); }

	bool bCanIncremental = false;
	bool bStartResult = true;
	TArray<FString> Calls;

private:
	bool Record(const TCHAR* Name)
	{
		Calls.Add(Name);
		return bStartResult;
	}
};

STANDIN_BEGIN_CLASS(UTessaronIndexSubsystem, UEditorSubsystem, "/Script/TessaronIndex")
	STANDIN_FUNCTION(CanDoIncrementalIndex, FUNC_BlueprintCallable);
	STANDIN_FUNCTION(StartIncrementalIndex, FUNC_BlueprintCallable);
	STANDIN_FUNCTION(StartFullIndex, FUNC_BlueprintCallable);
	STANDIN_FUNCTION(ResumeFullIndex, FUNC_BlueprintCallable);
STANDIN_END_CLASS()

namespace
{
	FTessaronActionResult Reindex(const char* ParamsJson)
	{
		return FTessaronToolRegistry::Get().ExecuteAction(TEXT("dravik"), TEXT("reindex"), Json(ParamsJson));
	}

	class FScopedEditorEngine
	{
	public:
		FScopedEditorEngine() { StandIn::StartEditorEngine(); }
		~FScopedEditorEngine() { StandIn::StopEditorEngine(); }
	};
}

TEST_F(FCoreModuleTest, ReindexReachesTheIndexSubsystemByReflection)
{
	FCommandLine::Set(TEXT("-NoDravikMcp"));
	ASSERT_NE(LoadCore(), nullptr);

	// No index module: a success that says so, before anything else is looked at.
	const FTessaronActionResult NotLoaded = Reindex("{\"force\":true}");
	ASSERT_TRUE(NotLoaded.bSuccess);
	EXPECT_EQ(Text(NotLoaded.Result), "{\"status\":\"module_not_loaded\",\"message\":\"TessaronIndex module is not loaded.\"}");

	FScopedIndexModule IndexModule;
	const FTessaronActionResult NoEditor = Reindex("{}");
	EXPECT_FALSE(NoEditor.bSuccess);
	EXPECT_EQ(NoEditor.ErrorCode, -32603);
	EXPECT_EQ(Utf8(NoEditor.ErrorMessage), "GEditor not available");

	FScopedEditorEngine Editor;
	const FTessaronActionResult NoInstance = Reindex("{}");
	ASSERT_TRUE(NoInstance.bSuccess);
	EXPECT_EQ(Text(NoInstance.Result), "{\"status\":\"subsystem_unavailable\",\"message\":\"TessaronIndexSubsystem instance not available.\"}");

	UTessaronIndexSubsystem* Index = NewObject<UTessaronIndexSubsystem>();
	StandIn::AddEditorSubsystem(Index);

	struct FCase
	{
		const char* Label;
		const char* ParamsJson;
		bool bCanIncremental;
		bool bStartResult;
		const TCHAR* ExpectedCall;
		std::string ExpectedResult;
	};
	const std::vector<FCase> Cases = {
		{ "force wins over resume", "{\"force\":true}", true, true, TEXT("StartFullIndex"),
			"{\"status\":\"reindex_started\",\"message\":\"Full re-index triggered successfully.\"}" },
		{ "incremental when the index allows it", "{}", true, true, TEXT("StartIncrementalIndex"),
			"{\"status\":\"reindex_started\",\"message\":\"Incremental index triggered successfully.\"}" },
		{ "otherwise a resumable full run", "{\"force\":false}", false, true, TEXT("ResumeFullIndex"),
			"{\"status\":\"reindex_started\",\"message\":\"Full index (resuming if interrupted) triggered successfully.\"}" },
		{ "a run that does not start", "{}", true, false, TEXT("StartIncrementalIndex"),
			"{\"status\":\"reindex_not_started\",\"message\":\"Incremental index did not start — indexing is already running, or the index database is not open. Check dravik_status and the Dravik log.\"}" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Label);
		Index->bCanIncremental = Case.bCanIncremental;
		Index->bStartResult = Case.bStartResult;
		Index->Calls.Reset();
		const FTessaronActionResult Result = Reindex(Case.ParamsJson);
		ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
		EXPECT_EQ(Text(Result.Result), Case.ExpectedResult);
		ASSERT_EQ(Index->Calls.Num(), 1);
		EXPECT_EQ(Utf8(Index->Calls[0]), Utf8(Case.ExpectedCall));
	}
}
