// Stand-in for the engine's Misc/OutputDeviceNull.h: an output device that drops everything.
#pragma once

#include "Misc/OutputDevice.h"

class FOutputDeviceNull : public FOutputDevice
{
public:
	void Serialize(const TCHAR* V, ELogVerbosity::Type Verbosity, const FName& Category) override {}
	using FOutputDevice::Serialize;
};
