#include "Registry/TessaronActionRunNotes.h"

#include "HAL/CriticalSection.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformMisc.h"
#include "HAL/PlatformProcess.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/Paths.h"
#include "Misc/ScopeLock.h"

namespace TessaronActionRunNotes
{
	namespace
	{
		struct FNotes
		{
			// Empty: nobody asked, nothing is written.
			FString Path;
			FCriticalSection Lock;
			TSet<FString> Noted;
		};

		FNotes& Notes()
		{
			static FNotes* const Instance = []
			{
				FNotes* Made = new FNotes();
				const FString Folder = FPlatformMisc::GetEnvironmentVariable(TEXT("DRAVIK_ACTION_CALLS_DIR")).TrimStartAndEnd();
				if (!Folder.IsEmpty())
				{
					// The process id alone could come round again within one run of the tests.
					Made->Path = FPaths::Combine(Folder, FString::Printf(TEXT("%u-%s.txt"),
						static_cast<uint32>(FPlatformProcess::GetCurrentProcessId()), *FGuid::NewGuid().ToString(EGuidFormats::Digits)));
				}
				return Made;
			}();
			return *Instance;
		}
	}

	void NoteRun(const FString& Namespace, const FString& Action)
	{
		FNotes& State = Notes();
		if (State.Path.IsEmpty())
		{
			return;
		}
		// Keys are compared without regard to case, as the registry looks actions up.
		const FString Key = (Namespace + TEXT(".") + Action).ToLower();
		FScopeLock Lock(&State.Lock);
		if (State.Noted.Contains(Key))
		{
			return;
		}
		State.Noted.Add(Key);
		// Appended line by line, so a process that ends abruptly keeps what it ran before.
		IFileManager::Get().MakeDirectory(*FPaths::GetPath(State.Path), true);
		FFileHelper::SaveStringToFile(Key + TEXT("\n"), *State.Path, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM, &IFileManager::Get(), FILEWRITE_Append);
	}
}
