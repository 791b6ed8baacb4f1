// Registration of the update subsystem's stop-gap class (Source/TessaronCore/Private/Seams/TessaronUpdateSeam.h).
#include "Seams/TessaronUpdateSeam.h"

#include "StandIn/Reflection.h"

STANDIN_BEGIN_CLASS(UTessaronUpdateSubsystem, UEditorSubsystem, "/Script/TessaronCore")
	// A class without reflected members of its own.
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()
