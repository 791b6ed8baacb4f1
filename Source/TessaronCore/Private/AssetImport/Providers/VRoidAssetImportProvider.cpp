#include "AssetImport/Providers/VRoidAssetImportProvider.h"

#include "AssetImport/Providers/ImportProviderFiles.h"
#include "AssetImport/Providers/VRoidHubApi.h"
#include "AssetImport/Providers/VRoidHubAuth.h"
#include "AssetImportHttp.h"
#include "HAL/FileManager.h"
#include "Internationalization/Regex.h"
#include "Misc/Paths.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronLogCategories.h"
#include "TessaronSettings.h"

using TessaronAssetImport::FVRoidHubCharacterModel;
using TessaronAssetImport::FVRoidHubDownloadLicense;
namespace VRoidHubApi = TessaronAssetImport::VRoidHubApi;
namespace VRoidHubAuth = TessaronAssetImport::VRoidHubAuth;

namespace VRoidAssetImportProviderLocal
{
	// The site's host as pasted page URLs carry it (the API origin may be a loopback fake under test).
	const TCHAR* const PageHost = TEXT("hub.vroid.com");
	const TCHAR* const PageUrlPattern = TEXT("hub\\.vroid\\.com(?:/[a-zA-Z-]+)?(?:/characters/\\d+)?/models/(\\d+)");

	// A listing that keeps linking new pages is given up after this many; the hits so far are the answer.
	constexpr int32 MaxSearchPages = 50;

	struct FSearchState
	{
		FString JobId;
		int32 Count = VRoidImport::DefaultCount;
		bool bDownloadableOnly = true;
		FString AccessToken;
		// Every page link requested so far: a link seen again would only repeat the same page.
		TSet<FString> FetchedPages;
		FAssetImportSearchResult Result;
		FAssetImportSearchCallback OnDone;
	};
	using FSearchStateRef = TSharedRef<FSearchState, ESPMode::ThreadSafe>;

	struct FDownloadState
	{
		FString ModelUid;
		FString JobId;
		FString AccessToken;
		FVRoidHubCharacterModel Model;
		FAssetImportDownloadCallback OnDone;
	};
	using FDownloadStateRef = TSharedRef<FDownloadState, ESPMode::ThreadSafe>;

