// The logging core: category registry, verbosity names, output to stderr and to live captures.
#include "Logging/LogMacros.h"
#include "CoreGlobals.h"
#include "HAL/PlatformTime.h"
#include "Misc/OutputDeviceError.h"
#include "Misc/OutputDeviceRedirector.h"
#include "StandIn/LogCapture.h"
#include "StandIn/RuntimeText.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

using namespace StandIn::Private;

namespace
{
	// Never destroyed: categories and captures of other static objects may come and go during exit.
	struct FLogRegistry
	{
		std::mutex Mutex;
		std::vector<FLogCategoryBase*> Categories;
		std::vector<StandIn::FLogCapture*> Captures;
		std::atomic<bool> bToStderr{true};
	};

	FLogRegistry& Registry()
	{
		static FLogRegistry* Instance = new FLogRegistry();
		return *Instance;
	}

	// Serialises whole lines on stderr across threads.
	std::mutex& StderrMutex()
	{
		static std::mutex* Instance = new std::mutex();
		return *Instance;
	}

	// "Category: Verbosity: message", without the verbosity for Log, as the engine writes it.
	std::string FormatLine(const FString& Category, ELogVerbosity::Type Verbosity, const FString& Message)
	{
		std::string Line;
		if (!Category.IsEmpty())
		{
			Line = ToUtf8(Category);
			Line += ": ";
		}
		const ELogVerbosity::Type Level = ELogVerbosity::Type(Verbosity & ELogVerbosity::VerbosityMask);
		if (Level != ELogVerbosity::Log)
		{
			const TCHAR* LevelName = ToString(Level);
			Line += ToUtf8(LevelName, int32(std::char_traits<char16_t>::length(LevelName)));
			Line += ": ";
		}
		Line += ToUtf8(Message);
		Line += '\n';
		return Line;
	}

	void WriteStderr(const std::string& Line)
	{
		std::lock_guard<std::mutex> Lock(StderrMutex());
		std::fwrite(Line.data(), 1, Line.size(), stderr);
		std::fflush(stderr);
	}

	// One line that passed its filter: to stderr, to every capture, and to GLog's devices.
	void Dispatch(const FString& Category, ELogVerbosity::Type Verbosity, const FString& Message)
	{
		FLogRegistry& R = Registry();
		if (R.bToStderr.load(std::memory_order_relaxed) || (Verbosity & ELogVerbosity::VerbosityMask) == ELogVerbosity::Fatal)
		{
			WriteStderr(FormatLine(Category, Verbosity, Message));
		}
		{
			std::lock_guard<std::mutex> Lock(R.Mutex);
			for (StandIn::FLogCapture* Capture : R.Captures)
			{
				Capture->Record(Category, Verbosity, Message);
			}
		}
		FOutputDeviceRedirector::Get()->SerializeToDevices(*Message, Verbosity, Category.IsEmpty() ? FName() : FName(*Category), FPlatformTime::Seconds());
	}

	// GError: a line written to it is a fatal error.
	class FStandInOutputDeviceError final : public FOutputDeviceError
	{
	public:
		void Serialize(const TCHAR* Data, ELogVerbosity::Type Verbosity, const FName& Category) override
		{
			GIsCriticalError = true;
			Dispatch(Category.IsNone() ? FString() : Category.ToString(), ELogVerbosity::Fatal, FString(Data ? Data : TEXT("")));
			std::abort();
		}
		using FOutputDevice::Serialize;

		void HandleError() override {}
	};
}

struct FOutputDeviceRedirector::FImpl
{
	// Recursive: a device may itself log while it is being written to.
	std::recursive_mutex Mutex;
	std::vector<FOutputDevice*> Devices;
};

FOutputDeviceRedirector::FOutputDeviceRedirector()
	: Impl(std::make_unique<FImpl>())
{
}

FOutputDeviceRedirector::~FOutputDeviceRedirector() = default;

FOutputDeviceRedirector* FOutputDeviceRedirector::Get()
{
	// Never destroyed: logging may go on while static objects are torn down.
	static FOutputDeviceRedirector* Instance = new FOutputDeviceRedirector();
	return Instance;
}

void FOutputDeviceRedirector::AddOutputDevice(FOutputDevice* OutputDevice)
{
	if (OutputDevice == nullptr)
	{
		return;
	}
	std::lock_guard<std::recursive_mutex> Lock(Impl->Mutex);
	if (std::find(Impl->Devices.begin(), Impl->Devices.end(), OutputDevice) == Impl->Devices.end())
	{
		Impl->Devices.push_back(OutputDevice);
	}
}

