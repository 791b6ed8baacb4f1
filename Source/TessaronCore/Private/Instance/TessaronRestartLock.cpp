#include "TessaronRestartLock.h"

#include "Containers/StringConv.h"
#include "Dom/JsonObject.h"
#include "HAL/CriticalSection.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Misc/ScopeLock.h"
#include "TessaronInstanceFiles.h"
#include "TessaronJsonUtils.h"
#include "Instance/TessaronCompileLockFiles.h"
#include "Instance/TessaronRestartLockFiles.h"
#include "Instance/TessaronSharedFiles.h"

namespace TessaronRestartLock
{
	namespace
	{
		constexpr int64 MaxSessionAgeSeconds = 86400;
		// Every POST stamps this file on the game thread, and any local process can send any session header:
		// without these bounds the file, and the time every request spends rewriting it, grows without end.
		// The proxy's ids are far shorter; the newest sessions are the ones a restart must wait for.
		constexpr int32 MaxSessionIdChars = 128;
		constexpr int32 MaxSessions = 256;

		// Serialises every load-modify-save and load-and-decide of this process's activity file.
		FCriticalSection SessionActivityLock;

		FString SessionOrAnonymous(const FString& SessionId)
		{
			if (SessionId.IsEmpty())
			{
				return FString(TEXT("anonymous"));
			}
			if (SessionId.Len() <= MaxSessionIdChars)
			{
				return SessionId;
			}
			// Its start and a digest of the whole stay apart from other long ids; the digest ignores letter
			// case because ids are compared that way. The start never ends in half a surrogate pair: the file
			// cannot hold one, and the key read back would no longer be this session's.
			int32 StartChars = MaxSessionIdChars - 17;
			if (StringConv::IsHighSurrogate(SessionId[StartChars - 1]))
			{
				--StartChars;
			}
			return FString::Printf(TEXT("%s~%016llx"), *SessionId.Left(StartChars),
				static_cast<unsigned long long>(TessaronCompileLock::HashFnv1a64(SessionId.ToLower())));
		}

		// Drops the sessions least recently seen until at most MaxSessions remain (among equal times the later
		// entry goes first); the rest keep their order.
		void KeepNewestSessions(FSessionList& Sessions)
		{
			if (Sessions.Num() <= MaxSessions)
			{
				return;
			}
			TArray<int32> ByRecency;
			ByRecency.Reserve(Sessions.Num());
			for (int32 Index = 0; Index < Sessions.Num(); ++Index)
			{
				ByRecency.Add(Index);
			}
			ByRecency.StableSort([&Sessions](int32 A, int32 B) { return Sessions[A].Value > Sessions[B].Value; });
			TArray<bool> Keep;
			Keep.SetNumZeroed(Sessions.Num());
			for (int32 Rank = 0; Rank < MaxSessions; ++Rank)
			{
				Keep[ByRecency[Rank]] = true;
			}
			FSessionList Kept;
			Kept.Reserve(MaxSessions);
			for (int32 Index = 0; Index < Sessions.Num(); ++Index)
			{
				if (Keep[Index])
				{
					Kept.Add(MoveTemp(Sessions[Index]));
				}
			}
			Sessions = MoveTemp(Kept);
		}
	}

	namespace
	{
		const FString& ActivityFileName()
		{
			static const FString Name = FString::Printf(TEXT("restart-lock-%d.json"), static_cast<int32>(FPlatformProcess::GetCurrentProcessId()));
			return Name;
		}
	}

	FString GetActivityFilePath()
	{
		return FPaths::Combine(TessaronInstanceFiles::GetRegistryDir(), ActivityFileName());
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
			if (Bytes.Num() != Utf8.Length())
			{
				return false;
			}
			const uint8* Written = reinterpret_cast<const uint8*>(Utf8.Get());
			for (int32 Index = 0; Index < Bytes.Num(); ++Index)
			{
				if (Bytes[Index] != Written[Index])
				{
					return false;
				}
			}
			return true;
		}

		// The activity file as this process last read or wrote it, with what the disk said of the file
		// right then. Only this process writes the file, so while the disk still says the same, a stamp
		// takes the sessions from here instead of reading and parsing the file again, and a stamp that
		// would write the very same text skips building it. Anyone else's change (a deletion, an edit)
		// moves the file's times or size and makes the next stamp read it. Guarded by SessionActivityLock.
		struct FActivityFileCache
		{
			FString Path;
			FFileStatData Stat;
			FSessionList Sessions;
			TArray<uint8> Bytes;
			// The (absolute) project file path with which Bytes are the text of Sessions; empty when that
			// is not known, for a file that was read rather than written here.
			FString ProjectFile;
		};
		TOptional<FActivityFileCache> ActivityCache;

