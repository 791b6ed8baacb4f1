#include "TessaronPortChoice.h"

#include "TessaronLog.h"

namespace TessaronPortChoice
{
	int32 ChooseServerPort(int32 BasePort, int32 ScanRange, TFunctionRef<bool(int32)> IsPortOccupied)
	{
		const int32 Count = ScanRange > 1 ? ScanRange : 1;
		// Wide arithmetic: a large range must not wrap around past the top port.
		const int64 Last = static_cast<int64>(BasePort) + Count - 1;
		for (int64 Candidate = BasePort; Candidate <= Last; ++Candidate)
		{
			const int32 Port = static_cast<int32>(Candidate);
			if (!IsPortOccupied(Port))
			{
				if (Port != BasePort)
				{
					UE_LOG(LogTessaron, Log, TEXT("Base port %d occupied — auto-selected free port %d"), BasePort, Port);
				}
				return Port;
			}
		}
		UE_LOG(LogTessaron, Warning, TEXT("All ports %d..%d appear occupied — falling back to base %d (bind will retry)"),
			BasePort, static_cast<int32>(Last), BasePort);
		return BasePort;
	}
}
