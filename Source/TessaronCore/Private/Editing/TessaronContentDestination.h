#pragma once

// The destination check is shared with the feature modules: it is declared in the module's public header
// of the same name (named by its path, since this file would otherwise find itself).
#include "../../Public/TessaronContentDestination.h"