	bool ImportSwitchesOn()
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		return Settings == nullptr || (Settings->bAssetImportEnabled && Settings->bVRoidHubEnabled);
	}

	void Progress(const FString& JobId, float Value, const FString& Message)
	{
		FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, Value, Message);
	}

	// Hits already gathered are still an answer; only a search without any fails.
	void FinishSearchWithFailure(const FSearchStateRef& State, const FString& Message)
	{
		FAssetImportSearchResult Result = MoveTemp(State->Result);
		Result.bSuccess = Result.Hits.Num() > 0;
		Result.Error = Result.bSuccess ? FString() : Message;
		FAssetImportSearchCallback OnDone = MoveTemp(State->OnDone);
		OnDone(MoveTemp(Result));
	}

	void FetchPage(const FSearchStateRef& State, const FString& PathAndQuery);

	void OnPage(const FSearchStateRef& State, bool bOk, const TArray<FVRoidHubCharacterModel>& Models, const FString& NextHref, const FString& Error)
	{
		if (!bOk)
		{
			FinishSearchWithFailure(State, FString::Printf(TEXT("VRoid Hub list failed: %s"), *Error));
			return;
		}
		TArray<FAssetImportSearchHit>& Hits = State->Result.Hits;
		for (const FVRoidHubCharacterModel& Model : Models)
		{
			if (Hits.Num() >= State->Count)
			{
				break;
			}
			if (State->bDownloadableOnly && !Model.bIsDownloadable)
			{
				continue;
			}
			Hits.Add(VRoidImport::HitFromModel(Model));
		}
		if (Hits.Num() < State->Count && Models.Num() > 0 && !NextHref.IsEmpty())
		{
			if (!State->FetchedPages.Contains(NextHref) && State->FetchedPages.Num() < MaxSearchPages)
			{
				Progress(State->JobId, 0.5f, FString::Printf(TEXT("VRoid Hub: %d results, fetching next page"), Hits.Num()));
				FetchPage(State, NextHref);
				return;
			}
			UE_LOG(LogVRoidImport, Warning, TEXT("VRoid Hub: stopped paging after %d pages (next link %s); keeping %d results"),
				State->FetchedPages.Num(), *NextHref, Hits.Num());
		}
		Progress(State->JobId, 1.0f, FString::Printf(TEXT("VRoid Hub: %d results"), Hits.Num()));
		FAssetImportSearchResult Result = MoveTemp(State->Result);
		Result.bSuccess = true;
		Result.Error.Empty();
		FAssetImportSearchCallback OnDone = MoveTemp(State->OnDone);
		OnDone(MoveTemp(Result));
	}

	void FetchPage(const FSearchStateRef& State, const FString& PathAndQuery)
	{
		State->FetchedPages.Add(PathAndQuery);
		VRoidHubApi::FetchCharacterModelPage(State->AccessToken, PathAndQuery,
			[State](bool bOk, const TArray<FVRoidHubCharacterModel>& Models, const FString& NextHref, const FString& Error)
			{
				OnPage(State, bOk, Models, NextHref, Error);
			});
	}

	void FailDownload(const FDownloadStateRef& State, const FString& Message)
	{
		UE_LOG(LogVRoidImport, Warning, TEXT("%s"), *Message);
		FAssetImportDownloadResult Result;
		Result.Error = Message;
		FAssetImportDownloadCallback OnDone = MoveTemp(State->OnDone);
		OnDone(MoveTemp(Result));
	}

	// The terms are shown to the user in the log; they allow or refuse nothing.
	void LogLicenseTerms(const FVRoidHubCharacterModel& Model)
	{
		if (Model.VrmFormat.Equals(TEXT("vrm10"), ESearchCase::IgnoreCase))
		{
			const TessaronAssetImport::FVRoidHubVrm1License& L = Model.Vrm1License;
			UE_LOG(LogVRoidImport, Log, TEXT("VRoid Hub model %s (\"%s\") VRM-1 license — avatar:%s commercial:%s corporate_commercial:%s modification:%s modification_redistribution:%s redistribution:%s credit:%s antisocial_or_hate:%s sexual:%s violent:%s political:%s third_party_avatar:%s url:%s"),
				*Model.Id, *Model.Name, *L.AvatarPermission, *L.CommercialUse, *L.CorporateCommercialUse, *L.Modification, *L.ModificationRedistribution,
				*L.Redistribution, *L.Credit, *L.AntisocialOrHateUse, *L.ExcessivelySexualUse, *L.ExcessivelyViolentUse, *L.PoliticalOrReligiousUse,
				*L.ThirdPartyAvatarUse, *L.LicenseUrl);
		}
		else if (Model.VrmFormat.Equals(TEXT("vrm0"), ESearchCase::IgnoreCase))
		{
			const TessaronAssetImport::FVRoidHubVrm0License& L = Model.Vrm0License;
			UE_LOG(LogVRoidImport, Log, TEXT("VRoid Hub model %s (\"%s\") VRM-0 license — characterization:%s personal_commercial:%s corporate_commercial:%s modification:%s redistribution:%s sexual:%s violent:%s credit:%s license_name:%s other_license_url:%s other_permission_url:%s"),
				*Model.Id, *Model.Name, *L.CharacterizationAllowedUser, *L.PersonalCommercialUse, *L.CorporateCommercialUse, *L.Modification,
				*L.Redistribution, *L.SexualExpression, *L.ViolentExpression, *L.Credit, *L.LicenseName, *L.OtherLicenseUrl, *L.OtherPermissionUrl);
		}
	}

	// The folder and file are named after the requested id, which was checked to be digits. Empty when the
	// folder cannot be made (the download has failed then).
	FString MakeVrmPath(const FDownloadStateRef& State)
	{
		FString Folder;
		FString FolderError;
		if (!TessaronImportProviderFiles::MakeWorkFolder(TEXT("vroidhub"), State->ModelUid, Folder, FolderError))
		{
			FailDownload(State, FString::Printf(TEXT("VRoid Hub: could not create cache dir %s (%s)"),
				*TessaronImportProviderFiles::WorkFolderPath(TEXT("vroidhub"), State->ModelUid), *FolderError));
			return FString();
		}
		return FPaths::Combine(FPaths::ConvertRelativePathToFull(Folder), State->ModelUid + TEXT(".vrm"));
	}

	void OnVrmFile(const FDownloadStateRef& State, const FString& VrmPath)
	{
		const FVRoidHubCharacterModel& Model = State->Model;
		UE_LOG(LogVRoidImport, Log, TEXT("VRoid Hub: downloaded model %s (%s) as %lld bytes → %s"), *Model.Id, *Model.Name,
			static_cast<long long>(IFileManager::Get().FileSize(*VrmPath)), *VrmPath);
		Progress(State->JobId, 1.0f, TEXT("VRoid Hub: VRM downloaded"));

		FAssetImportDownloadResult Result;
		Result.bSuccess = true;
		Result.Kind = EAssetImportPayloadKind::Mesh;
		Result.Files.Add({ VrmPath, TEXT("mesh") });
		Result.Meta.Uid = Model.Id;
		Result.Meta.Name = Model.Name;
		Result.Meta.Author = Model.AuthorName;
		Result.Meta.License = VRoidImport::LicenseLabel(Model);
		Result.Meta.ThumbnailUrl = Model.ThumbnailUrl;
		Result.Meta.ViewerUrl = Model.ViewerUrl;
		Result.Meta.bRigged = true;
		FAssetImportDownloadCallback OnDone = MoveTemp(State->OnDone);
		OnDone(MoveTemp(Result));
	}

	void OnLicense(const FDownloadStateRef& State, const FVRoidHubDownloadLicense& License)
	{
		Progress(State->JobId, 0.5f, TEXT("VRoid Hub: downloading VRM"));
		const FString VrmPath = MakeVrmPath(State);
		if (VrmPath.IsEmpty())
		{
			return;
		}
		VRoidHubApi::DownloadVrm(State->AccessToken, License.Id, VrmPath, [State, VrmPath](bool bOk, const FString& Error)
		{
			if (!bOk)
			{
				FailDownload(State, FString::Printf(TEXT("VRoid Hub: VRM download failed for model %s: %s"), *State->Model.Id, *Error));
				return;
			}
			OnVrmFile(State, VrmPath);
		});
	}

	void OnModel(const FDownloadStateRef& State, const FVRoidHubCharacterModel& Model)
	{
		State->Model = Model;
		if (!Model.bIsDownloadable)
		{
			FailDownload(State, FString::Printf(TEXT("VRoid Hub: model \"%s\" is not available for download — the author has not enabled the download permission for this model."), *Model.Name));
			return;
		}
		LogLicenseTerms(Model);
		Progress(State->JobId, 0.3f, TEXT("VRoid Hub: requesting download license"));
		VRoidHubApi::CreateDownloadLicense(State->AccessToken, Model.Id, Model.LatestVersionId, [State](bool bOk, const FVRoidHubDownloadLicense& License, const FString& Error)
		{
			if (!bOk)
			{
				FailDownload(State, FString::Printf(TEXT("VRoid Hub: download_licenses POST failed for model %s: %s"), *State->Model.Id, *Error));
				return;
			}
			OnLicense(State, License);
		});
	}
}