void FOutputDeviceRedirector::RemoveOutputDevice(FOutputDevice* OutputDevice)
{
	std::lock_guard<std::recursive_mutex> Lock(Impl->Mutex);
	Impl->Devices.erase(std::remove(Impl->Devices.begin(), Impl->Devices.end(), OutputDevice), Impl->Devices.end());
}

bool FOutputDeviceRedirector::IsRedirectingTo(FOutputDevice* OutputDevice)
{
	std::lock_guard<std::recursive_mutex> Lock(Impl->Mutex);
	return std::find(Impl->Devices.begin(), Impl->Devices.end(), OutputDevice) != Impl->Devices.end();
}

void FOutputDeviceRedirector::Serialize(const TCHAR* Data, ELogVerbosity::Type Verbosity, const FName& Category)
{
	Serialize(Data, Verbosity, Category, FPlatformTime::Seconds());
}

void FOutputDeviceRedirector::Serialize(const TCHAR* Data, ELogVerbosity::Type Verbosity, const FName& Category, const double Time)
{
	// Colour changes and NoLogging carry no text.
	if ((Verbosity & ELogVerbosity::VerbosityMask) == ELogVerbosity::NoLogging)
	{
		return;
	}
	Dispatch(Category.IsNone() ? FString() : Category.ToString(), Verbosity, FString(Data ? Data : TEXT("")));
}

void FOutputDeviceRedirector::Flush()
{
	std::lock_guard<std::recursive_mutex> Lock(Impl->Mutex);
	for (FOutputDevice* Device : Impl->Devices)
	{
		Device->Flush();
	}
}

void FOutputDeviceRedirector::SerializeToDevices(const TCHAR* Data, ELogVerbosity::Type Verbosity, const FName& Category, double Time)
{
	std::lock_guard<std::recursive_mutex> Lock(Impl->Mutex);
	for (FOutputDevice* Device : Impl->Devices)
	{
		Device->Serialize(Data, Verbosity, Category, Time);
	}
}

FOutputDeviceRedirector* GLog = FOutputDeviceRedirector::Get();
FOutputDeviceError* GError = []() -> FOutputDeviceError*
{
	static FStandInOutputDeviceError* Instance = new FStandInOutputDeviceError();
	return Instance;
}();

const TCHAR* ToString(ELogVerbosity::Type Verbosity)
{
	switch (Verbosity & ELogVerbosity::VerbosityMask)
	{
	case ELogVerbosity::NoLogging: return TEXT("NoLogging");
	case ELogVerbosity::Fatal: return TEXT("Fatal");
	case ELogVerbosity::Error: return TEXT("Error");
	case ELogVerbosity::Warning: return TEXT("Warning");
	case ELogVerbosity::Display: return TEXT("Display");
	case ELogVerbosity::Log: return TEXT("Log");
	case ELogVerbosity::Verbose: return TEXT("Verbose");
	case ELogVerbosity::VeryVerbose: return TEXT("VeryVerbose");
	default: return TEXT("Unknown");
	}
}

ELogVerbosity::Type ParseLogVerbosityFromString(const FString& VerbosityString)
{
	const TCHAR* Text = *VerbosityString;
	int64 Number = 0;
	const TCHAR* Cursor = Text;
	if (ReadNumber(Cursor, 3, Number) && *Cursor == u'\0')
	{
		return ELogVerbosity::Type(std::min<int64>(Number, ELogVerbosity::All));
	}
	static constexpr ELogVerbosity::Type Named[] = {ELogVerbosity::NoLogging, ELogVerbosity::Fatal, ELogVerbosity::Error, ELogVerbosity::Warning,
		ELogVerbosity::Display, ELogVerbosity::Log, ELogVerbosity::Verbose, ELogVerbosity::VeryVerbose};
	for (ELogVerbosity::Type Candidate : Named)
	{
		if (EqualsIgnoreAsciiCase(Text, ToString(Candidate)))
		{
			return Candidate;
		}
	}
	if (EqualsIgnoreAsciiCase(Text, TEXT("All")))
	{
		return ELogVerbosity::All;
	}
	return ELogVerbosity::Log;
}

FLogCategoryBase::FLogCategoryBase(const TCHAR* CategoryName, ELogVerbosity::Type InDefaultVerbosity, ELogVerbosity::Type InCompileTimeVerbosity)
	: CategoryNameText(CategoryName)
	, Verbosity(ELogVerbosity::NoLogging)
	, DefaultVerbosity(ELogVerbosity::Type(std::min<uint8>(InDefaultVerbosity & ELogVerbosity::VerbosityMask, InCompileTimeVerbosity)))
	, CompileTimeVerbosity(InCompileTimeVerbosity)
{
	ResetToDefault();
	FLogRegistry& R = Registry();
	std::lock_guard<std::mutex> Lock(R.Mutex);
	R.Categories.push_back(this);
}

