#include "AssetImport/Providers/FabAssetImportProvider.h"

#include "AssetImport/Providers/FabApi.h"
#include "AssetImport/Providers/FabBuildInstall.h"
#include "AssetImport/Providers/ImportProviderFiles.h"
#include "AssetImport/Providers/TessaronFabAuth.h"
#include "Async/Async.h"
#include "Internationalization/Regex.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronSettings.h"

namespace FabImport
{
	namespace FabProviderLocal
	{
		const int32 DefaultLimit = 24;
		const int32 MaxLimit = 100;
		const int32 MaxVaultEntries = 400;

		void Progress(const FString& JobId, float Fraction, const FString& Message)
		{
			FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, Fraction, Message);
		}

		FString ReadString(const FJsonObject& Object, const TCHAR* Field)
		{
			FString Value;
			Object.TryGetStringField(Field, Value);
			return Value;
		}

		bool ContainsQuery(const FString& Text, const FString& LowerQuery)
		{
			return Text.ToLower().Contains(LowerQuery);
		}

		void AddCandidate(TArray<FString>& Candidates, const FString& Id)
		{
			for (const FString& Existing : Candidates)
			{
				if (Existing.Equals(Id, ESearchCase::IgnoreCase))
				{
					return;
				}
			}
			Candidates.Add(Id);
		}

