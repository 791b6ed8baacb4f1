#pragma once

// The steps every ElevenLabs generation and voice operation takes around its own request: the key check,
// the account gate before anything that would be charged is sent, the senders that add output_format,
// and the refusals and progress reports on the way.

#include "CoreMinimal.h"
#include "AssetGen/TessaronAssetGenCancel.h"
#include "AudioGen/ElevenLabsAudioGenProvider.h"
#include "TessaronAsyncJobRegistry.h"

namespace ElevenLabsJob
{
	template <typename TResult>
	void Refuse(TFunction<void(TResult)>& OnComplete, const FString& Error)
	{
		TResult Result;
		Result.bSuccess = false;
		Result.Error = Error;
		OnComplete(MoveTemp(Result));
	}

	inline void Progress(const FString& JobId, float Value, const TCHAR* Text)
	{
		FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, Value, Text);
	}

	// False, with the refusal already sent, when the provider has no usable key.
	template <typename TResult>
	bool KeyIsSet(const FElevenLabsAudioGenProvider& Provider, TFunction<void(TResult)>& OnComplete)
	{
		FString Error;
		if (!Provider.IsConfigured(Error))
		{
			Refuse(OnComplete, Error);
			return false;
		}
		return true;
	}

	inline FElevenLabsSendFunction JsonLauncher(const FString& Path, TSharedPtr<FJsonObject> Body, const FString& Accept)
	{
		return [Path, Body, Accept](const FString& Format, FElevenLabsResponseCallback OnResponse)
		{
			ElevenLabsHttp::PostJson(ElevenLabsHttp::BaseUrl() + Path + TEXT("?output_format=") + Format, Body, Accept, MoveTemp(OnResponse));
		};
	}

	// BodyFile: see ElevenLabsHttp::PostMultipart.
	inline FElevenLabsSendFunction MultipartLauncher(const FString& Path, TSharedRef<FElevenLabsMultipart> Body, const FString& Accept,
		const FString& BodyFile = FString())
	{
		return [Path, Body, Accept, BodyFile](const FString& Format, FElevenLabsResponseCallback OnResponse)
		{
			ElevenLabsHttp::PostMultipart(ElevenLabsHttp::BaseUrl() + Path + TEXT("?output_format=") + Format, Body->Boundary, Body->Bytes, Accept,
				MoveTemp(OnResponse), BodyFile);
		};
	}
}

template <typename TResult, typename TContinue>
void FElevenLabsAudioGenProvider::RunPastGate(FGate Gate, const TCHAR* ProgressText, const FString& JobId, TFunction<void(TResult)> OnComplete, TContinue Continue)
{
	ElevenLabsJob::Progress(JobId, 0.02f, ProgressText);
	(this->*Gate)([LifeRef = Life, JobId, OnComplete = MoveTemp(OnComplete), Continue = MoveTemp(Continue)](bool bAllowed, FString Message) mutable
	{
		// A provider shut down meanwhile is never touched again: Continue would reach it.
		if (!bAllowed || !LifeRef->bAlive)
		{
			ElevenLabsJob::Refuse(OnComplete, LifeRef->bAlive ? Message : FString(ShutDownMessage));
			return;
		}
		// A job canceled while the gate was being checked sends nothing that would be charged.
		if (TessaronAssetGen::IsJobCanceled(JobId))
		{
			ElevenLabsJob::Refuse(OnComplete, CanceledMessage);
			return;
		}
		Continue(OnComplete);
	});
}
