// The toolset verbs registered on a project of their own, with an empty authored-tool store.
#pragma once

#include "python_test_fixture.h"

#include "Misc/ScopeLock.h"
#include "TessaronToolRegistry.h"
#include "TessaronToolsetActions.h"
#include "TessaronToolsetStore.h"

namespace ToolsetTest
{
	using PythonTest::F;
	using TessaronTest::Json;
	using TessaronTest::Text;
	using TessaronTest::Utf8;

	// The store is global, so a tool registered by one test would otherwise be there in the next.
	// This empties the store alone: the registry's actions and the Python package's own list stay
	// as they are.
	inline void ClearStore()
	{
		FScopeLock Guard(&GAuthoredToolsLock);
		GAuthoredTools.Reset();
	}

	// Registers the verbs directly, without starting the module, so no loader runs on the clock
	// and the namespace begins with the five verbs alone.
	class FToolsetTest : public PythonTest::FPythonTest
	{
	protected:
		void SetUp() override
		{
			PythonTest::FPythonTest::SetUp();
			ClearStore();
			// Clears whatever was registered before, so that the counts of actions in the tests
			// start from a known state.
			FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("toolset"));
			FTessaronToolsetActions::RegisterActions(FTessaronToolRegistry::Get());
		}

		void TearDown() override
		{
			FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("toolset"));
			ClearStore();
			PythonTest::FPythonTest::TearDown();
		}

		static FTessaronActionResult Call(const TCHAR* Action, const TSharedPtr<FJsonObject>& Params)
		{
			// A null object is replaced by an empty one, so the verb still receives parameters to
			// look into.
			return FTessaronToolRegistry::Get().ExecuteAction(TEXT("toolset"), Action, Params.IsValid() ? Params : MakeShared<FJsonObject>());
		}

		static FTessaronActionResult Call(const TCHAR* Action, const char* ParamsJson = "{}") { return Call(Action, Json(ParamsJson)); }

		// register with this code and extra JSON fields (",\"persist\": false" …).
		static FTessaronActionResult Register(const std::string& Code, const char* ExtraJson = "")
		{
			// The code is set as a field after parsing, so its quotes and line breaks need no JSON
			// escaping. ExtraJson has to begin with a comma, because it is pasted straight after
			// the empty "code" field.
			TSharedPtr<FJsonObject> Params = Json((std::string("{\"code\": \"\"") + ExtraJson + "}").c_str());
			Params->SetStringField(TEXT("code"), F(Code));
			return Call(TEXT("register"), Params);
		}

		// Code that declares one tool returning {"echo": params, "tag": Tag}.
		static std::string EchoTool(const std::string& Name, const std::string& Tag = "v1")
		{
			// The tag goes into both the description and the reply, so a test can tell which
			// version is live. Name is pasted between single quotes and must not contain one.
			return "@dravik_tool(name='" + Name + "', description='echo " + Tag + "', params={'text': {'type': 'string'}, 'n': {'type': 'integer'}})\n"
				   "def _tool(params):\n    return {'echo': params, 'tag': '" + Tag + "'}\n";
		}

		std::string PersistedFile(const std::string& Name) const { return ProjectFile("Content/Python/DravikToolsets/" + Name + ".py"); }
		std::string RunDir() const { return ProjectFile("Saved/Tessaron/Toolsets/run"); }

		// A null object or a missing field gives "<absent>", so a comparison fails with a readable
		// value instead of a crash, and an absent field differs from an empty one.
		static std::string Str(const TSharedPtr<FJsonObject>& Object, const TCHAR* Key)
		{
			FString Value;
			return Object.IsValid() && Object->TryGetStringField(Key, Value) ? Utf8(Value) : std::string("<absent>");
		}
	};
}
