// Stand-in for the engine's Misc/StringOutputDevice.h: FStringOutputDevice, an output device that is its own text.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Misc/OutputDevice.h"

class FStringOutputDevice : public FString, public FOutputDevice
{
public:
	explicit FStringOutputDevice(const TCHAR* OutputDeviceName = TEXT(""))
		: FString(OutputDeviceName)
	{
		bAutoEmitLineTerminator = false;
	}

	void Serialize(const TCHAR* InData, ELogVerbosity::Type Verbosity, const FName& Category) override
	{
		FString::operator+=(InData);
		if (bAutoEmitLineTerminator)
		{
			FString::operator+=(LINE_TERMINATOR);
		}
	}
	using FOutputDevice::Serialize;

	FString& operator+=(const FString& Other) { return FString::operator+=(Other); }
	FString& operator+=(const TCHAR* Other) { return FString::operator+=(Other); }
};

// Counts the lines it receives as well.
class FStringOutputDeviceCountLines : public FStringOutputDevice
{
public:
	explicit FStringOutputDeviceCountLines(const TCHAR* OutputDeviceName = TEXT(""))
		: FStringOutputDevice(OutputDeviceName)
	{
	}

	void Serialize(const TCHAR* InData, ELogVerbosity::Type Verbosity, const FName& Category) override
	{
		FStringOutputDevice::Serialize(InData, Verbosity, Category);
		for (const TCHAR* Cursor = InData; Cursor && *Cursor; ++Cursor)
		{
			LineCount += *Cursor == TEXT('\n') ? 1 : 0;
		}
		LineCount += bAutoEmitLineTerminator ? 1 : 0;
	}
	using FOutputDevice::Serialize;

	int32 GetLineCount() const { return LineCount; }

private:
	int32 LineCount = 0;
};
