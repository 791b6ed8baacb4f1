// The Project Settings page of the settings: its layout, the "Check for Updates" button, what can be
// edited when, clamping, and the settings viewer's registration.
#include "ISettingsModule.h"
#include "TessaronUpdateSubsystem.h"
#include "StandIn/EditorEngine.h"
#include "StandIn/LogCapture.h"
#include "Modules/ModuleManager.h"
#include "PropertyEditorModule.h"
#include "SettingsTestUtils.h"
#include "StandIn/DetailsPanel.h"
#include "StandIn/SettingsViewer.h"
#include "Settings/TessaronSettingsCustomization.h"
#include "Widgets/Input/SButton.h"

#include <functional>
#include <map>
#include <vector>

using namespace SettingsTest;

namespace
{
	// Registers the custom layout around each test, so the panels built here have the same extra
	// row as the real page. The two static helpers turn rows into something a test can compare or
	// click.
	class SettingsPanel : public FSettingsTest
	{
	protected:
		void SetUp() override
		{
			FSettingsTest::SetUp();
			// What the core module's start-up does.
			FPropertyEditorModule& PropertyEditor = FModuleManager::LoadModuleChecked<FPropertyEditorModule>(TEXT("PropertyEditor"));
			// Registered under the class name without its U prefix. What is stored is a factory,
			// so each panel that is built gets a new customization object and not one shared
			// between panels.
			PropertyEditor.RegisterCustomClassLayout(UTessaronSettings::StaticClass()->GetFName(),
				FOnGetDetailCustomizationInstance::CreateStatic(&FTessaronSettingsCustomization::MakeInstance));
		}

		void TearDown() override
		{
			// Must name the same class as the registration in SetUp; otherwise the layout would
			// stay registered and leak into tests that run later in this process. GetModuleChecked
			// expects the module to be loaded already, which SetUp has done.
			FModuleManager::GetModuleChecked<FPropertyEditorModule>(TEXT("PropertyEditor")).UnregisterCustomClassLayout(TEXT("TessaronSettings"));
			// The base tear-down comes last, mirroring SetUp, where the base part runs first.
			FSettingsTest::TearDown();
		}

		// Reduces a category to a list of strings so that content and order can be checked at
		// once. A custom row has no property to name it, so it appears as its filter text in a
		// "<custom:...>" wrapper, which cannot be confused with a property name.
		static std::vector<std::string> RowNames(const StandIn::FDetailsPanelCategory& Category)
		{
			std::vector<std::string> Names;
			for (const StandIn::FDetailsPanelRow& Row : Category.Rows)
			{
				Names.push_back(Row.bCustom ? "<custom:" + U8(Row.FilterText.ToString()) + ">" : U8(Row.PropertyName.ToString()));
			}
			return Names;
		}

		// Gives null for a property row and for a custom row whose whole-row widget is not itself
		// a button, so callers assert on the result before using it.
		static TSharedPtr<SButton> ButtonOf(const StandIn::FDetailsPanelRow& Row)
		{
			if (!Row.CustomRow.IsValid())
			{
				return nullptr;
			}
			const TSharedRef<SWidget> Widget = Row.CustomRow->WholeRowWidget.Widget;
			// Compares the exact widget type, which makes the static cast valid. A button wrapped
			// in a box, or a class derived from SButton, would not match; if the layout starts
			// nesting the button, this helper has to search the children.
			return Widget->GetType() == FName(TEXT("SButton")) ? StaticCastSharedRef<SButton>(Widget).ToSharedPtr() : nullptr;
		}
	};
}

