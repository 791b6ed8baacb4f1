#include "TessaronActionLogScope.h"

#include "CoreGlobals.h"
#include "Dom/JsonValue.h"
#include "HAL/CriticalSection.h"
#include "HAL/PlatformTime.h"
#include "Misc/OutputDeviceRedirector.h"
#include "Misc/ScopeLock.h"

namespace Tessaron::Diagnostics
{
	struct FActionLogScope::FDevice : public FOutputDevice
	{
		void Serialize(const TCHAR* V, ELogVerbosity::Type Verbosity, const FName& Category) override
		{
			FTessaronLogEntry Entry;
			Entry.Time = FPlatformTime::Seconds();
			Entry.Category = Category;
			Entry.Verbosity = Verbosity;
			Entry.Message = V;
			FScopeLock Guard(&Lock);
			Lines.Add(MoveTemp(Entry));
		}
		bool CanBeUsedOnAnyThread() const override { return true; }
		bool CanBeUsedOnMultipleThreads() const override { return true; }

		mutable FCriticalSection Lock;
		TArray<FTessaronLogEntry> Lines;
	};

	FActionLogScope::FActionLogScope()
		: StartTime(FPlatformTime::Seconds())
		, Device(std::make_unique<FDevice>())
	{
		GLog->AddOutputDevice(Device.get());
	}

	FActionLogScope::~FActionLogScope()
	{
		GLog->RemoveOutputDevice(Device.get());
	}

	TArray<FTessaronLogEntry> FActionLogScope::Collect(const TArray<FName>& Categories, ELogVerbosity::Type MaxVerbosity, int32 MaxCount) const
	{
		const bool bAnyCategory = Categories.Contains(NAME_None);
		TArray<FTessaronLogEntry> Out;
		FScopeLock Guard(&Device->Lock);
		for (const FTessaronLogEntry& Entry : Device->Lines)
		{
			if (Out.Num() >= MaxCount)
			{
				break;
			}
			const ELogVerbosity::Type Verbosity = static_cast<ELogVerbosity::Type>(Entry.Verbosity & ELogVerbosity::VerbosityMask);
			if (Verbosity <= MaxVerbosity && (bAnyCategory || Categories.Contains(Entry.Category)))
			{
				Out.Add(Entry);
			}
		}
		return Out;
	}

	void AttachLogDiagnostics(const TSharedPtr<FJsonObject>& Result, const TArray<FTessaronLogEntry>& Lines, double StartTime)
	{
		if (!Result.IsValid() || Lines.Num() == 0)
		{
			return;
		}
		TArray<TSharedPtr<FJsonValue>> Items;
		for (const FTessaronLogEntry& Line : Lines)
		{
			TSharedPtr<FJsonObject> Item = MakeShared<FJsonObject>();
			Item->SetNumberField(TEXT("time"), Line.Time - StartTime);
			Item->SetStringField(TEXT("category"), Line.Category.ToString());
			Item->SetStringField(TEXT("verbosity"), ToString(static_cast<ELogVerbosity::Type>(Line.Verbosity & ELogVerbosity::VerbosityMask)));
			Item->SetStringField(TEXT("message"), Line.Message);
			Items.Add(MakeShared<FJsonValueObject>(Item));
		}
		Result->SetArrayField(TEXT("log_lines"), Items);
	}
}
