// The SourceControl module as a recorder: scripted answers, recorded calls.
#include "ISourceControlModule.h"
#include "SourceControlHelpers.h"
#include "StandIn/SourceControl.h"

#include "HAL/PlatformFileManager.h"
#include "Misc/Paths.h"
#include "StandIn/Reflection.h"

#include <mutex>

DEFINE_LOG_CATEGORY_STATIC(LogSourceControl, Log, All);

STANDIN_BEGIN_CLASS(USourceControlHelpers, UBlueprintFunctionLibrary, "/Script/SourceControl")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

namespace
{
	struct FState
	{
		std::mutex Mutex;
		StandIn::SourceControl::FScript Script;
		TArray<StandIn::SourceControl::FCall> Calls;
		FString LastError;
	};

	FState& State()
	{
		static FState* Instance = new FState();
		return *Instance;
	}

	class FStandInProvider final : public ISourceControlProvider
	{
	public:
		const FName& GetName() const override
		{
			std::lock_guard<std::mutex> Lock(State().Mutex);
			Name = State().Script.bEnabled ? FName(*State().Script.ProviderName) : FName(TEXT("None"));
			return Name;
		}
		FText GetDisplayName() const override { return FText::FromName(GetName()); }
		bool IsEnabled() const override
		{
			std::lock_guard<std::mutex> Lock(State().Mutex);
			return State().Script.bEnabled;
		}
		bool IsAvailable() const override
		{
			std::lock_guard<std::mutex> Lock(State().Mutex);
			return State().Script.bEnabled && State().Script.bAvailable;
		}

	private:
		mutable FName Name;
	};

	class FStandInSourceControlModule final : public ISourceControlModule
	{
	public:
		bool IsEnabled() const override { return Provider.IsEnabled(); }
		ISourceControlProvider& GetProvider() const override { return Provider; }

	private:
		mutable FStandInProvider Provider;
	};

	// Records the call and answers it as scripted; OnSuccess runs for a scripted success.
	bool Run(const TCHAR* Operation, const FString& File, bool bSilent, TFunctionRef<void()> OnSuccess = [] {})
	{
		StandIn::SourceControl::FScript Script;
		{
			std::lock_guard<std::mutex> Lock(State().Mutex);
			State().Calls.Add({Operation, File, bSilent});
			Script = State().Script;
		}
		FString Error;
		if (!Script.bEnabled)
		{
			Error = TEXT("Revision control is not enabled.");
		}
		else if (!Script.bAvailable)
		{
			Error = TEXT("Revision control is currently not available.");
		}
		else if (!Script.bSucceeds)
		{
			Error = Script.ErrorMessage;
		}
		const bool bSucceeded = Script.bEnabled && Script.bAvailable && Script.bSucceeds;
		if (bSucceeded)
		{
			OnSuccess();
		}
		else if (!bSilent)
		{
			UE_LOG(LogSourceControl, Error, TEXT("%s of '%s' failed: %s"), Operation, *File, *Error);
		}
		std::lock_guard<std::mutex> Lock(State().Mutex);
		State().LastError = bSucceeded ? FString() : Error;
		return bSucceeded;
	}
}

ISourceControlModule& ISourceControlModule::Get()
{
	return FModuleManager::LoadModuleChecked<ISourceControlModule>(TEXT("SourceControl"));
}

FString USourceControlHelpers::CurrentProvider()
{
	return ISourceControlModule::Get().GetProvider().GetName().ToString();
}

bool USourceControlHelpers::IsEnabled()
{
	return ISourceControlModule::Get().IsEnabled();
}

bool USourceControlHelpers::IsAvailable()
{
	return ISourceControlModule::Get().GetProvider().IsAvailable();
}

FText USourceControlHelpers::LastErrorMsg()
{
	std::lock_guard<std::mutex> Lock(State().Mutex);
	return FText::FromString(State().LastError);
}

bool USourceControlHelpers::CheckOutFile(const FString& InFile, bool bSilent)
{
	return Run(TEXT("CheckOut"), InFile, bSilent, [&InFile] {
		bool bMakeWritable = false;
		{
			std::lock_guard<std::mutex> Lock(State().Mutex);
			bMakeWritable = State().Script.bCheckOutMakesWritable;
		}
		if (bMakeWritable && FPaths::FileExists(InFile))
		{
			IPlatformFile& File = FPlatformFileManager::Get().GetPlatformFile();
			File.SetReadOnly(*InFile, false);
		}
	});
}

bool USourceControlHelpers::CheckOutFiles(const TArray<FString>& InFiles, bool bSilent)
{
	bool bAll = true;
	for (const FString& File : InFiles)
	{
		bAll &= CheckOutFile(File, bSilent);
	}
	return bAll;
}

bool USourceControlHelpers::CheckOutOrAddFile(const FString& InFile, bool bSilent)
{
	return Run(TEXT("CheckOutOrAdd"), InFile, bSilent);
}

bool USourceControlHelpers::MarkFileForAdd(const FString& InFile, bool bSilent)
{
	return Run(TEXT("MarkForAdd"), InFile, bSilent);
}

bool USourceControlHelpers::MarkFileForDelete(const FString& InFile, bool bSilent)
{
	return Run(TEXT("MarkForDelete"), InFile, bSilent);
}

bool USourceControlHelpers::RevertFile(const FString& InFile, bool bSilent)
{
	return Run(TEXT("Revert"), InFile, bSilent);
}

bool USourceControlHelpers::CheckInFile(const FString& InFile, const FString& InDescription, bool bSilent, bool bKeepCheckedOut)
{
	return Run(TEXT("CheckIn"), InFile, bSilent);
}

namespace StandIn::SourceControl
{
	void SetScript(const FScript& Script)
	{
		std::lock_guard<std::mutex> Lock(State().Mutex);
		State().Script = Script;
	}

	FScript GetScript()
	{
		std::lock_guard<std::mutex> Lock(State().Mutex);
		return State().Script;
	}

	TArray<FCall> GetCalls()
	{
		std::lock_guard<std::mutex> Lock(State().Mutex);
		return State().Calls;
	}

	void Reset()
	{
		std::lock_guard<std::mutex> Lock(State().Mutex);
		State().Script = FScript();
		State().Calls.Reset();
		State().LastError.Reset();
	}
}

IMPLEMENT_MODULE(FStandInSourceControlModule, SourceControl)