		bool IsUnchangedSince(const FFileStatData& Stat, const FFileStatData& Cached)
		{
			return Stat.bIsValid && Cached.bIsValid && !Stat.bIsDirectory && Stat.FileSize == Cached.FileSize
				&& Stat.ModificationTime == Cached.ModificationTime && Stat.CreationTime == Cached.CreationTime;
		}

		// Whether stamping Session at Now would leave the cached file's text exactly as it is: the session
		// is there, spelt alike, with this very second, nothing is old enough to go, and the text was
		// built for this project file.
		bool StampChangesNothing(const FActivityFileCache& Cache, const FString& Session, int64 Now, const FString& ProjectFile)
		{
			if (Cache.ProjectFile.IsEmpty() || !Cache.ProjectFile.Equals(ProjectFile, ESearchCase::CaseSensitive))
			{
				return false;
			}
			const TPair<FString, int64>* Stamped = nullptr;
			for (const TPair<FString, int64>& Entry : Cache.Sessions)
			{
				if (TessaronSharedFiles::SaturatingSub(Now, Entry.Value) > MaxSessionAgeSeconds)
				{
					return false;
				}
				if (!Stamped && Entry.Key.Equals(Session, ESearchCase::IgnoreCase))
				{
					Stamped = &Entry;
				}
			}
			return Stamped && Stamped->Value == Now && Stamped->Key.Equals(Session, ESearchCase::CaseSensitive);
		}

		// The project file path the text of the activity file is built with, when that text does not
		// depend on the working folder.
		FString AbsoluteProjectFile()
		{
			const FString ProjectFile = FPaths::GetProjectFilePath();
			return FPaths::IsRelative(ProjectFile) ? FString() : ProjectFile;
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

	ESaveResult SaveSessions(const FSessionList& Sessions, const TOptional<TArray<uint8>>& FileBytes, const FString& Path, FString& OutText)
	{
		OutText = BuildActivityText(Sessions);
		// Times are whole seconds, so a burst of requests mostly finds the file already saying what it
		// would be rewritten with; replacing it with the same bytes would only cost the request time.
		if (FileBytes.IsSet() && HoldsExactly(*FileBytes, OutText))
		{
			return ESaveResult::AlreadyThere;
		}
		// The folders may have gone since the file was last written.
		TessaronInstanceFiles::GetRegistryDir();
		return TessaronSharedFiles::SaveStringAtomically(OutText, Path) ? ESaveResult::Written : ESaveResult::Failed;
	}

	void RecordActivity(const FString& SessionId)
	{
		const FString Session = SessionOrAnonymous(SessionId);
		const int64 Now = TessaronSharedFiles::UnixSecondsNow();

		FScopeLock Lock(&SessionActivityLock);
		// Only looked at here; the folders are made when the file is written.
		const FString Path = FPaths::Combine(TessaronInstanceFiles::GetRegistryDirPath(), ActivityFileName());
		const FFileStatData Stat = IFileManager::Get().GetStatData(*Path);
		const FString ProjectFile = AbsoluteProjectFile();
		const bool bKnown = ActivityCache.IsSet() && ActivityCache->Path == Path && IsUnchangedSince(Stat, ActivityCache->Stat);
		if (bKnown && StampChangesNothing(*ActivityCache, Session, Now, ProjectFile))
		{
			return;
		}

		TOptional<TArray<uint8>> FileBytes;
		FSessionList Sessions;
		if (bKnown)
		{
			Sessions = ActivityCache->Sessions;
			FileBytes = ActivityCache->Bytes;
		}
		else
		{
			Sessions = LoadSessions(&FileBytes);
			ActivityCache.Reset();
			if (FileBytes.IsSet())
			{
				ActivityCache.Emplace(FActivityFileCache{ Path, Stat, Sessions, *FileBytes, FString() });
			}
		}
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
		KeepNewestSessions(Sessions);

		FString Text;
		const ESaveResult Saved = SaveSessions(Sessions, FileBytes, Path, Text);
		if (Saved == ESaveResult::AlreadyThere && ActivityCache.IsSet())
		{
			// The cached bytes are this very text.
			ActivityCache->Sessions = MoveTemp(Sessions);
			ActivityCache->ProjectFile = ProjectFile;
		}
		// A failed write renames nothing into place: the file, and what the cache says of it, stay as they were.
		if (Saved != ESaveResult::Written)
		{
			return;
		}
		const FTCHARToUTF8 Utf8(*Text);
		ActivityCache.Emplace(FActivityFileCache{ Path, IFileManager::Get().GetStatData(*Path), MoveTemp(Sessions),
			TArray<uint8>(reinterpret_cast<const uint8*>(Utf8.Get()), Utf8.Length()), ProjectFile });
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
