// A project of its own under a folder with a blank (as the engine's default "Unreal Projects"), a running
// editor, the Dravik plug-in at the repository root and the Python plug-in on the real interpreter.
#pragma once

#include "os_test_helpers.h"
#include "TessaronTestUtils.h"

#include "CoreMinimal.h"
#include "Editor.h"
#include "IPythonScriptPlugin.h"
#include "Interfaces/IPluginManager.h"
#include "Misc/ConfigCacheIni.h"
#include "Modules/ModuleManager.h"
#include "StandIn/Clock.h"
#include "StandIn/EditorEngine.h"
#include "StandIn/GameThread.h"
#include "StandIn/Plugins.h"
#include "StandIn/Project.h"
#include "StandIn/PythonScript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace PythonTest
{
	using OsTest::F;
	using OsTest::U8;

	inline IPythonScriptPlugin& Python()
	{
		return FModuleManager::LoadModuleChecked<IPythonScriptPlugin>(TEXT("PythonScriptPlugin"));
	}

	// Runs one statement in the interpreter's main scope; its verdict.
	inline bool RunStatement(const char* Utf8Code)
	{
		FPythonCommandEx Command;
		Command.ExecutionMode = EPythonCommandExecutionMode::ExecuteStatement;
		Command.Command = F(Utf8Code);
		const bool bOk = Python().ExecPythonCommandEx(Command);
		EXPECT_TRUE(bOk) << U8(Command.CommandResult);
		return bOk;
	}

	// The interpreter outlives every test: forget the package and the sys.path entries of earlier projects.
	inline void ForgetPythonState()
	{
		RunStatement("import sys\n"
					 "for _m in [m for m in sys.modules if m == 'dravik_toolsets' or m.startswith('dravik_toolsets.')]:\n"
					 "    del sys.modules[_m]\n"
					 "sys.path[:] = [p for p in sys.path if 'dravik-os-test-' not in p and 'Content/Python' not in p]\n");
	}

	class FPythonTest : public testing::Test
	{
	protected:
		void SetUp() override
		{
			ProjectDir = Temp.Path("Unreal Projects/Demo Proj");
			std::filesystem::create_directories(ProjectDir + "/Content");
			OsTest::WriteBytes(ProjectDir + "/DemoProj.uproject", "{\"FileVersion\": 3}\n");
			StandIn::SetProjectFile(F(ProjectDir + "/DemoProj.uproject"));
			GConfig->Reset();
			StandIn::StartEditorEngine();
			StandIn::ResetPlugins();
			StandIn::AddPluginFromDescriptor(F(std::string(DRAVIK_SOURCE_DIR) + "/Dravik.uplugin"));
			StandIn::PythonScript::ResetHooks();
			FModuleManager::Get().LoadModule(TEXT("PythonScriptPlugin"));
			ASSERT_TRUE(Python().IsPythonInitialized());
			ForgetPythonState();
		}

		void TearDown() override
		{
			ForgetPythonState();
			FModuleManager::Get().UnloadModule(TEXT("PythonScriptPlugin"));
			StandIn::PythonScript::ResetHooks();
			StandIn::ResetPlugins();
			StandIn::StopEditorEngine();
			GConfig->Reset();
			StandIn::ResetProjectAndEngineDirs();
			StandIn::UseRealClock();
		}

		std::string ProjectFile(const std::string& Relative) const { return ProjectDir + "/" + Relative; }

		OsTest::FTempDir Temp;
		std::string ProjectDir;
	};
}
