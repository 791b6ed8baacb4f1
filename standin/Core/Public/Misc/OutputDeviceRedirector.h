// Stand-in for the engine's Misc/OutputDeviceRedirector.h: GLog, which hands every log line to its devices.
#pragma once

#include "CoreTypes.h"
#include "Misc/OutputDevice.h"

#include <memory>

// Lines written to it (and every UE_LOG line that passes its category) reach the attached devices, the
// stand-in's stderr echo and live StandIn::FLogCapture objects. Devices may be added and removed from any thread.
class FOutputDeviceRedirector : public FOutputDevice
{
public:
	FOutputDeviceRedirector();
	~FOutputDeviceRedirector() override;

	static FOutputDeviceRedirector* Get();

	void AddOutputDevice(FOutputDevice* OutputDevice);
	void RemoveOutputDevice(FOutputDevice* OutputDevice);
	bool IsRedirectingTo(FOutputDevice* OutputDevice);

	void Serialize(const TCHAR* Data, ELogVerbosity::Type Verbosity, const FName& Category) override;
	void Serialize(const TCHAR* Data, ELogVerbosity::Type Verbosity, const FName& Category, const double Time) override;
	void Flush() override;
	void FlushThreadedLogs() {}
	bool CanBeUsedOnAnyThread() const override { return true; }
	bool CanBeUsedOnMultipleThreads() const override { return true; }

	// Passes a line to the attached devices only (the logging core does the rest).
	void SerializeToDevices(const TCHAR* Data, ELogVerbosity::Type Verbosity, const FName& Category, double Time);

private:
	struct FImpl;
	std::unique_ptr<FImpl> Impl;
};
