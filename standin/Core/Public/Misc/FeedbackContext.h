// Stand-in for the engine's Misc/FeedbackContext.h: the output device behind GWarn.
#pragma once

#include "CoreTypes.h"
#include "Misc/OutputDevice.h"

#ifndef CORE_API
#define CORE_API
#endif

// Warnings and errors of editor operations (text import, loading); the stand-in's GWarn hands every
// line to GLog.
class CORE_API FFeedbackContext : public FOutputDevice
{
public:
	void Serialize(const TCHAR* V, ELogVerbosity::Type Verbosity, const FName& Category) override;
	using FOutputDevice::Serialize;
};
