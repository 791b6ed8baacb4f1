/*
 * Lets a holder claim the project's build across processes by means of two files named after a
 * hash of the project path. The JSON record is the claim and outlives the call that wrote it; the
 * lock file guards the reading and changing of that record and is held no longer than one call.
 * TryAcquire reads the record, refuses while it is still in force and otherwise writes its own;
 * Release deletes the record if the caller's name is on it. A claim also lapses by itself, when
 * its time runs out or its process is gone.
 */
#include "TessaronCompileLock.h"

#include "Containers/StringConv.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"
#include "Misc/Paths.h"
#include "TessaronInstanceFiles.h"
#include "Instance/TessaronCompileLockFiles.h"
#include "TessaronJsonUtils.h"
#include "Instance/TessaronPlatformFiles.h"
#include "Instance/TessaronSharedFiles.h"

namespace TessaronCompileLock
{
	namespace
	{
		constexpr double LockTimeoutSeconds = 5.0;
		constexpr float LockPollSeconds = 0.02f;
	}

	using namespace TessaronPlatformFiles;

	// Tries before it looks at the clock, so a timeout of 0 still gets one attempt. IsLocked is
	// false both after a timeout and when the file did not open; HasFile tells the two apart.
	FScopedLockFile::FScopedLockFile(const FString& Path, double TimeoutSeconds)
	{
		const double Start = FPlatformTime::Seconds();
		FileHandle = OpenLockFile(Path);
		if (FileHandle == -1)
		{
			return;
		}
		for (;;)
		{
			if (TryLockByte(FileHandle))
			{
				bLocked = true;
				return;
			}
			if (FPlatformTime::Seconds() - Start >= TimeoutSeconds)
			{
				return;
			}
			FPlatformProcess::Sleep(LockPollSeconds);
		}
	}

	// Unlocks before closing, because the handle is of no use after CloseLockFile.
	FScopedLockFile::~FScopedLockFile()
	{
		if (bLocked)
		{
			UnlockByte(FileHandle);
		}
		if (FileHandle != -1)
		{
			CloseLockFile(FileHandle);
		}
	}

	bool FScopedLockFile::HasFile() const
	{
		return FileHandle != -1;
	}

	// The product wraps at 64 bits, which is defined for unsigned numbers and part of the hash.
	// The result names the lock files, so processes that computed it differently would use
	// different files and not see each other's claims.
	uint64 HashFnv1a64(const FString& Text)
	{
		const FTCHARToUTF8 Utf8(*Text);
		uint64 Hash = 0xcbf29ce484222325ull;
		const uint8* Bytes = reinterpret_cast<const uint8*>(Utf8.Get());
		for (int32 Index = 0; Index < Utf8.Length(); ++Index)
		{
			Hash ^= Bytes[Index];
			Hash *= 0x100000001b3ull;
		}
		return Hash;
	}

	FString GetNormalizedProjectPath()
	{
		FString Path = FPaths::ConvertRelativePathToFull(FPaths::GetProjectFilePath());
		// Makes C:\Game\A.uproject and C:/Game/A.uproject give the same key.
		Path.ReplaceInline(TEXT("\\"), TEXT("/"));
		return Path;
	}

	FString MakeProjectKey()
	{
		return FString::Printf(TEXT("%016llx"), static_cast<unsigned long long>(HashFnv1a64(GetNormalizedProjectPath())));
	}

	FString GetLockFilePath()
	{
		return FPaths::Combine(TessaronInstanceFiles::GetRegistryDir(), FString::Printf(TEXT("compile-lock-%s.lock"), *MakeProjectKey()));
	}

	FString GetHolderFilePath()
	{
		return FPaths::Combine(TessaronInstanceFiles::GetRegistryDir(), FString::Printf(TEXT("compile-lock-%s.json"), *MakeProjectKey()));
	}

	TSharedPtr<FJsonObject> ReadHolder()
	{
		FString Text;
		if (!TessaronSharedFiles::LoadSharedFileToString(Text, GetHolderFilePath()))
		{
			return nullptr;
		}
		const TSharedPtr<FJsonObject> Record = FTessaronJsonUtils::Parse(Text);
		if (!Record.IsValid())
		{
			return nullptr;
		}
		const TSharedPtr<FJsonValue> Holder = Record->TryGetField(TEXT("holder"));
		// The type is checked first because AsString would also turn a number into text, and a
		// numeric "holder" must not count as a name.
		if (!Holder.IsValid() || Holder->Type != EJson::String || Holder->AsString().IsEmpty())
		{
			return nullptr;
		}
		return Record;
	}