TEST_F(SettingsPanel, AutoUpdateShowsItsTwoPropertiesThenTheCheckButton)
{
	const TSharedRef<StandIn::FDetailsPanel> Panel = StandIn::FDetailsPanel::Build(Settings());
	const StandIn::FDetailsPanelCategory* AutoUpdate = Panel->FindCategory(TEXT("Auto-Update"));
	ASSERT_NE(AutoUpdate, nullptr);
	EXPECT_TRUE(AutoUpdate->bCustomized);
	// The order counts: the customization must leave the two properties in place and add its row
	// after them. The tests that take Rows[2] depend on that position.
	EXPECT_EQ(RowNames(*AutoUpdate), (std::vector<std::string>{"bAutoUpdateEnabled", "UpdateCheckIntervalHours", "<custom:Check for Updates>"}));

	const StandIn::FDetailsPanelRow& Row = AutoUpdate->Rows[2];
	EXPECT_FALSE(Row.bAdvanced);
	ASSERT_TRUE(Row.CustomRow.IsValid());
	EXPECT_TRUE(Row.CustomRow->HasWholeRowContent());
	// MinWidth is optional, and reading an unset one is an error, hence the ASSERT before
	// GetValue.
	ASSERT_TRUE(Row.CustomRow->WholeRowWidget.MinWidth.IsSet());
	EXPECT_FLOAT_EQ(Row.CustomRow->WholeRowWidget.MinWidth.GetValue(), 125.0f);
	const TSharedPtr<SButton> Button = ButtonOf(Row);
	ASSERT_TRUE(Button.IsValid());
	EXPECT_EQ(U8(Button->GetTextForStandIn().ToString()), "Check for Updates");
	EXPECT_EQ(U8(Button->GetToolTipTextForStandIn().ToString()), "Ask the release server now, ignoring the update interval.");
	// Namespace and key identify a localizable text. Checking them shows that the label is not a
	// plain string, and changing either would detach existing translations.
	EXPECT_EQ(U8(Button->GetTextForStandIn().GetNamespace()), "TessaronSettingsCustomization");
	EXPECT_EQ(U8(Button->GetToolTipTextForStandIn().GetKey()), "CheckForUpdatesTip");
}

TEST_F(SettingsPanel, TheButtonAsksForAnUpdateCheckEvenWithAutoUpdateOff)
{
	// Set before the panel is built, so a customization that hid or disabled the button when
	// automatic updates are off would be caught.
	Settings()->bAutoUpdateEnabled = false;
	const TSharedRef<StandIn::FDetailsPanel> Panel = StandIn::FDetailsPanel::Build(Settings());
	const StandIn::FDetailsPanelCategory* AutoUpdate = Panel->FindCategory(TEXT("Auto-Update"));
	ASSERT_NE(AutoUpdate, nullptr);
	ASSERT_EQ(AutoUpdate->Rows.Num(), 3);
	const TSharedPtr<SButton> Button = ButtonOf(AutoUpdate->Rows[2]);
	ASSERT_TRUE(Button.IsValid());
	ASSERT_TRUE(Button->HasClickHandlerForStandIn());

	// Without an editor there is no update subsystem: the click is handled and nothing is asked.
	StandIn::FLogCapture NoEditor;
	EXPECT_TRUE(Button->SimulateClick().IsEventHandled());
	EXPECT_EQ(NoEditor.Count(TEXT("update check")), 0);

	// With the editor's update subsystem each click reaches it (this build has no release server to ask,
	// so each user-initiated check logs that it was skipped).
	StandIn::StartEditorEngine();
	// Capturing starts only after the editor engine is up, so messages from its start-up cannot be
	// counted as clicks.
	StandIn::FLogCapture WithEditor;
	EXPECT_TRUE(Button->SimulateClick().IsEventHandled());
	EXPECT_TRUE(Button->SimulateClick().IsEventHandled()) << "clicking again works the same";
	// Counted before the engine stops, so nothing logged during shutdown can change the number.
	// Two clicks must give exactly two messages; a limit on how often checks may run would give
	// one.
	const int32 Checks = WithEditor.Count(TEXT("Update check skipped: this Dravik build was compiled without a release server."));
	StandIn::StopEditorEngine();
	EXPECT_EQ(Checks, 2);
	EXPECT_FALSE(Settings()->bAutoUpdateEnabled) << "clicking changes no setting";
}

