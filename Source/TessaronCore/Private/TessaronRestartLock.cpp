#include "TessaronRestartLock.h"

#include "Containers/StringConv.h"
#include "Dom/JsonObject.h"
#include "HAL/CriticalSection.h"
#include "HAL/PlatformProcess.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Misc/ScopeLock.h"
#include "TessaronInstanceFiles.h"
#include "TessaronJsonUtils.h"
#include "TessaronRestartLockFiles.h"
#include "TessaronSharedFiles.h"

namespace TessaronRestartLock
{
	namespace
	{
		constexpr int64 MaxSessionAgeSeconds = 86400;

		// Serialises every load-modify-save and load-and-decide of this process's activity file.
		FCriticalSection SessionActivityLock;

		FString SessionOrAnonymous(const FString& SessionId)
		{
			return SessionId.IsEmpty() ? FString(TEXT("anonymous")) : SessionId;
		}
	}

	FString GetActivityFilePath()
	{
		return FPaths::Combine(TessaronInstanceFiles::GetRegistryDir(),
			FString::Printf(TEXT("restart-lock-%d.json"), static_cast<int32>(FPlatformProcess::GetCurrentProcessId())));
	}

	namespace
	{
		FSessionList ParseSessions(const FString& Text)
		{
			FSessionList Sessions;
			const TSharedPtr<FJsonObject> Root = FTessaronJsonUtils::Parse(Text);
			const TSharedPtr<FJsonObject>* SessionsObject = nullptr;
			if (!Root.IsValid() || !Root->TryGetObjectField(TEXT("sessions"), SessionsObject) || !SessionsObject || !SessionsObject->IsValid())
			{
				return Sessions;
			}
			for (const TPair<FString, TSharedPtr<FJsonValue>>& Member : (*SessionsObject)->Values)
			{
				double Seconds = 0.0;
				if (Member.Value.IsValid())
				{
					Member.Value->TryGetNumber(Seconds);
					Sessions.Emplace(Member.Key, TessaronSharedFiles::TruncateToInt64(Seconds));
				}
			}
			return Sessions;
		}

		FString BuildActivityText(const FSessionList& Sessions)
		{
			const TSharedRef<FJsonObject> Root = MakeShared<FJsonObject>();
			Root->SetNumberField(TEXT("pid"), static_cast<double>(FPlatformProcess::GetCurrentProcessId()));
			Root->SetStringField(TEXT("uproject_path"), FPaths::ConvertRelativePathToFull(FPaths::GetProjectFilePath()));
			const TSharedRef<FJsonObject> SessionsObject = MakeShared<FJsonObject>();
			for (const TPair<FString, int64>& Session : Sessions)
			{
				SessionsObject->SetNumberField(Session.Key, static_cast<double>(Session.Value));
			}
			Root->SetObjectField(TEXT("sessions"), SessionsObject);
			return FTessaronJsonUtils::Serialize(Root);
		}

		bool HoldsExactly(const TArray<uint8>& Bytes, const FString& Text)
		{
			const FTCHARToUTF8 Utf8(*Text);
			return Bytes == TArray<uint8>(reinterpret_cast<const uint8*>(Utf8.Get()), Utf8.Length());
		}
	}

	FSessionList LoadSessions(TOptional<TArray<uint8>>* FileBytes)
	{
		TArray<uint8> Bytes;
		if (!TessaronSharedFiles::LoadSharedFileToArray(Bytes, GetActivityFilePath()))
		{
			return FSessionList();
		}
		FString Text;
		FFileHelper::BufferToString(Text, Bytes.GetData(), Bytes.Num());
		if (FileBytes)
		{
			*FileBytes = MoveTemp(Bytes);
		}
		return ParseSessions(Text);
	}

	void SaveSessions(const FSessionList& Sessions, const TOptional<TArray<uint8>>& FileBytes)
	{
		const FString Text = BuildActivityText(Sessions);
		// Times are whole seconds, so a burst of requests mostly finds the file already saying what it
		// would be rewritten with; replacing it with the same bytes would only cost the request time.
		if (FileBytes.IsSet() && HoldsExactly(*FileBytes, Text))
		{
			return;
		}
		TessaronSharedFiles::SaveStringAtomically(Text, GetActivityFilePath());
	}

	void RecordActivity(const FString& SessionId)
	{
		const FString Session = SessionOrAnonymous(SessionId);
		const int64 Now = TessaronSharedFiles::UnixSecondsNow();

		FScopeLock Lock(&SessionActivityLock);
		TOptional<TArray<uint8>> FileBytes;
		FSessionList Sessions = LoadSessions(&FileBytes);
		TPair<FString, int64>* Existing = Sessions.FindByPredicate(
			[&Session](const TPair<FString, int64>& Entry) { return Entry.Key.Equals(Session, ESearchCase::IgnoreCase); });
		if (Existing)
		{
			// The latest spelling of the id wins.
			Existing->Key = Session;
			Existing->Value = Now;
		}
		else
		{
			Sessions.Emplace(Session, Now);
		}
		Sessions.RemoveAll([Now](const TPair<FString, int64>& Entry)
		{
			return TessaronSharedFiles::SaturatingSub(Now, Entry.Value) > MaxSessionAgeSeconds;
		});
		SaveSessions(Sessions, FileBytes);
	}

	FDecision CheckRestart(const FString& SessionId, int32 WindowSeconds)
	{
		const FString Session = SessionOrAnonymous(SessionId);
		const int64 Now = TessaronSharedFiles::UnixSecondsNow();
		const int64 Window = FMath::Max(WindowSeconds, 1);

		FScopeLock Lock(&SessionActivityLock);
		const FSessionList Sessions = LoadSessions();
		const TPair<FString, int64>* Latest = nullptr;
		int64 LatestTime = -1;
		for (const TPair<FString, int64>& Entry : Sessions)
		{
			if (!Entry.Key.Equals(Session, ESearchCase::IgnoreCase) && Entry.Value > LatestTime)
			{
				Latest = &Entry;
				LatestTime = Entry.Value;
			}
		}

		FDecision Decision;
		// Saturated: a time read from the file may be any number.
		if (Latest && TessaronSharedFiles::SaturatingSub(Now, LatestTime) < Window)
		{
			Decision.bAllowed = false;
			Decision.RetryAfterSeconds = static_cast<int32>(FMath::Clamp<int64>(
				TessaronSharedFiles::SaturatingSub(TessaronSharedFiles::SaturatingAdd(LatestTime, Window), Now), 1, MAX_int32));
			Decision.OtherSession = Latest->Key;
		}
		return Decision;
	}
}
