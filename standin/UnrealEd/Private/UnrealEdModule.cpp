// The UnrealEd module: its classes register themselves; the module object marks the library as one the
// stand-in editor links in whole.
#include "Modules/ModuleManager.h"

IMPLEMENT_MODULE(FDefaultModuleImpl, UnrealEd)
