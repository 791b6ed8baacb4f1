// Registration of the editor's loading and saving preferences (the auto-reimport part).
#include "Settings/EditorLoadingSavingSettings.h"

#include "StandIn/Reflection.h"

STANDIN_BEGIN_CLASS(UEditorLoadingSavingSettings, UObject, "/Script/UnrealEd")
	STANDIN_PROPERTY(bMonitorContentDirectories, CPF_Edit, "Category=AutoReimport");
	STANDIN_PROPERTY(bPromptBeforeAutoImporting, CPF_Edit, "Category=AutoReimport");
	STANDIN_PROPERTY(bAutoCreateAssets, CPF_Edit, "Category=AutoReimport");
	STANDIN_PROPERTY(bAutoDeleteAssets, CPF_Edit, "Category=AutoReimport");
	STANDIN_PROPERTY(bDetectChangesOnStartup, CPF_Edit, "Category=AutoReimport");
STANDIN_END_CLASS()
