// A provider scripted per test case, registered under a real vendor id in place of the one the core module
// registers: it answers IsConfigured as told, records every request with its job id, and calls back with
// the scripted result inside the call, from a worker thread, or never.
#pragma once

#include "Async/Async.h"
#include "TessaronAssetImportRegistry.h"

#include <mutex>
#include <vector>

namespace ImportTest
{
	enum class ECallback
	{
		// Before Search or DownloadModel returns, on the calling thread.
		InsideCall,
		// From a background worker, after the call returned.
		Worker,
		// Never: the job stays as the handler left it.
		Never,
	};

	struct FProviderScript
	{
		bool bConfigured = true;
		FString Reason;
		ECallback Callback = ECallback::InsideCall;
		FAssetImportSearchResult Search;
		FAssetImportDownloadResult Download;

		// What the provider was asked, in order.
		int32 ConfiguredChecks = 0;
		std::vector<FAssetImportSearchRequest> Searches;
		std::vector<FAssetImportDownloadRequest> Downloads;
		std::vector<FString> JobIds;
		// Callbacks held back by ECallback::Never.
		std::vector<FAssetImportSearchCallback> HeldSearches;
		std::vector<FAssetImportDownloadCallback> HeldDownloads;
		std::mutex Mutex;
	};

	class FScriptedImportProvider : public ITessaronAssetImportProvider
	{
	public:
		FScriptedImportProvider(const FString& InVendorId, TSharedRef<FProviderScript> InScript) : VendorId(InVendorId), Script(InScript) {}

		virtual FString GetVendorId() const override { return VendorId; }
		virtual FString GetDisplayName() const override { return VendorId; }
		virtual bool IsConfigured(FString& OutReason) const override
		{
			std::lock_guard<std::mutex> Guard(Script->Mutex);
			++Script->ConfiguredChecks;
			OutReason = Script->Reason;
			return Script->bConfigured;
		}
		virtual bool TryParseUrl(const FString& Url, FString& OutModelUid) const override { return false; }

		virtual void Search(const FAssetImportSearchRequest& Request, const FString& JobId, FAssetImportSearchCallback OnComplete) override
		{
			{
				std::lock_guard<std::mutex> Guard(Script->Mutex);
				Script->Searches.push_back(Request);
				Script->JobIds.push_back(JobId);
			}
			Deliver(MoveTemp(OnComplete), Script->Search, Script->HeldSearches);
		}

		virtual void DownloadModel(const FAssetImportDownloadRequest& Request, const FString& JobId, FAssetImportDownloadCallback OnComplete) override
		{
			{
				std::lock_guard<std::mutex> Guard(Script->Mutex);
				Script->Downloads.push_back(Request);
				Script->JobIds.push_back(JobId);
			}
			Deliver(MoveTemp(OnComplete), Script->Download, Script->HeldDownloads);
		}

	private:
		template <typename CallbackType, typename ResultType>
		void Deliver(CallbackType OnComplete, const ResultType& Result, std::vector<CallbackType>& Held)
		{
			switch (Script->Callback)
			{
			case ECallback::InsideCall:
				OnComplete(Result);
				break;
			case ECallback::Worker:
				AsyncTask(ENamedThreads::AnyBackgroundThreadNormalTask, [OnComplete = MoveTemp(OnComplete), Result]() mutable { OnComplete(Result); });
				break;
			case ECallback::Never:
			{
				std::lock_guard<std::mutex> Guard(Script->Mutex);
				Held.push_back(MoveTemp(OnComplete));
				break;
			}
			}
		}

		FString VendorId;
		TSharedRef<FProviderScript> Script;
	};

	// Registers a scripted provider under VendorId (replacing whatever was there) and returns its script.
	inline TSharedRef<FProviderScript> InstallScriptedProvider(const TCHAR* VendorId)
	{
		TSharedRef<FProviderScript> Script = MakeShared<FProviderScript>();
		FTessaronAssetImportRegistry::Get().RegisterProvider(MakeUnique<FScriptedImportProvider>(VendorId, Script));
		return Script;
	}
}
