// The MovieRenderPipelineCore module: its classes register themselves.
#include "Modules/ModuleManager.h"

IMPLEMENT_MODULE(FDefaultModuleImpl, MovieRenderPipelineCore)
