#pragma once

#include "CoreMinimal.h"
#include "Templates/Function.h"

namespace TessaronPortChoice
{
	// The last port of BasePort .. BasePort + max(ScanRange, 1) - 1, held at 65535: a base near the top
	// or a huge range from the settings file must not walk onto ports that do not exist.
	TESSARONCORE_API int32 LastPortOfRange(int32 BasePort, int32 ScanRange);

	// The first port of BasePort .. LastPortOfRange (ports 1 to 65535 only) that IsPortOccupied reports
	// free; BasePort (with a warning) when all are taken, so the server's own bind retries decide.
	TESSARONCORE_API int32 ChooseServerPort(int32 BasePort, int32 ScanRange, TFunctionRef<bool(int32)> IsPortOccupied);
}
