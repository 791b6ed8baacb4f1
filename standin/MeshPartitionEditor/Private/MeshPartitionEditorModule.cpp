// The mesh-partition editor module: nothing of it is modelled; it only exists so that code can ask
// whether it is loaded.
#include "Modules/ModuleManager.h"

IMPLEMENT_MODULE(FDefaultModuleImpl, MeshPartitionEditor)
