// The five bridge modules as the module manager loads them: each writes its one line for the settings
// switch, and the two with a namespace keep it disabled with the reason a client sees.
#include "Modules/ModuleManager.h"
#include "StandIn/LogCapture.h"
#include "TessaronSettings.h"
#include "TessaronTestUtils.h"
#include "TessaronToolRegistry.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

namespace
{
	using TessaronTest::Utf8;

	struct FBridgeRow
	{
		const TCHAR* Module;
		bool UTessaronSettings::*Switch;
		const TCHAR* Category;
		const char* OffLine;
		const char* OnLine;
		// Null for a bridge without a namespace.
		const TCHAR* Namespace;
		const char* Reason;
	};

	const FBridgeRow Bridges[] = {
		{TEXT("TessaronLogicDriver"), &UTessaronSettings::bEnableLogicDriver, TEXT("LogTessaronLogicDriver"),
			"TessaronLogicDriver: LogicDriver integration disabled in settings",
			"TessaronLogicDriver: Logic Driver Pro not found at compile time, bridge inactive", TEXT("logicdriver"),
			"logicdriver namespace disabled by user \u2014 enable in Project Settings \u2192 Plugins \u2192 Dravik \u2192 Modules \u2192 Enable Logic Driver Integration."},
		{TEXT("TessaronComboGraph"), &UTessaronSettings::bEnableComboGraph, TEXT("LogTessaronComboGraph"),
			"TessaronComboGraph: ComboGraph integration disabled in settings",
			"TessaronComboGraph: ComboGraph plugin not found at compile time, bridge inactive", TEXT("combograph"),
			"combograph namespace disabled by user \u2014 enable in Project Settings \u2192 Plugins \u2192 Dravik \u2192 Modules \u2192 Enable ComboGraph Integration."},
		{TEXT("TessaronGBABridge"), &UTessaronSettings::bEnableGAS, TEXT("LogTessaronGBABridge"), "TessaronGBABridge: GAS integration disabled in settings",
			"TessaronGBABridge: Blueprint Attributes not linked at compile time, bridge inactive", nullptr, nullptr},
		{TEXT("TessaronBABridge"), &UTessaronSettings::bEnableBlueprintAssist, TEXT("LogTessaronBABridge"),
			"TessaronBABridge: Blueprint Assist integration disabled in settings", "TessaronBABridge: Blueprint Assist not found at compile time, bridge inactive",
			nullptr, nullptr},
	};

	const char* const VrmLine = "TessaronVRM4UBridge: VRM4U not linked at compile time, bridge inactive";

	// The lines a module's category wrote.
	std::vector<std::string> LinesOf(const StandIn::FLogCapture& Capture, const TCHAR* Category)
	{
		std::vector<std::string> Lines;
		for (const StandIn::FLogCapture::FLine& Line : Capture.GetLines())
		{
			if (Line.Category.Equals(Category))
			{
				EXPECT_EQ(Line.Verbosity, ELogVerbosity::Log);
				Lines.push_back(Utf8(Line.Message));
			}
		}
		return Lines;
	}

	// What a call into the namespace answers: the disabled reason, or the registry's own refusal.
	std::string CallAnswer(const TCHAR* Namespace)
	{
		return Utf8(FTessaronToolRegistry::Get().ExecuteAction(Namespace, TEXT("list"), nullptr).ErrorMessage);
	}

	void LoadWithSwitch(const FBridgeRow& Row, bool bOn, StandIn::FLogCapture& Capture)
	{
		GetMutableDefault<UTessaronSettings>()->*Row.Switch = bOn;
		Capture.Clear();
		ASSERT_NE(FModuleManager::Get().LoadModule(Row.Module), nullptr) << Utf8(Row.Module);
	}

	// Switch on first (a disabled mark lasts until the editor exits, as in the engine), then off, then the
	// unload, for each module.
	TEST(GasBridges, EachSwitchGivesItsLineAndNamespaceState)
	{
		for (const FBridgeRow& Row : Bridges)
		{
			SCOPED_TRACE(Utf8(Row.Module));
			StandIn::FLogCapture Capture;
			const std::string UntouchedAnswer = Row.Namespace ? CallAnswer(Row.Namespace) : std::string();

			LoadWithSwitch(Row, true, Capture);
			EXPECT_EQ(LinesOf(Capture, Row.Category), std::vector<std::string>{Row.OnLine});
			if (Row.Namespace)
			{
				EXPECT_EQ(CallAnswer(Row.Namespace), UntouchedAnswer) << "switch on marks nothing";
				EXPECT_FALSE(Capture.Contains(TEXT("marked disabled")));
			}
			FModuleManager::Get().UnloadModule(Row.Module);

			LoadWithSwitch(Row, false, Capture);
			EXPECT_EQ(LinesOf(Capture, Row.Category), std::vector<std::string>{Row.OffLine});
			if (Row.Namespace)
			{
				EXPECT_EQ(CallAnswer(Row.Namespace), Row.Reason);
				// Unloading removes the namespace's actions but leaves its disabled mark.
				FModuleManager::Get().UnloadModule(Row.Module);
				EXPECT_EQ(CallAnswer(Row.Namespace), Row.Reason);
			}
			else
			{
				EXPECT_FALSE(Capture.Contains(TEXT("marked disabled"))) << "a bridge without a namespace touches none";
				FModuleManager::Get().UnloadModule(Row.Module);
			}
			GetMutableDefault<UTessaronSettings>()->*Row.Switch = true;
		}
	}

	TEST(GasBridges, Vrm4uWritesItsLineWhateverTheSettings)
	{
		UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
		for (const bool bSwitches : {true, false})
		{
			Settings->bEnableLogicDriver = Settings->bEnableComboGraph = Settings->bEnableGAS = Settings->bEnableBlueprintAssist = bSwitches;
			StandIn::FLogCapture Capture;
			ASSERT_NE(FModuleManager::Get().LoadModule(TEXT("TessaronVRM4UBridge")), nullptr);
			EXPECT_EQ(LinesOf(Capture, TEXT("LogTessaronVRM4UBridge")), std::vector<std::string>{VrmLine});
			FModuleManager::Get().UnloadModule(TEXT("TessaronVRM4UBridge"));
		}
	}
}
