// Stand-in for the engine's Misc/OutputDeviceError.h: GError, the device whose lines are fatal.
#pragma once

#include "CoreTypes.h"
#include "Misc/OutputDevice.h"

class FOutputDeviceError : public FOutputDevice
{
public:
	virtual void HandleError() = 0;
};
