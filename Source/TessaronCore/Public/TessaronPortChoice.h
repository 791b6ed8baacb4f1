#pragma once

#include "CoreMinimal.h"
#include "Templates/Function.h"

namespace TessaronPortChoice
{
	// The first port of BasePort .. BasePort + max(ScanRange, 1) - 1 that IsPortOccupied reports free;
	// BasePort (with a warning) when all are taken, so the server's own bind retries decide.
	TESSARONCORE_API int32 ChooseServerPort(int32 BasePort, int32 ScanRange, TFunctionRef<bool(int32)> IsPortOccupied);
}