TEST_F(SettingsPanel, SearchingForCheckForUpdatesShowsTheRow)
{
	const TSharedRef<StandIn::FDetailsPanel> Panel = StandIn::FDetailsPanel::Build(Settings());
	// The query is lower case while the label is not, so this also shows that case is ignored. A
	// custom row has no property name to match and is found through its filter text.
	const TArray<StandIn::FDetailsPanelRow> Found = Panel->Search(TEXT("check for updates"));
	ASSERT_EQ(Found.Num(), 1);
	EXPECT_TRUE(Found[0].bCustom);
	// Matches the DisplayName metadata. The words "Update Interval" do not stand next to each
	// other in the property name UpdateCheckIntervalHours.
	const TArray<StandIn::FDetailsPanelRow> Interval = Panel->Search(TEXT("Update Interval"));
	ASSERT_EQ(Interval.Num(), 1);
	EXPECT_EQ(U8(Interval[0].PropertyName.ToString()), "UpdateCheckIntervalHours");
}

// Derives the expected page from reflection and compares the real one with it, so adding an
// ordinary property needs no change here. The customization may differ from that only by its one
// extra row.
TEST_F(SettingsPanel, OtherCategoriesKeepTheDefaultLayoutAndOrder)
{
	const TSharedRef<StandIn::FDetailsPanel> Panel = StandIn::FDetailsPanel::Build(Settings());
	// The default layout: categories in the order their first property is declared, rows in declaration order.
	std::vector<std::string> ExpectedCategories;
	std::map<std::string, std::vector<std::string>> ExpectedRows;
	for (TFieldIterator<FProperty> It(UTessaronSettings::StaticClass()); It; ++It)
	{
		// Properties without CPF_Edit get no row. FalVideoModel is one of them, which the search
		// at the end of the test confirms.
		if (!It->HasAnyPropertyFlags(CPF_Edit))
		{
			continue;
		}
		const std::string Category = U8(It->GetMetaData(TEXT("Category")));
		// Uses find because operator[] would insert the category, and its first appearance could
		// then no longer be told from later ones. That first appearance sets the category's place
		// in the expected order.
		if (ExpectedRows.find(Category) == ExpectedRows.end())
		{
			ExpectedCategories.push_back(Category);
		}
		ExpectedRows[Category].push_back(U8(It->GetName()));
	}
	ExpectedRows["Auto-Update"].push_back("<custom:Check for Updates>");

	std::vector<std::string> Categories;
	for (const StandIn::FDetailsPanelCategory& Category : Panel->GetCategories())
	{
		Categories.push_back(U8(Category.Name));
		// A category the loop above did not expect gets an empty list from operator[], so it shows
		// up as a readable mismatch.
		EXPECT_EQ(RowNames(Category), ExpectedRows[U8(Category.Name)]) << U8(Category.Name);
		EXPECT_EQ(Category.bCustomized, Category.Name == TEXT("Auto-Update")) << U8(Category.Name);
	}
	// The loop only visits categories the panel has; this comparison also catches one that is
	// missing or out of order.
	EXPECT_EQ(Categories, ExpectedCategories);
	ASSERT_GE(Categories.size(), 3u);
	// The expectations above come from the class itself, so reordering its declarations would
	// change both sides alike. The literal names here fix the start of the page.
	EXPECT_EQ(Categories[0], "MCP Server");
	EXPECT_EQ(RowNames(*Panel->FindCategory(TEXT("MCP Server"))),
		(std::vector<std::string>{"bMcpServerEnabled", "ServerPort", "bAutoSelectPort", "PortScanRange", "bHideSkillsInstructionWhenInstalled",
			"bEnableOfflineNamespaces", "bAutoInstallMcpConfig", "bAutoInstallSkills"}));
	EXPECT_TRUE(Panel->Search(TEXT("Fal Video Model")).IsEmpty()) << "the legacy model is stored but not shown";
}

