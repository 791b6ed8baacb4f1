#include "Framework/Application/SlateApplication.h"

#include <atomic>

namespace
{
	std::atomic<bool> GSlateInitialized{true};
}

bool FSlateApplication::IsInitialized()
{
	return GSlateInitialized.load();
}

namespace StandIn
{
	void SetSlateApplicationInitialized(bool bInitialized)
	{
		GSlateInitialized.store(bInitialized);
	}
}
