/*
 * Streams a response body to disk under a byte cap and gives it its final name only after a 2xx
 * answer that was neither too large, cancelled nor badly written. SendToFile opens a ".part" file,
 * makes FCappedFileStream the request's receive stream and lets StopPastCap end the transfer
 * early. The completion handler closes the stream, merges the flags of both into one outcome,
 * renames or deletes the part file and reports on the game thread. SendForBytes takes the same
 * path through a scratch file and loads the result into memory.
 */
#include "Net/TessaronHttpDownload.h"

#include "AssetGen/TessaronAssetGenFiles.h"
#include "AssetGen/TessaronAssetGenCancel.h"
#include "Async/Async.h"
#include "CoreGlobals.h"
#include "HAL/FileManager.h"
#include "Interfaces/IHttpResponse.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/Paths.h"
#include "Serialization/Archive.h"
#include "Instance/TessaronPlatformFiles.h"
#include "TessaronOwnedFiles.h"

#include <atomic>

namespace TessaronHttpDownloadLocal
{
	constexpr int64 MaxErrorBodyBytes = 4096;

	// The receive stream: the HTTP module writes the body here from its own thread. Past the cap it refuses
	// the bytes and flags itself, which ends the transfer.
	class FCappedFileStream final : public FArchive
	{
	public:
		FCappedFileStream(FArchive* InFile, int64 InMaxBytes)
			: File(InFile)
			, MaxBytes(InMaxBytes)
		{
		}

		virtual void Serialize(void* Data, int64 Length) override
		{
			if (IsError() || Length <= 0)
			{
				return;
			}
			// A chunk that would pass the cap is refused whole, not cut. With a cap of 100 and 90
			// bytes written, a chunk of 10 is taken, while one of 20 leaves the file at 90 and
			// sets the error.
			const int64 After = Written.load() + Length;
			if (After > MaxBytes)
			{
				bTooLarge = true;
				SetError();
				return;
			}
			File->Serialize(Data, Length);
			if (File->IsError())
			{
				bWriteFailed = true;
				SetError();
				return;
			}
			Written = After;
		}

		virtual int64 Tell() override { return Written.load(); }
		virtual int64 TotalSize() override { return Written.load(); }

		// Closes the file once; false when its last write failed.
		virtual bool Close() override
		{
			if (!File)
			{
				return !bWriteFailed.load();
			}
			const bool bClosed = File->Close();
			File.Reset();
			if (!bClosed)
			{
				// Buffered bytes may reach the disk only on closing, so a failure here counts as a
				// failed write even when each Serialize went well.
				bWriteFailed = true;
			}
			return !bWriteFailed.load();
		}

		TUniquePtr<FArchive> File;
		const int64 MaxBytes;
		std::atomic<int64> Written{0};
		std::atomic<bool> bTooLarge{false};
		std::atomic<bool> bWriteFailed{false};
	};

	FString ReadErrorBody(const FString& Path)
	{
		TUniquePtr<FArchive> Reader(IFileManager::Get().CreateFileReader(*Path));
		if (!Reader)
		{
			return FString();
		}
		const int64 Size = FMath::Min<int64>(Reader->TotalSize(), MaxErrorBodyBytes);
		if (Size <= 0)
		{
			return FString();
		}
		TArray<uint8> Bytes;
		Bytes.SetNumUninitialized(static_cast<int32>(Size));
		Reader->Serialize(Bytes.GetData(), Size);
		// The bytes have no terminator, so the length is passed along with them.
		const FUTF8ToTCHAR Converted(reinterpret_cast<const ANSICHAR*>(Bytes.GetData()), Bytes.Num());
		return FString(Converted.Length(), Converted.Get());
	}
}

