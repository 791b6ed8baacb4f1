#pragma once

#include "CoreMinimal.h"
#include "Templates/Function.h"

namespace TessaronPortChoice
{
	constexpr int32 DefaultServerPort = 9417;

	// ConfiguredPort when it lies in the range the settings window offers (1024 to 65535); otherwise
	// DefaultServerPort, with a warning naming the refused value. A hand-edited 0 or -1 would otherwise
	// start the scan at port 1.
	TESSARONCORE_API int32 UsableServerPort(int32 ConfiguredPort);

	// The last port of BasePort .. BasePort + max(ScanRange, 1) - 1, held at 65535: a base near the top
	// or a huge range from the settings file must not walk onto ports that do not exist.
	TESSARONCORE_API int32 LastPortOfRange(int32 BasePort, int32 ScanRange);

	// The first port of BasePort .. LastPortOfRange (ports 1 to 65535 only) that IsPortOccupied reports
	// free; BasePort (with a warning) when all are taken, so the server's own bind retries decide.
	TESSARONCORE_API int32 ChooseServerPort(int32 BasePort, int32 ScanRange, TFunctionRef<bool(int32)> IsPortOccupied);
}
