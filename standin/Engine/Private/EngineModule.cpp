// The Engine module: its classes register themselves; the module object marks the library as one the
// stand-in editor links in whole (classes are found by name when levels load).
#include "Modules/ModuleManager.h"

IMPLEMENT_MODULE(FDefaultModuleImpl, Engine)
