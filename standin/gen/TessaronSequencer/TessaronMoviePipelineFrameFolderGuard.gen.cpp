// Reflection registration of TessaronMoviePipelineFrameFolderGuard.h (what the header tool would generate).
#include "TessaronMoviePipelineFrameFolderGuard.h"

#include "StandIn/Reflection.h"

STANDIN_BEGIN_CLASS(UTessaronMoviePipelineFrameFolderGuard, UMoviePipelineOutputBase, "/Script/TessaronSequencer")
	STANDIN_CLASS_FLAGS(CLASS_HideDropDown);
	STANDIN_TYPE_META("DisplayName=Dravik Frame Folder Guard", "IncludePath=TessaronMoviePipelineFrameFolderGuard.h", "IsBlueprintBase=false",
		"ModuleRelativePath=Private/TessaronMoviePipelineFrameFolderGuard.h");
	STANDIN_PROPERTY(OutputRoot, CPF_Transient, "ModuleRelativePath=Private/TessaronMoviePipelineFrameFolderGuard.h");
	STANDIN_PROPERTY(FileNameFormat, CPF_Transient, "ModuleRelativePath=Private/TessaronMoviePipelineFrameFolderGuard.h");
	STANDIN_PROPERTY(JobId, CPF_Transient, "ModuleRelativePath=Private/TessaronMoviePipelineFrameFolderGuard.h");
	STANDIN_PROPERTY(FileExtension, CPF_Transient, "ModuleRelativePath=Private/TessaronMoviePipelineFrameFolderGuard.h");
STANDIN_END_CLASS()