TSharedRef<FTessaronTransferStop> TessaronHttpDownload::StopPastCap(const TSharedRef<IHttpRequest, ESPMode::ThreadSafe>& Request,
	int64 MaxBytes, const FString& JobId)
{
	TSharedRef<FTessaronTransferStop> Stop = MakeShared<FTessaronTransferStop>();
	Request->OnRequestProgress64().BindLambda([Stop, JobId, MaxBytes](FHttpRequestPtr InRequest, uint64, uint64 Received)
	{
		// The first reason stands: later progress calls neither cancel again nor set the second
		// flag.
		if (!InRequest.IsValid() || Stop->bTooLarge.load() || Stop->bCanceled.load())
		{
			return;
		}
		// The cap is clamped before the cast, since a negative one would turn into a huge unsigned
		// number and never be passed. As 0 it stops the transfer at the first byte.
		if (Received > static_cast<uint64>(FMath::Max<int64>(MaxBytes, 0)))
		{
			Stop->bTooLarge = true;
			InRequest->CancelRequest();
		}
		else if (TessaronAssetGen::IsJobCanceled(JobId))
		{
			Stop->bCanceled = true;
			InRequest->CancelRequest();
		}
	});
	return Stop;
}

void TessaronHttpDownload::SendToFile(const TSharedRef<IHttpRequest, ESPMode::ThreadSafe>& Request, const FString& Path, int64 MaxBytes,
	const FString& JobId, TFunction<void(const FTessaronDownloadOutcome&)> OnDone)
{
	using namespace TessaronHttpDownloadLocal;
	const FString PartPath = Path + TEXT(".part");
	FArchive* Writer = nullptr;
	if (TessaronOwnedFiles::IsBelowProject(Path))
	{
		// In the project the part file is made where nothing is before the writer opens it (a linked folder on the
		// way is followed); a regular file left by an earlier try goes first, anything else there (a link) stops the
		// download.
		FString Error;
		TessaronOwnedFiles::EKind Target = TessaronOwnedFiles::EKind::Missing;
		const FString Root = TessaronOwnedFiles::ProjectRoot();
		// The final name is inspected before anything is sent, so an unsuitable target fails here
		// and not after the whole body has arrived.
		if (TessaronOwnedFiles::Inspect(Root, Path, Target, Error)
			&& (Target == TessaronOwnedFiles::EKind::Missing || Target == TessaronOwnedFiles::EKind::File)
			&& TessaronOwnedFiles::DeleteRegularFile(Root, PartPath, Error)
			&& TessaronOwnedFiles::WriteFile(Root, PartPath, TArrayView<const uint8>(), TessaronOwnedFiles::EWrite::CreateNew, Error))
		{
			Writer = IFileManager::Get().CreateFileWriter(*PartPath);
		}
	}
	else
	{
		IFileManager::Get().MakeDirectory(*FPaths::GetPath(Path), true);
		Writer = IFileManager::Get().CreateFileWriter(*PartPath);
	}
	if (!Writer)
	{
		// The request is never sent in this case, and OnDone runs before SendToFile returns, on
		// the caller's thread.
		FTessaronDownloadOutcome Outcome;
		Outcome.bWriteFailed = true;
		OnDone(Outcome);
		return;
	}
	TSharedRef<FCappedFileStream> Stream = MakeShared<FCappedFileStream>(Writer, MaxBytes);
	Request->SetResponseBodyReceiveStream(Stream);
	const TSharedRef<FTessaronTransferStop> Stop = StopPastCap(Request, MaxBytes, JobId);
	Request->OnProcessRequestComplete().BindLambda(
		[Stream, Stop, Path, PartPath, JobId, OnDone = MoveTemp(OnDone)](FHttpRequestPtr, FHttpResponsePtr Response, bool bSucceeded) mutable
		{
			FTessaronDownloadOutcome Outcome;
			// Closing comes first because the steps below read, rename or delete the part file by
			// its path, which needs its bytes flushed and its handle released.
			const bool bClosed = Stream->Close();
			Outcome.Bytes = Stream->Written.load();
			Outcome.bTooLarge = Stream->bTooLarge.load() || Stop->bTooLarge.load();
			// Asking again catches a job cancelled after the last progress call. Past the cap the
			// question is skipped, so a late cancel does not blur the reason.
			Outcome.bCanceled = Stop->bCanceled.load() || (!Outcome.bTooLarge && TessaronAssetGen::IsJobCanceled(JobId));
			Outcome.bWriteFailed = !bClosed;
			Outcome.Response = Response;
			if (Response.IsValid())
			{
				// A transfer that broke off can still carry a response with status 200; without
				// bSucceeded it is not an answer, and nothing is saved.
				Outcome.bAnswered = bSucceeded;
				Outcome.Status = Response->GetResponseCode();
				Outcome.ContentType = Response->GetContentType();
			}
			const bool bOkStatus = Outcome.bAnswered && Outcome.Status >= 200 && Outcome.Status <= 299;
			if (Outcome.bAnswered && !bOkStatus)
			{
				// Until now the error text sits in the part file like any other body, so it has to
				// be read before the deletion below.
				Outcome.ErrorBody = ReadErrorBody(PartPath);
			}
			if (bOkStatus && !Outcome.bTooLarge && !Outcome.bCanceled && !Outcome.bWriteFailed)
			{
				Outcome.bSaved = TessaronPlatformFiles::RenameReplacing(Path, PartPath);
				Outcome.bWriteFailed = !Outcome.bSaved;
			}
			if (!Outcome.bSaved)
			{
				TessaronAssetGen::DeleteWrittenFile(PartPath);
			}
			// A request whose delegates run on the HTTP thread still answers its caller on the game thread.
			if (IsInGameThread())
			{
				OnDone(Outcome);
				return;
			}
			AsyncTask(ENamedThreads::GameThread, [Outcome, OnDone = MoveTemp(OnDone)]() { OnDone(Outcome); });
		});
	// Sent last, once the stream and both delegates are in place.
	Request->ProcessRequest();
}