TEST_F(SettingsPanel, KeysAreMaskedAndAdvancedRowsMarked)
{
	// A recognizable value, so that any row showing even this part of it can be found by a text
	// search.
	Settings()->MeshyApiKey = TEXT("msy_do-not-show");
	Settings()->VRoidHubApplicationIdOverride = TEXT("public-client-id");
	const TSharedRef<StandIn::FDetailsPanel> Panel = StandIn::FDetailsPanel::Build(Settings());
	// Without this flag the test would pass if the key's row disappeared, because the checks
	// inside the loop would never run.
	bool bSawKey = false;
	for (const StandIn::FDetailsPanelCategory& Category : Panel->GetCategories())
	{
		for (const StandIn::FDetailsPanelRow& Row : Category.Rows)
		{
			// Looks at each row and not just the key's own, so a key shown through some other
			// property is caught as well.
			EXPECT_EQ(U8(Row.DisplayValue).find("do-not-show"), std::string::npos) << U8(Row.PropertyName.ToString());
			if (Row.PropertyName == FName(TEXT("MeshyApiKey")))
			{
				bSawKey = true;
				EXPECT_EQ(Row.DisplayValue, StandIn::MaskedValueText);
			}
			if (Row.PropertyName == FName(TEXT("VRoidHubApplicationIdOverride")))
			{
				// The counterpart to the masked key: an identifier that is not secret is shown as
				// typed. It also serves as the advanced row, with ServerPort as the ordinary one.
				EXPECT_EQ(U8(Row.DisplayValue), "public-client-id");
				EXPECT_TRUE(Row.bAdvanced);
			}
			if (Row.PropertyName == FName(TEXT("ServerPort")))
			{
				EXPECT_FALSE(Row.bAdvanced);
			}
		}
	}
	EXPECT_TRUE(bSawKey);
	// Depends on the key being the first property declared in its category; moving another one
	// above it breaks this line, not the masking.
	EXPECT_EQ(Panel->FindCategory(TEXT("Asset Generation|Meshy"))->Rows[0].DisplayValue, StandIn::MaskedValueText);
	EXPECT_EQ(U8(Panel->Search(TEXT("OpenAI API Key"))[0].DisplayValue), "") << "an empty key shows empty";
}

