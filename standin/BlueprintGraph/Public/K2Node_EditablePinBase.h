// Stand-in for the engine's K2Node_EditablePinBase.h (declared with the other node bases).
#pragma once

#include "K2Node.h"
