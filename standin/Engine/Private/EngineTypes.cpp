// Registration of the path structs.
#include "Engine/EngineTypes.h"

#include "StandIn/Reflection.h"

STANDIN_BEGIN_STRUCT(FFilePath, "/Script/Engine")
	STANDIN_PROPERTY(FilePath, CPF_Edit | CPF_BlueprintVisible, "Category=FilePath");
STANDIN_END_STRUCT()

STANDIN_BEGIN_STRUCT(FDirectoryPath, "/Script/Engine")
	STANDIN_PROPERTY(Path, CPF_Edit | CPF_BlueprintVisible, "Category=Path");
STANDIN_END_STRUCT()