FString VRoidImport::LicenseLabel(const TessaronAssetImport::FVRoidHubCharacterModel& Model)
{
	if (Model.VrmFormat.Equals(TEXT("vrm10"), ESearchCase::IgnoreCase))
	{
		const FString& Url = Model.Vrm1License.LicenseUrl;
		return Url.IsEmpty() ? FString(TEXT("VRoidHub-VRM1")) : FString::Printf(TEXT("VRoidHub-VRM1 (%s)"), *Url);
	}
	if (Model.VrmFormat.Equals(TEXT("vrm0"), ESearchCase::IgnoreCase))
	{
		const FString& Name = Model.Vrm0License.LicenseName;
		return Name.IsEmpty() ? FString(TEXT("VRoidHub-VRM0")) : FString::Printf(TEXT("VRoidHub-VRM0 (%s)"), *Name);
	}
	return TEXT("VRoidHub");
}

FAssetImportSearchHit VRoidImport::HitFromModel(const TessaronAssetImport::FVRoidHubCharacterModel& Model)
{
	FAssetImportSearchHit Hit;
	Hit.Uid = Model.Id;
	Hit.Name = Model.Name;
	Hit.Author = Model.AuthorName;
	Hit.License = LicenseLabel(Model);
	Hit.ThumbnailUrl = Model.ThumbnailUrl;
	Hit.ViewerUrl = Model.ViewerUrl;
	Hit.bRigged = true;
	Hit.AssetType = TEXT("vrm");
	Hit.Extra.Add(TEXT("downloadable"), Model.bIsDownloadable ? TEXT("true") : TEXT("false"));
	Hit.Extra.Add(TEXT("author_id"), Model.AuthorId);
	return Hit;
}

