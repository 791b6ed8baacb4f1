#include "TessaronPortChoice.h"

#include "TessaronLog.h"

namespace TessaronPortChoice
{
	namespace
	{
		constexpr int64 LowestPort = 1;
		constexpr int64 HighestPort = 65535;
		constexpr int32 LowestSettingPort = 1024;
	}

	int32 UsableServerPort(int32 ConfiguredPort)
	{
		if (ConfiguredPort >= LowestSettingPort && ConfiguredPort <= HighestPort)
		{
			return ConfiguredPort;
		}
		UE_LOG(LogTessaron, Warning, TEXT("Dravik: ServerPort %d in the settings is not a port from %d to %d; using the default port %d instead."),
			ConfiguredPort, LowestSettingPort, static_cast<int32>(HighestPort), DefaultServerPort);
		return DefaultServerPort;
	}

	int32 LastPortOfRange(int32 BasePort, int32 ScanRange)
	{
		const int64 Count = ScanRange > 1 ? ScanRange : 1;
		return static_cast<int32>(FMath::Min<int64>(static_cast<int64>(BasePort) + Count - 1, HighestPort));
	}

	int32 ChooseServerPort(int32 BasePort, int32 ScanRange, TFunctionRef<bool(int32)> IsPortOccupied)
	{
		const int32 Last = LastPortOfRange(BasePort, ScanRange);
		for (int64 Candidate = FMath::Max<int64>(BasePort, LowestPort); Candidate <= Last; ++Candidate)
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
			BasePort, Last, BasePort);
		return BasePort;
	}
}