void TessaronHttpDownload::SendForBytes(const TSharedRef<IHttpRequest, ESPMode::ThreadSafe>& Request, int64 MaxBytes, const FString& JobId,
	TFunction<void(const FTessaronDownloadOutcome& Outcome, TArray<uint8>& Body)> OnDone)
{
	const FString Scratch = NewScratchPath(TEXT("body"));
	SendToFile(Request, Scratch, MaxBytes, JobId, [Scratch, OnDone = MoveTemp(OnDone)](const FTessaronDownloadOutcome& Outcome)
	{
		TArray<uint8> Body;
		FTessaronDownloadOutcome Read = Outcome;
		// A saved file that cannot be read back is reported as a failed write with an empty body,
		// so bSaved still means that Body is complete.
		if (Outcome.bSaved && !FFileHelper::LoadFileToArray(Body, *Scratch))
		{
			Body.Empty();
			Read.bSaved = false;
			Read.bWriteFailed = true;
		}
		TessaronAssetGen::DeleteWrittenFile(Scratch);
		OnDone(Read, Body);
	});
}

FString TessaronHttpDownload::NewScratchPath(const FString& Extension)
{
	const FString Dir = FPaths::ConvertRelativePathToFull(FPaths::ProjectSavedDir() / TEXT("TessaronAssetGen") / TEXT("Downloads"));
	IFileManager::Get().MakeDirectory(*Dir, true);
	// A fresh GUID for each call keeps parallel downloads from sharing a scratch file or its
	// ".part" file.
	const FString Name = FGuid::NewGuid().ToString(EGuidFormats::Digits).ToLower();
	return Dir / (Extension.IsEmpty() ? Name : Name + TEXT(".") + Extension);
}

FString TessaronHttpDownload::DescribeSize(int64 Bytes)
{
	constexpr int64 MiB = 1024 * 1024;
	constexpr int64 GiB = 1024 * MiB;
	// Larger units are used only where they are exact, with GiB in halves: 1610612736 gives "1.5
	// GiB", 1342177280 (1.25 GiB) gives "1280 MiB", and 1048577 gives "1048577 bytes".
	if (Bytes >= GiB && Bytes % (GiB / 2) == 0)
	{
		return FString::Printf(TEXT("%g GiB"), double(Bytes) / double(GiB));
	}
	if (Bytes >= MiB && Bytes % MiB == 0)
	{
		return FString::Printf(TEXT("%lld MiB"), static_cast<long long>(Bytes / MiB));
	}
	return FString::Printf(TEXT("%lld bytes"), static_cast<long long>(Bytes));
}
