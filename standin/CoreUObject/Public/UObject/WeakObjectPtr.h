// Stand-in for the engine's UObject/WeakObjectPtr.h: see WeakObjectPtrTemplates.h.
#pragma once

#include "UObject/WeakObjectPtrTemplates.h"
