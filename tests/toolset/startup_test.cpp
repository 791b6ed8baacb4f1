// Module start-up: the three namespace states, and the persisted-tool loader on the injected clock.
#include "toolset_test_fixture.h"

#include "StandIn/LogCapture.h"
#include "TessaronSettings.h"
#include "TessaronToolsetModule.h"
#include "UObject/UObjectGlobals.h"

namespace
{
	using namespace ToolsetTest;

	const char* const GaveUp = "Dravik \u2014 Toolset: Python never became available; persisted tools not loaded. Call toolset.reload once Python is up.";

	class FStartupTest : public FToolsetTest
	{
	protected:
		void SetUp() override
		{
			FToolsetTest::SetUp();
			FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("toolset"));
			Settings = GetMutableDefault<UTessaronSettings>();
			bAuthoring = Settings->bEnableToolsetAuthoring;
			bPython = Settings->bEnablePython;
			StandIn::UseVirtualClock();
			OsTest::WriteBytes(PersistedFile("word_total"), "@dravik_tool(name='word_total')\ndef t(params):\n    return 1\n");
		}

		void TearDown() override
		{
			if (bModuleStarted)
			{
				Module.ShutdownModule();
			}
			Settings->bEnableToolsetAuthoring = bAuthoring;
			Settings->bEnablePython = bPython;
			StandIn::PythonScript::ResetHooks();
			FModuleManager::Get().UnloadModule(TEXT("PythonScriptPlugin"));
			FModuleManager::Get().LoadModule(TEXT("PythonScriptPlugin"));
			FToolsetTest::TearDown();
		}

		void Start()
		{
			Module.StartupModule();
			bModuleStarted = true;
		}

		// One frame a second, as the loader's one-second delay expects.
		static void Frames(int32 Count)
		{
			for (int32 Index = 0; Index < Count; ++Index)
			{
				StandIn::AdvanceClock(1.0);
				StandIn::PumpGameThread();
			}
		}

		static bool Loaded() { return FTessaronToolRegistry::Get().HasAction(TEXT("toolset"), TEXT("word_total")); }

		// A Python plug-in that is not up yet: restarted with the hook.
		static void RestartPython(bool bInBuild, int32 InitialiseAfterTicks)
		{
			FModuleManager::Get().UnloadModule(TEXT("PythonScriptPlugin"));
			StandIn::PythonScript::SetPythonInBuild(bInBuild);
			StandIn::PythonScript::SetInitialiseAfterTicks(InitialiseAfterTicks);
			FModuleManager::Get().LoadModule(TEXT("PythonScriptPlugin"));
		}

		UTessaronSettings* Settings = nullptr;
		bool bAuthoring = true;
		bool bPython = true;
		bool bModuleStarted = false;
		FTessaronToolsetModule Module;
	};

	TEST_F(FStartupTest, NamespaceStates)
	{
		struct FStateCase
		{
			const char* Name;
			bool bAuthoring;
			bool bPython;
			const char* Disabled;
		};
		const FStateCase Cases[] = {
			{"authoring off", false, true, "toolset namespace disabled by user"},
			{"authoring off, Python off", false, false, "toolset namespace disabled by user"},
			{"Python off", true, false, "toolset authoring requires the Python module"},
			{"both on", true, true, nullptr},
		};
		for (const FStateCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			Settings->bEnableToolsetAuthoring = Case.bAuthoring;
			Settings->bEnablePython = Case.bPython;
			FTessaronToolsetModule Started;
			Started.StartupModule();
			const FTessaronActionResult Listed = FTessaronToolRegistry::Get().ExecuteAction(TEXT("toolset"), TEXT("list"), MakeShared<FJsonObject>());
			if (Case.Disabled)
			{
				EXPECT_EQ(FTessaronToolRegistry::Get().GetActions(TEXT("toolset")).Num(), 0);
				EXPECT_EQ(Listed.ErrorCode, -32601);
				EXPECT_NE(Utf8(Listed.ErrorMessage).find(Case.Disabled), std::string::npos) << Utf8(Listed.ErrorMessage);
				Frames(3);
				EXPECT_FALSE(Loaded()) << "no loader starts";
			}
			else
			{
				EXPECT_EQ(FTessaronToolRegistry::Get().GetActions(TEXT("toolset")).Num(), 5);
				EXPECT_TRUE(Listed.bSuccess);
			}
			Started.ShutdownModule();
			EXPECT_EQ(FTessaronToolRegistry::Get().GetActions(TEXT("toolset")).Num(), 0);
		}
	}

	TEST_F(FStartupTest, LoadsOnTheFirstTickWhenPythonIsUp)
	{
		StandIn::FLogCapture Log;
		Start();
		EXPECT_TRUE(Log.Contains(TEXT("Dravik \u2014 Toolset module loaded (5 management actions; deferring persisted-tool load)")));
		StandIn::AdvanceClock(0.5);
		StandIn::PumpGameThread();
		EXPECT_FALSE(Loaded()) << "not before the one-second delay";
		Frames(1);
		EXPECT_TRUE(Loaded());
		EXPECT_TRUE(Log.Contains(TEXT("Dravik \u2014 Toolset: loaded 1 persisted tool(s)")));
		// The ticker is gone: a tool unregistered now stays away.
		Call(TEXT("unregister"), "{\"name\": \"word_total\"}");
		Frames(3);
		EXPECT_FALSE(Loaded());
	}

	TEST_F(FStartupTest, WaitsForAnInterpreterThatStartsLate)
	{
		RestartPython(true, 4);
		Start();
		Frames(2);
		EXPECT_FALSE(Loaded());
		Frames(4);
		EXPECT_TRUE(Loaded()) << "loaded once the interpreter is up, not tried early and dropped";
	}

	TEST_F(FStartupTest, GivesUpAfter121Checks)
	{
		RestartPython(false, 0);
		StandIn::FLogCapture Log;
		Start();
		Frames(120);
		EXPECT_EQ(Log.Count(StandIn::FromUtf8(GaveUp)), 0) << "120 checks still wait";
		Frames(1);
		EXPECT_EQ(Log.Count(StandIn::FromUtf8(GaveUp)), 1);
		Frames(5);
		EXPECT_EQ(Log.Count(StandIn::FromUtf8(GaveUp)), 1);
		EXPECT_TRUE(FTessaronToolRegistry::Get().HasAction(TEXT("toolset"), TEXT("reload"))) << "the namespace stays registered";
		EXPECT_FALSE(Loaded());
	}
}

namespace
{
	using namespace ToolsetTest;

	TEST_F(FStartupTest, NoPersistedToolsLoadsQuietly)
	{
		std::filesystem::remove(PersistedFile("word_total"));
		StandIn::FLogCapture Log;
		Start();
		Frames(2);
		EXPECT_EQ(Log.Count(TEXT("persisted tool(s)")), 0);
		EXPECT_EQ(FTessaronToolRegistry::Get().GetActions(TEXT("toolset")).Num(), 5);
	}
}