int32 VRoidImport::EffectiveCount(int32 Limit)
{
	return FMath::Min(Limit > 0 ? Limit : DefaultCount, MaxCount);
}

FString VRoidImport::FirstPagePath(const FString& LowerScope, const FString& Query, int32 Count, bool bDownloadableOnly)
{
	if (LowerScope == TEXT("search"))
	{
		FString Path = FString::Printf(TEXT("/api/search/character_models?keyword=%s&count=%d"), *AssetImportHttp::PercentEncode(Query), Count);
		if (bDownloadableOnly)
		{
			Path += TEXT("&is_downloadable=true");
		}
		return Path;
	}
	if (LowerScope == TEXT("mine"))
	{
		return FString::Printf(TEXT("/api/account/character_models?count=%d"), Count);
	}
	if (LowerScope == TEXT("hearts"))
	{
		return FString::Printf(TEXT("/api/hearts?count=%d"), Count);
	}
	return FString();
}

bool FVRoidAssetImportProvider::IsConfigured(FString& OutReason) const
{
	if (const UTessaronSettings* Settings = UTessaronSettings::Get())
	{
		if (!Settings->bAssetImportEnabled)
		{
			OutReason = TEXT("Asset import is disabled (Project Settings → Dravik → Asset Import).");
			return false;
		}
		if (!Settings->bVRoidHubEnabled)
		{
			OutReason = TEXT("VRoid Hub provider is disabled (Project Settings → Dravik → Asset Import|VRoid Hub).");
			return false;
		}
	}
	if (!VRoidHubAuth::HasClientCredentials())
	{
		OutReason = TEXT("VRoid Hub OAuth client is not configured — see Docs/VROID_HUB_IMPORT.md.");
		return false;
	}
	return true;
}

bool FVRoidAssetImportProvider::TryParseUrl(const FString& Url, FString& OutModelUid) const
{
	using namespace VRoidAssetImportProviderLocal;
	OutModelUid.Empty();
	if (!Url.Contains(PageHost, ESearchCase::IgnoreCase))
	{
		return false;
	}
	FRegexMatcher Matcher(FRegexPattern(PageUrlPattern), Url);
	if (!Matcher.FindNext())
	{
		return false;
	}
	OutModelUid = Matcher.GetCaptureGroup(1);
	return !OutModelUid.IsEmpty();
}