		bool IsListingId(const FString& Uid)
		{
			const FRegexPattern Pattern(TEXT("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
			FRegexMatcher Matcher(Pattern, Uid);
			return Matcher.FindNext();
		}

		FAssetImportDownloadResult FailedDownload(const FString& Error)
		{
			FAssetImportDownloadResult Result;
			Result.Kind = EAssetImportPayloadKind::UnrealContent;
			Result.Error = Error;
			return Result;
		}
	}

	int32 ClampLimit(int32 Limit)
	{
		return FMath::Min(Limit >= 1 ? Limit : FabProviderLocal::DefaultLimit, FabProviderLocal::MaxLimit);
	}

	FAssetImportSearchHit HitFromLibraryEntry(const FFabLibraryEntry& Entry, const FString& ArtifactId)
	{
		FAssetImportSearchHit Hit;
		Hit.Uid = Entry.AssetId;
		Hit.Name = Entry.Title;
		Hit.Author = Entry.Seller;
		Hit.ThumbnailUrl = Entry.ThumbnailUrl;
		Hit.ViewerUrl = Entry.Url.IsEmpty() ? FabEndpoints::LibraryPageUrl() : Entry.Url;
		Hit.AssetType = Entry.ListingType;
		Hit.Extra.Add(TEXT("namespace"), Entry.AssetNamespace);
		Hit.Extra.Add(TEXT("app_name"), ArtifactId);
		Hit.Extra.Add(TEXT("artifact_id"), ArtifactId);
		Hit.Extra.Add(TEXT("catalog_item_id"), Entry.AssetId);
		Hit.Extra.Add(TEXT("legacy_item_id"), Entry.LegacyItemId);
		Hit.Extra.Add(TEXT("listing_id"), Entry.ListingId);
		Hit.Extra.Add(TEXT("distribution_method"), Entry.DistributionMethod);
		return Hit;
	}

	FAssetImportSearchHit HitFromVaultEntry(const FFabVaultEntry& Entry)
	{
		FAssetImportSearchHit Hit;
		Hit.Uid = Entry.CatalogItemId;
		Hit.Name = Entry.AppName;
		Hit.AssetType = TEXT("fab-vault");
		Hit.ViewerUrl = FabEndpoints::LibraryPageUrl();
		Hit.Extra.Add(TEXT("namespace"), Entry.Namespace);
		Hit.Extra.Add(TEXT("app_name"), Entry.AppName);
		Hit.Extra.Add(TEXT("catalog_item_id"), Entry.CatalogItemId);
		Hit.Extra.Add(TEXT("build_version"), Entry.BuildVersion);
		return Hit;
	}

	FFabVaultEntry VaultEntryFromJson(const FJsonObject& Element)
	{
		using FabProviderLocal::ReadString;
		FFabVaultEntry Entry;
		Entry.Namespace = ReadString(Element, TEXT("namespace"));
		Entry.CatalogItemId = ReadString(Element, TEXT("catalogItemId"));
		Entry.AppName = ReadString(Element, TEXT("appName"));
		Entry.BuildVersion = ReadString(Element, TEXT("buildVersion"));
		return Entry;
	}

	TArray<FFabVaultEntry> ReadVaultEntries(const TArray<TSharedPtr<FJsonValue>>& Vault)
	{
		TArray<FFabVaultEntry> Entries;
		for (const TSharedPtr<FJsonValue>& Value : Vault)
		{
			if (Value.IsValid() && Value->Type == EJson::Object)
			{
				Entries.Add(VaultEntryFromJson(*Value->AsObject()));
			}
		}
		return Entries;
	}

	bool IsEngineVaultEntry(const FFabVaultEntry& Entry)
	{
		return (Entry.Namespace.Equals(TEXT("ue"), ESearchCase::IgnoreCase) && Entry.AppName.StartsWith(TEXT("UE_"), ESearchCase::IgnoreCase))
			|| Entry.AppName.Equals(TEXT("UnrealEngine"), ESearchCase::IgnoreCase);
	}
}

bool FFabAssetImportProvider::IsConfigured(FString& OutReason) const
{
	if (!TessaronImportProviderFiles::CheckImportSwitches(&UTessaronSettings::bFabEnabled,
			TEXT("Fab is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import → Fab."), OutReason))
	{
		return false;
	}
	if (!TessaronFabAuth::IsLoggedIn())
	{
		OutReason = TEXT("Not signed in to Epic/Fab. Run import.fab_login (call it with no args first to get the login URL).");
		return false;
	}
	return true;
}

bool FFabAssetImportProvider::TryParseUrl(const FString& Url, FString& OutModelUid) const
{
	OutModelUid.Empty();
	const FRegexPattern Pattern(TEXT("^https?://(www\\.)?fab\\.com/(i/)?listings/([0-9a-fA-F-]{8,})"));
	FRegexMatcher Matcher(Pattern, Url);
	if (!Matcher.FindNext())
	{
		return false;
	}
	OutModelUid = Matcher.GetCaptureGroup(3);
	return true;
}

void FFabAssetImportProvider::Search(const FAssetImportSearchRequest& Request, const FString& JobId, FAssetImportSearchCallback OnComplete)
{
	AsyncTask(ENamedThreads::AnyBackgroundThreadNormalTask, [Request, JobId, OnComplete = MoveTemp(OnComplete)]()
	{
		RunSearch(Request, JobId, OnComplete);
	});
}

void FFabAssetImportProvider::DownloadModel(const FAssetImportDownloadRequest& Request, const FString& JobId, FAssetImportDownloadCallback OnComplete)
{
	AsyncTask(ENamedThreads::AnyBackgroundThreadNormalTask, [Request, JobId, OnComplete = MoveTemp(OnComplete)]()
	{
		RunDownload(Request, JobId, OnComplete);
	});
}

void FFabAssetImportProvider::RunSearch(const FAssetImportSearchRequest& Request, const FString& JobId, const FAssetImportSearchCallback& OnDone)
{
	using namespace FabImport::FabProviderLocal;
	FAssetImportSearchResult Result;
	FString Token;
	FFabAccount Account;
	if (!TessaronFabAuth::EnsureValidToken(Token, Account, Result.Error))
	{
		OnDone(MoveTemp(Result));
		return;
	}
	const int32 Limit = FabImport::ClampLimit(Request.Limit);
	const FString Query = Request.Query.ToLower();

	Progress(JobId, 0.2f, TEXT("Fab: listing owned Fab library"));
	TArray<FFabLibraryEntry> Entries;
	FString LibraryError;
	if (FabApi::ListOwnedLibrary(Token, Account.AccountId, Entries, LibraryError))
	{
		for (const FFabLibraryEntry& Entry : Entries)
		{
			if (Result.Hits.Num() >= Limit)
			{
				break;
			}
			if (Entry.DistributionMethod.Equals(TEXT("ENGINE"), ESearchCase::IgnoreCase))
			{
				continue;
			}
			if (!Query.IsEmpty() && !ContainsQuery(Entry.Title, Query) && !ContainsQuery(Entry.ListingType, Query)
				&& !ContainsQuery(Entry.DistributionMethod, Query))
			{
				continue;
			}
			Result.Hits.Add(FabImport::HitFromLibraryEntry(Entry, FabApi::PickArtifactForEngine(Entry)));
		}
		Progress(JobId, 1.0f, FString::Printf(TEXT("Fab: %d result(s)"), Result.Hits.Num()));
		Result.bSuccess = true;
		OnDone(MoveTemp(Result));
		return;
	}

	Progress(JobId, 0.25f, FString::Printf(TEXT("Fab: library feed unavailable (%s); listing launcher vault"), *LibraryError));
	TArray<TSharedPtr<FJsonValue>> Vault;
	FString VaultError;
	if (!FabApi::GetJsonArrayBlocking(FabEndpoints::VaultListUrl(), Token, Vault, VaultError))
	{
		Result.Error = FString::Printf(TEXT("Fab: failed to list owned vault: %s"), *VaultError);
		OnDone(MoveTemp(Result));
		return;
	}
	TArray<FFabVaultEntry> Kept = FabImport::ReadVaultEntries(Vault);
	Kept.RemoveAll([](const FFabVaultEntry& Entry) { return Entry.CatalogItemId.IsEmpty() || FabImport::IsEngineVaultEntry(Entry); });
	if (Kept.Num() > MaxVaultEntries)
	{
		Progress(JobId, 0.3f, FString::Printf(TEXT("Fab: vault has %d assets; enriching first %d"), Kept.Num(), MaxVaultEntries));
		Kept.SetNum(MaxVaultEntries);
	}
	TMap<FString, FAssetImportSearchHit> Hits;
	for (const FFabVaultEntry& Entry : Kept)
	{
		Hits.Add(Entry.CatalogItemId, FabImport::HitFromVaultEntry(Entry));
	}
	Progress(JobId, 0.55f, TEXT("Fab: fetching titles from catalog"));
	FabApi::FetchCatalogDetails(Token, Kept, Hits);
	for (const TPair<FString, FAssetImportSearchHit>& Pair : Hits)
	{
		if (Result.Hits.Num() >= Limit)
		{
			break;
		}
		if (Query.IsEmpty() || ContainsQuery(Pair.Value.Name, Query) || ContainsQuery(Pair.Value.AssetType, Query))
		{
			Result.Hits.Add(Pair.Value);
		}
	}
	Progress(JobId, 1.0f, FString::Printf(TEXT("Fab: %d result(s)"), Result.Hits.Num()));
	Result.bSuccess = true;
	OnDone(MoveTemp(Result));
}

void FFabAssetImportProvider::RunDownload(const FAssetImportDownloadRequest& Request, const FString& JobId, const FAssetImportDownloadCallback& OnDone)
{
	using namespace FabImport::FabProviderLocal;
	const FString& Uid = Request.ModelUid;
	if (Uid.IsEmpty())
	{
		OnDone(FailedDownload(TEXT("Fab from: model_uid (catalogItemId from import.search_fab) is empty.")));
		return;
	}
	// The uid is compared with library ids and may name a work folder: only the characters Fab ids use.
	if (!FabApi::IsValidFabUid(Uid))
	{
		OnDone(FailedDownload(FString::Printf(TEXT("Fab from: model_uid '%s' is not a Fab id (letters, digits, '_' and '-' only)."), *Uid)));
		return;
	}
	FString Token;
	FFabAccount Account;
	FString AuthError;
	if (!TessaronFabAuth::EnsureValidToken(Token, Account, AuthError))
	{
		OnDone(FailedDownload(AuthError));
		return;
	}
	Progress(JobId, 0.2f, TEXT("Fab: resolving owned asset"));
	const FString Platform = Request.Platform.IsEmpty() ? FString(TEXT("Windows")) : Request.Platform;
	TArray<FString> Candidates = { Uid };
	FString LibraryReason;

	TArray<FFabLibraryEntry> Entries;
	FString LibraryError;
	if (!FabApi::ListOwnedLibrary(Token, Account.AccountId, Entries, LibraryError))
	{
		LibraryReason = FString::Printf(TEXT("Fab library feed: %s"), *LibraryError);
	}
	else
	{
		const FFabLibraryEntry* Found = Entries.FindByPredicate([&Uid](const FFabLibraryEntry& Entry) { return FabApi::MatchesLibraryEntry(Uid, Entry); });
		if (!Found)
		{
			if (IsListingId(Uid))
			{
				OnDone(FailedDownload(FString::Printf(TEXT("Fab: listing %s is not in your Fab library (only owned listings can be imported; a just-claimed listing can take a while to appear). Use import.search_fab to list owned items."), *Uid)));
				return;
			}
		}
		else
		{
			const FFabLibraryEntry& Entry = *Found;
			AddCandidate(Candidates, Entry.AssetId);
			if (!Entry.LegacyItemId.IsEmpty())
			{
				AddCandidate(Candidates, Entry.LegacyItemId);
			}
			if (Entry.DistributionMethod.Equals(TEXT("ENGINE"), ESearchCase::IgnoreCase))
			{
				OnDone(FailedDownload(FString::Printf(TEXT("Fab: '%s' is an engine install, not importable content."), *Entry.Title)));
				return;
			}
			const FString ArtifactId = FabApi::PickArtifactForEngine(Entry);
			Progress(JobId, 0.3f, FString::Printf(TEXT("Fab: fetching manifest for %s"), *ArtifactId));
			FString ManifestUrl;
			TArray<FString> BaseUrls;
			FString ResolveError;
			TArray<uint8> ManifestBytes;
			FString BytesError;
			if (ArtifactId.IsEmpty())
			{
				LibraryReason = TEXT("Fab library entry has no project versions");
			}
			else if (!FabApi::ResolveArtifactManifest(Token, ArtifactId, Entry, Platform, ManifestUrl, BaseUrls, ResolveError))
			{
				LibraryReason = ResolveError;
			}
			else if (!FabApi::GetBytesBlocking(ManifestUrl, FString(), ManifestBytes, BytesError) || ManifestBytes.Num() == 0)
			{
				LibraryReason = FString::Printf(TEXT("Fab manifest download failed: %s"), *BytesError);
			}
			else
			{
				FAssetImportSearchHit Meta;
				Meta.Uid = Entry.AssetId;
				Meta.Name = Entry.Title;
				Meta.ViewerUrl = Entry.Url.IsEmpty() ? FabEndpoints::LibraryPageUrl() : Entry.Url;
				Meta.Extra.Add(TEXT("artifact_id"), ArtifactId);
				FabBuildInstall::InstallOrResolve(JobId, ManifestBytes, BaseUrls, Entry.AssetId, Meta, Request.bResolveOnly, OnDone);
				return;
			}
		}
	}

	// The launcher's vault: legacy Marketplace items, and the fallback when the library route failed.
	TArray<TSharedPtr<FJsonValue>> Vault;
	FString VaultError;
	if (!FabApi::GetJsonArrayBlocking(FabEndpoints::VaultListUrl(), Token, Vault, VaultError))
	{
		OnDone(FailedDownload(LibraryReason.IsEmpty() ? FString::Printf(TEXT("Fab: failed to list owned vault: %s"), *VaultError)
													  : FString::Printf(TEXT("Fab: %s; launcher vault also failed: %s"), *LibraryReason, *VaultError)));
		return;
	}
	const TArray<FFabVaultEntry> VaultEntries = FabImport::ReadVaultEntries(Vault);
	const FFabVaultEntry* Owned = VaultEntries.FindByPredicate([&Candidates](const FFabVaultEntry& Entry)
	{
		return Candidates.ContainsByPredicate([&Entry](const FString& Id) { return Id.Equals(Entry.CatalogItemId, ESearchCase::IgnoreCase); });
	});
	if (!Owned)
	{
		OnDone(FailedDownload(LibraryReason.IsEmpty()
			? FString::Printf(TEXT("Fab: '%s' is not in your owned library. import.from_fab can only fetch assets you've added to your Fab library. Add it to your library on fab.com first, then retry."), *Uid)
			: FString::Printf(TEXT("Fab: '%s' could not be downloaded — %s (and it is not in the legacy launcher vault)."), *Uid, *LibraryReason)));
		return;
	}
	const FFabVaultEntry& Entry = *Owned;
	Progress(JobId, 0.4f, TEXT("Fab: fetching build manifest (launcher vault)"));
	TSharedPtr<FJsonObject> Descriptor;
	FString DescriptorError;
	if (!FabApi::GetJsonBlocking(FabEndpoints::ManifestDescriptorUrl(Platform, Entry.Namespace, Entry.CatalogItemId, Entry.AppName), Token, Descriptor,
			DescriptorError))
	{
		OnDone(FailedDownload(FString::Printf(TEXT("Fab: manifest resolve failed for '%s': %s"), *Entry.AppName, *DescriptorError)));
		return;
	}
	FString ManifestUrl;
	FString BaseUrl;
	FString ParseError;
	if (!Descriptor.IsValid() || !FabApi::ParseLauncherManifestDescriptor(*Descriptor, ManifestUrl, BaseUrl, ParseError))
	{
		OnDone(FailedDownload(FString::Printf(TEXT("Fab: %s"), *ParseError)));
		return;
	}
	Progress(JobId, 0.5f, TEXT("Fab: downloading manifest file"));
	TArray<uint8> ManifestBytes;
	FString BytesError;
	if (!FabApi::GetBytesBlocking(ManifestUrl, Token, ManifestBytes, BytesError) || ManifestBytes.Num() == 0)
	{
		OnDone(FailedDownload(FString::Printf(TEXT("Fab: failed to download build manifest: %s"), *BytesError)));
		return;
	}
	FAssetImportSearchHit Meta;
	Meta.Uid = Entry.CatalogItemId;
	Meta.Name = Entry.AppName;
	Meta.ViewerUrl = FabEndpoints::LibraryPageUrl();
	FabBuildInstall::InstallOrResolve(JobId, ManifestBytes, { BaseUrl }, Entry.CatalogItemId, Meta, Request.bResolveOnly, OnDone);
}