FLogCategoryBase::~FLogCategoryBase()
{
	FLogRegistry& R = Registry();
	std::lock_guard<std::mutex> Lock(R.Mutex);
	R.Categories.erase(std::remove(R.Categories.begin(), R.Categories.end(), this), R.Categories.end());
}

FName FLogCategoryBase::GetCategoryName() const
{
	return FName(CategoryNameText);
}

void FLogCategoryBase::SetVerbosity(ELogVerbosity::Type NewVerbosity)
{
	const uint8 Level = std::min<uint8>(NewVerbosity & ELogVerbosity::VerbosityMask, CompileTimeVerbosity);
	Verbosity.store(Level, std::memory_order_relaxed);
}

namespace StandIn::Private
{
	void LogMessage(const FLogCategoryBase& Category, ELogVerbosity::Type Verbosity, const FString& Message)
	{
		if ((Verbosity & ELogVerbosity::VerbosityMask) == ELogVerbosity::NoLogging)
		{
			return;
		}
		Dispatch(FString(Category.GetCategoryNameText()), Verbosity, Message);
	}

	void LogFatal(const FLogCategoryBase& Category, const ANSICHAR* File, int32 Line, const FString& Message)
	{
		GIsCriticalError = true;
		Dispatch(FString(Category.GetCategoryNameText()), ELogVerbosity::Fatal, Message);
		{
			std::lock_guard<std::mutex> Lock(StderrMutex());
			std::fprintf(stderr, "Fatal error: [File:%s] [Line: %d]\n", File ? File : "?", Line);
			std::fflush(stderr);
		}
		std::abort();
	}
}

namespace StandIn
{
	struct FLogCapture::FImpl
	{
		mutable std::mutex Mutex;
		TArray<FLine> Lines;
	};

	FLogCapture::FLogCapture()
		: Impl(std::make_unique<FImpl>())
	{
		FLogRegistry& R = Registry();
		std::lock_guard<std::mutex> Lock(R.Mutex);
		R.Captures.push_back(this);
	}

	FLogCapture::~FLogCapture()
	{
		FLogRegistry& R = Registry();
		std::lock_guard<std::mutex> Lock(R.Mutex);
		R.Captures.erase(std::remove(R.Captures.begin(), R.Captures.end(), this), R.Captures.end());
	}

	TArray<FLogCapture::FLine> FLogCapture::GetLines() const
	{
		std::lock_guard<std::mutex> Lock(Impl->Mutex);
		return Impl->Lines;
	}

	bool FLogCapture::Contains(const FString& Substring) const
	{
		return Count(Substring) > 0;
	}

	int32 FLogCapture::Count(const FString& Substring) const
	{
		std::lock_guard<std::mutex> Lock(Impl->Mutex);
		int32 Matches = 0;
		for (const FLine& Line : Impl->Lines)
		{
			if (Line.Message.Contains(Substring, ESearchCase::CaseSensitive))
			{
				++Matches;
			}
		}
		return Matches;
	}

	int32 FLogCapture::Num() const
	{
		std::lock_guard<std::mutex> Lock(Impl->Mutex);
		return Impl->Lines.Num();
	}

	void FLogCapture::Clear()
	{
		std::lock_guard<std::mutex> Lock(Impl->Mutex);
		Impl->Lines.Empty();
	}

	void FLogCapture::Record(const FString& Category, ELogVerbosity::Type Verbosity, const FString& Message)
	{
		FLine Line{Category, ELogVerbosity::Type(Verbosity & ELogVerbosity::VerbosityMask), Message};
		std::lock_guard<std::mutex> Lock(Impl->Mutex);
		Impl->Lines.Add(std::move(Line));
	}

	void SetLogToStderr(bool bEnabled)
	{
		Registry().bToStderr.store(bEnabled);
	}

	FLogCategoryBase* FindLogCategory(const FString& CategoryName)
	{
		FLogRegistry& R = Registry();
		std::lock_guard<std::mutex> Lock(R.Mutex);
		for (FLogCategoryBase* Category : R.Categories)
		{
			if (EqualsIgnoreAsciiCase(Category->GetCategoryNameText(), *CategoryName))
			{
				return Category;
			}
		}
		return nullptr;
	}
}