void FVRoidAssetImportProvider::Search(const FAssetImportSearchRequest& Request, const FString& JobId, FAssetImportSearchCallback OnComplete)
{
	using namespace VRoidAssetImportProviderLocal;
	if (!ImportSwitchesOn())
	{
		FAssetImportSearchResult Disabled;
		Disabled.Error = TEXT("VRoid Hub import is disabled (Project Settings → Dravik → Asset Import|VRoid Hub).");
		OnComplete(MoveTemp(Disabled));
		return;
	}
	const FString Scope = Request.Scope.IsEmpty() ? FString(TEXT("search")) : Request.Scope.ToLower();

	FSearchStateRef State = MakeShared<FSearchState, ESPMode::ThreadSafe>();
	State->JobId = JobId;
	State->Count = VRoidImport::EffectiveCount(Request.Limit);
	State->bDownloadableOnly = Request.bDownloadableOnly;
	State->OnDone = MoveTemp(OnComplete);

	if (Scope == TEXT("search"))
	{
		if (Request.Query.IsEmpty())
		{
			FinishSearchWithFailure(State, TEXT("VRoid Hub search needs a keyword (query)."));
			return;
		}
		// Public models need no sign-in: the keyword search goes out without a token.
		FetchPage(State, VRoidImport::FirstPagePath(Scope, Request.Query, State->Count, State->bDownloadableOnly));
		return;
	}
	const FString FirstPage = VRoidImport::FirstPagePath(Scope, Request.Query, State->Count, State->bDownloadableOnly);
	if (FirstPage.IsEmpty())
	{
		FinishSearchWithFailure(State, FString::Printf(TEXT("Unknown VRoid scope '%s'. Use search | mine | hearts."), *Request.Scope));
		return;
	}
	FString Reason;
	if (!IsConfigured(Reason))
	{
		FinishSearchWithFailure(State, Reason);
		return;
	}
	Progress(JobId, 0.05f, TEXT("VRoid Hub: checking sign-in"));
	VRoidHubAuth::EnsureAuthenticated([State, FirstPage](bool bOk, const FString& AccessToken, const TessaronAssetImport::FVRoidHubAccount&, const FString& Error)
	{
		if (!bOk)
		{
			// The reason already says how to sign in.
			FinishSearchWithFailure(State, FString::Printf(TEXT("VRoid Hub sign-in required for this scope: %s."), *Error));
			return;
		}
		State->AccessToken = AccessToken;
		FetchPage(State, FirstPage);
	});
}

void FVRoidAssetImportProvider::DownloadModel(const FAssetImportDownloadRequest& Request, const FString& JobId, FAssetImportDownloadCallback OnComplete)
{
	using namespace VRoidAssetImportProviderLocal;
	FDownloadStateRef State = MakeShared<FDownloadState, ESPMode::ThreadSafe>();
	State->ModelUid = Request.ModelUid;
	State->JobId = JobId;
	State->OnDone = MoveTemp(OnComplete);
	if (Request.ModelUid.IsEmpty())
	{
		FailDownload(State, TEXT("VRoid Hub: empty ModelUid in download request"));
		return;
	}
	// The id becomes a URL path and a folder name: only digits may reach either.
	if (!VRoidHubApi::IsModelId(Request.ModelUid))
	{
		FailDownload(State, FString::Printf(TEXT("VRoid Hub: model id '%s' is not a VRoid Hub model id (digits only)."), *Request.ModelUid));
		return;
	}
	UE_LOG(LogVRoidImport, Log, TEXT("VRoid Hub: download requested for model %s (job %s)"), *Request.ModelUid, *JobId);
	Progress(JobId, 0.05f, TEXT("VRoid Hub: checking sign-in"));
	VRoidHubAuth::EnsureAuthenticated([State](bool bOk, const FString& AccessToken, const TessaronAssetImport::FVRoidHubAccount&, const FString& Error)
	{
		if (!bOk)
		{
			FailDownload(State, FString::Printf(TEXT("VRoid Hub auth failed: %s"), *Error));
			return;
		}
		State->AccessToken = AccessToken;
		Progress(State->JobId, 0.1f, TEXT("VRoid Hub: fetching model"));
		VRoidHubApi::GetCharacterModel(AccessToken, State->ModelUid, [State](bool bModelOk, const FVRoidHubCharacterModel& Model, const FString& ModelError)
		{
			if (!bModelOk)
			{
				FailDownload(State, FString::Printf(TEXT("VRoid Hub: failed to fetch character_models/%s: %s"), *State->ModelUid, *ModelError));
				return;
			}
			OnModel(State, Model);
		});
	});
}
