// Reflection registration of TessaronMoviePipelineRenderOverrides.h (what the header tool would generate).
#include "TessaronMoviePipelineRenderOverrides.h"

#include "StandIn/Reflection.h"

STANDIN_BEGIN_CLASS(UTessaronMoviePipelineRenderOverrides, UMoviePipelineSetting, "/Script/TessaronSequencer")
	STANDIN_CLASS_FLAGS(CLASS_HideDropDown);
	STANDIN_TYPE_META("DisplayName=Dravik Render Overrides", "IncludePath=TessaronMoviePipelineRenderOverrides.h", "IsBlueprintBase=false",
		"ModuleRelativePath=Private/TessaronMoviePipelineRenderOverrides.h");
	STANDIN_PROPERTY(bOverrideShutterAngle, CPF_Edit, "Category=Dravik", "InlineEditConditionToggle",
		"ToolTip=Override the shutter angle (drives MRQ's temporal sub-sample spread + the motion blur pass).",
		"ModuleRelativePath=Private/TessaronMoviePipelineRenderOverrides.h");
	STANDIN_PROPERTY(ShutterAngle, CPF_Edit, "Category=Dravik", "ClampMin=0", "ClampMax=360", "EditCondition=bOverrideShutterAngle",
		"ToolTip=Shutter angle in degrees, [0, 360]. 0 = motion blur off, 180 = engine default.",
		"ModuleRelativePath=Private/TessaronMoviePipelineRenderOverrides.h");
	STANDIN_PROPERTY(bOverrideExposure, CPF_Edit, "Category=Dravik", "InlineEditConditionToggle",
		"ToolTip=Force manual exposure with the given exposure compensation.", "ModuleRelativePath=Private/TessaronMoviePipelineRenderOverrides.h");
	STANDIN_PROPERTY(ExposureBias, CPF_Edit, "Category=Dravik", "ClampMin=-15", "ClampMax=15", "EditCondition=bOverrideExposure",
		"ToolTip=Manual exposure compensation (EV stops), [-15, 15].", "ModuleRelativePath=Private/TessaronMoviePipelineRenderOverrides.h");
STANDIN_END_CLASS()