	bool WriteHolderAtomic(const TSharedRef<FJsonObject>& Record)
	{
		return TessaronSharedFiles::SaveStringAtomically(FTessaronJsonUtils::Serialize(Record), GetHolderFilePath());
	}

	namespace
	{
		double NumberOr0(const TSharedPtr<FJsonObject>& Record, const TCHAR* Key)
		{
			double Number = 0.0;
			return Record->TryGetNumberField(Key, Number) ? Number : 0.0;
		}

		FString StringOrEmpty(const TSharedPtr<FJsonObject>& Record, const TCHAR* Key)
		{
			FString Text;
			return Record->TryGetStringField(Key, Text) ? Text : FString();
		}
	}

	// A record blocks while its process runs and its age is below its ttl. With acquired_at 1000
	// and ttl 60, a call at 1045 is refused and told to retry after 15 seconds; at 1060 the age is
	// no longer below 60 and the record is overwritten. The holder's name is not compared, so a
	// holder asking again within its own ttl is refused as well.
	FDecision TryAcquire(const FString& Holder, const FString& HolderKind, const FString& Action, int32 TtlSeconds, int32 HolderPid)
	{
		const int64 Now = TessaronSharedFiles::UnixSecondsNow();
		// A ttl of 0 or less would write a record that has already run out.
		const int32 Ttl = FMath::Max(TtlSeconds, 1);

		FScopedLockFile Guard(GetLockFilePath(), LockTimeoutSeconds);
		FDecision Decision;

		if (const TSharedPtr<FJsonObject> Record = ReadHolder())
		{
			const int32 Pid = TessaronSharedFiles::TruncateToInt32(NumberOr0(Record, TEXT("holder_pid")));
			// A missing holder_pid reads as 0, and such a record blocks nobody. The test for a
			// positive number comes before the cast, which would turn a negative one into a large
			// process id.
			if (Pid > 0 && FPlatformProcess::IsApplicationRunning(static_cast<uint32>(Pid)))
			{
				const int64 AcquiredAt = TessaronSharedFiles::TruncateToInt64(NumberOr0(Record, TEXT("acquired_at")));
				const int64 RecordTtl = TessaronSharedFiles::TruncateToInt64(NumberOr0(Record, TEXT("ttl")));
				// Saturated: a record may carry any number, and its age is then merely huge.
				if (TessaronSharedFiles::SaturatingSub(Now, AcquiredAt) < RecordTtl)
				{
					Decision.bAcquired = false;
					Decision.Holder = StringOrEmpty(Record, TEXT("holder"));
					Decision.HolderKind = StringOrEmpty(Record, TEXT("holder_kind"));
					Decision.Action = StringOrEmpty(Record, TEXT("action"));
					Decision.HolderPid = Pid;
					// At least 1, so a refused caller does not retry at once, and capped to fit
					// int32 when the record carries a huge ttl.
					Decision.RetryAfterSeconds = static_cast<int32>(FMath::Clamp<int64>(
						TessaronSharedFiles::SaturatingSub(TessaronSharedFiles::SaturatingAdd(AcquiredAt, RecordTtl), Now), 1, MAX_int32));
					return Decision;
				}
			}
		}

		const TSharedRef<FJsonObject> NewRecord = MakeShared<FJsonObject>();
		NewRecord->SetStringField(TEXT("uproject_path"), GetNormalizedProjectPath());
		NewRecord->SetStringField(TEXT("holder"), Holder);
		NewRecord->SetNumberField(TEXT("holder_pid"), HolderPid);
		NewRecord->SetStringField(TEXT("holder_kind"), HolderKind);
		NewRecord->SetStringField(TEXT("action"), Action);
		NewRecord->SetNumberField(TEXT("acquired_at"), static_cast<double>(Now));
		NewRecord->SetNumberField(TEXT("ttl"), Ttl);
		if (!WriteHolderAtomic(NewRecord))
		{
			// Without a record on disk nobody else would see this holder: granting would let two builds run.
			Decision.bAcquired = false;
			Decision.RetryAfterSeconds = 1;
		}
		return Decision;
	}

	void Release(const FString& Holder)
	{
		FScopedLockFile Guard(GetLockFilePath(), LockTimeoutSeconds);
		const TSharedPtr<FJsonObject> Record = ReadHolder();
		// A holder whose claim lapsed and was taken over finds another name here and leaves that
		// record alone.
		if (Record.IsValid() && StringOrEmpty(Record, TEXT("holder")).Equals(Holder, ESearchCase::IgnoreCase))
		{
			// The flags accept a file that is already gone, delete a read-only one and keep quiet
			// about failure.
			IFileManager::Get().Delete(*GetHolderFilePath(), false, true, true);
		}
	}
}
