// Registration of the update and telemetry editor subsystems (Source/TessaronCore/Public/TessaronUpdateSubsystem.h,
// TessaronTelemetrySubsystem.h). Every editor engine the stand-in starts makes one of each, as the engine does for
// the editor-subsystem classes of a loaded module.
#include "TessaronTelemetrySubsystem.h"
#include "TessaronUpdateSubsystem.h"

#include "StandIn/EditorEngine.h"
#include "StandIn/Reflection.h"

STANDIN_BEGIN_CLASS(UTessaronUpdateSubsystem, UEditorSubsystem, "/Script/TessaronCore")
	// A class without reflected members of its own.
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UTessaronTelemetrySubsystem, UEditorSubsystem, "/Script/TessaronCore")
	// A class without reflected members of its own.
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

namespace
{
	const bool GTessaronUpdateSubsystemsRegistered = (StandIn::RegisterEditorSubsystemClass(&UTessaronUpdateSubsystem::StaticClass),
		StandIn::RegisterEditorSubsystemClass(&UTessaronTelemetrySubsystem::StaticClass), true);
}