TEST_F(SettingsPanel, EditConditionsDecideWhatCanBeEditedNow)
{
	struct FCase
	{
		const char* Name;
		// Changes the one setting a case is about; everything else keeps its default. An empty
		// function therefore tests the defaults themselves, such as Python being enabled.
		std::function<void(UTessaronSettings&)> Setup;
		const char* Property;
		bool bEditable;
	};
	const std::vector<FCase> Cases = {
		{"toggles locked under Full", [](UTessaronSettings& S) { S.ActivePreset = ETessaronToolPreset::Full; }, "bExposeMesh", false},
		{"toggles locked under Gameplay", [](UTessaronSettings& S) { S.ActivePreset = ETessaronToolPreset::Gameplay; }, "bExposeBlender", false},
		{"toggles open under Custom", [](UTessaronSettings& S) { S.ActivePreset = ETessaronToolPreset::Custom; }, "bExposeMesh", true},
		{"the preset itself is always editable", [](UTessaronSettings& S) { S.ActivePreset = ETessaronToolPreset::Minimal; }, "ActivePreset", true},
		{"toolset invoke needs authoring", [](UTessaronSettings& S) { S.bEnableToolsetAuthoring = false; }, "bAllowToolsetInvoke", false},
		{"toolset authoring needs Python", [](UTessaronSettings& S) { S.bEnablePython = false; }, "bEnableToolsetAuthoring", false},
		{"toolset authoring with Python", [](UTessaronSettings& S) {}, "bEnableToolsetAuthoring", true},
		{"mesh options need the mesh module", [](UTessaronSettings& S) { S.bEnableMesh = false; }, "MeshHandleTimeoutSeconds", false},
		{"mesh town generation needs the mesh module", [](UTessaronSettings& S) { S.bEnableMesh = false; }, "bEnableProceduralTownGen", false},
		{"restart lock timeout needs the lock", [](UTessaronSettings& S) { S.bLockEditorRestarts = false; }, "EditorRestartLockTimeoutSeconds", false},
		{"compile lock timeout with the lock", [](UTessaronSettings& S) {}, "CompileLockTimeoutSeconds", true},
		{"generation vendor needs generation", [](UTessaronSettings& S) { S.bAssetGenEnabled = false; }, "AssetGenVendor", false},
		{"generation vendor with generation", [](UTessaronSettings& S) { S.bAssetGenEnabled = true; }, "AssetGenVendor", true},
		{"Hyper3D key needs Hyper3D", [](UTessaronSettings& S) { S.bBlenderEnableHyper3D = false; }, "BlenderHyper3DApiKey", false},
		{"Meshy key has no condition", [](UTessaronSettings& S) { S.bAssetGenEnabled = false; }, "MeshyApiKey", true},
		{"the legacy video model is not editable", [](UTessaronSettings& S) {}, "FalVideoModel", false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Starting afresh keeps cases independent. For example, one case turns bEnablePython off,
		// and the next expects toolset authoring to be editable with Python on; without the reload
		// it would inherit the change and fail.
		UTessaronSettings* S = Reload();
		Case.Setup(*S);
		EXPECT_EQ(StandIn::CanEditInPanel(S, FName(*F(Case.Property))), Case.bEditable);
	}

	// A locked toggle keeps its stored value, and it stays readable.
	UTessaronSettings* S = Reload();
	// After the reload the preset is Full again, so the toggle is locked. Code may still set it to
	// false directly, and the attempted edit to True must then leave that value alone.
	S->bExposeMesh = false;
	EXPECT_EQ(StandIn::EditPropertyInPanel(S, TEXT("bExposeMesh"), TEXT("True")), StandIn::EPanelEditResult::NotEditable);
	EXPECT_FALSE(S->bExposeMesh);
}

// Sends text through the panel's edit path and reads back what was stored. A number outside the
// limits is accepted and moved to the nearest limit, whereas text that is not a number is
// rejected.
TEST_F(SettingsPanel, NumbersAreClampedToThePanelLimits)
{
	struct FCase
	{
		const char* Property;
		const char* Entered;
		const char* Stored;
	};
	// Cases run in order on the same settings, and their effects remain. ServerPort goes 80 to
	// 1024, 70000 to 65535 and finally 9000, the value the check after the loop relies on, so a
	// further ServerPort case must come before that one. The large values stored unchanged belong
	// to properties without an upper limit.
	const std::vector<FCase> Cases = {
		{"ServerPort", "80", "1024"},
		{"ServerPort", "70000", "65535"},
		{"ServerPort", "9000", "9000"},
		{"PortScanRange", "0", "1"},
		{"PortScanRange", "999", "256"},
		{"UpdateCheckIntervalHours", "1", "24"},
		{"UpdateCheckIntervalHours", "100000", "100000"},
		{"EditorRestartLockTimeoutSeconds", "4000", "3600"},
		{"YieldTimeSeconds", "5", "1.000000"},
		{"YieldTimeSeconds", "-1", "0.000000"},
		{"MeshyTargetPolycount", "50", "100"},
		{"MaxPendingShaderJobs", "-5", "0"},
		{"MaxPendingShaderJobs", "99999", "99999"},
		{"BlenderWorkerIdleSeconds", "10", "30"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(std::string(Case.Property) + " <- " + Case.Entered);
		ASSERT_EQ(StandIn::EditPropertyInPanel(Settings(), FName(*F(Case.Property)), F(Case.Entered)), StandIn::EPanelEditResult::Changed);
		EXPECT_EQ(Exported(Settings(), Case.Property), Case.Stored);
	}
	EXPECT_EQ(StandIn::EditPropertyInPanel(Settings(), TEXT("ServerPort"), TEXT("many")), StandIn::EPanelEditResult::InvalidValue);
	EXPECT_EQ(Settings()->ServerPort, 9000) << "a rejected value changes nothing";
	// An unknown name has its own result, so a misspelled property in a case cannot pass for a
	// rejected value.
	EXPECT_EQ(StandIn::EditPropertyInPanel(Settings(), TEXT("NoSuchSetting"), TEXT("1")), StandIn::EPanelEditResult::UnknownProperty);
}

TEST_F(SettingsPanel, DropDownsOfferOnlyTheirOptions)
{
	EXPECT_EQ(StandIn::EditPropertyInPanel(Settings(), TEXT("BlenderHyper3DMode"), TEXT("FAL_AI")), StandIn::EPanelEditResult::Changed);
	EXPECT_EQ(U8(Settings()->BlenderHyper3DMode), "FAL_AI");
	// LOCAL_API is a valid choice for the Hunyuan3D mode but not for this one, so the rejection
	// shows that each property is checked against its own option function.
	EXPECT_EQ(StandIn::EditPropertyInPanel(Settings(), TEXT("BlenderHyper3DMode"), TEXT("LOCAL_API")), StandIn::EPanelEditResult::InvalidValue);
	EXPECT_EQ(StandIn::EditPropertyInPanel(Settings(), TEXT("BlenderHunyuan3DMode"), TEXT("OFFICIAL_API")), StandIn::EPanelEditResult::Changed);
	// Still the value from the first edit: neither the rejected entry nor the edit of the other
	// mode touched it.
	EXPECT_EQ(U8(Settings()->BlenderHyper3DMode), "FAL_AI");
	EXPECT_EQ(StandIn::EditPropertyInPanel(Settings(), TEXT("ActivePreset"), TEXT("Everything")), StandIn::EPanelEditResult::InvalidValue);
}

TEST_F(SettingsPanel, TheSettingsViewerListsThePageUnderPluginsDravik)
{
	ISettingsModule* Viewer = FModuleManager::LoadModulePtr<ISettingsModule>(TEXT("Settings"));
	ASSERT_NE(Viewer, nullptr);
	const TSharedPtr<ISettingsSection> Section = StandIn::FindSettingsSection(TEXT("Project"), TEXT("Plugins"), TEXT("TessaronSettings"));
	ASSERT_TRUE(Section.IsValid());
	EXPECT_EQ(U8(Section->GetDisplayName().ToString()), "Dravik");
	// The section edits the class default object, which is also what UTessaronSettings::Get
	// returns, so a change on the page is seen by code reading the settings without copying it
	// over.
	EXPECT_EQ(Section->GetSettingsObject().Get(), UTessaronSettings::StaticClass()->GetDefaultObject());

	// The viewer's Save writes the project's file, keys excluded.
	Settings()->ServerPort = 9700;
	// The key is given a value so that its absence from the file proves it was left out and not
	// merely empty.
	Settings()->FalApiKey = TEXT("fal-do-not-commit");
	ASSERT_TRUE(Section->Save());
	const std::string Written = ReadBytes(DefaultIni());
	// The port must be found first, because an empty or unwritten file would also contain no key.
	EXPECT_NE(Written.find("ServerPort=9700"), std::string::npos);
	EXPECT_EQ(Written.find("fal-do-not-commit"), std::string::npos);

	// The address comes from the settings object itself, so opening the page fails to match if
	// those names drift from the literals used for the lookup above.
	Viewer->ShowViewer(Settings()->GetContainerName(), Settings()->GetCategoryName(), Settings()->GetSectionName());
	const TArray<StandIn::FSettingsViewerCall> Calls = StandIn::GetSettingsViewerCalls();
	// Last needs at least one element, so an empty call list has to stop the test here.
	ASSERT_FALSE(Calls.IsEmpty());
	EXPECT_EQ(U8(Calls.Last().SectionName.ToString()), "TessaronSettings");
}
