#include "AssetImport/Providers/QuaterniusAssetImportProvider.h"

#include "AssetImport/Providers/ImportProviderFiles.h"
#include "Interfaces/IPluginManager.h"
#include "Internationalization/Regex.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Misc/ScopeLock.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronLogCategories.h"
#include "TessaronSettings.h"

namespace QuaterniusProvider
{
	constexpr int32 DefaultLimit = 24;
	constexpr int32 MaxLimit = 100;
	const TCHAR* const Author = TEXT("Quaternius");
	const TCHAR* const License = TEXT("CC0");

	FQuaterniusPack ReadPack(const FJsonObject& Object)
	{
		FQuaterniusPack Pack;
		Object.TryGetStringField(TEXT("uid"), Pack.Uid);
		Object.TryGetStringField(TEXT("name"), Pack.Name);
		Object.TryGetStringField(TEXT("thumbnail_url"), Pack.ThumbnailUrl);
		Object.TryGetStringField(TEXT("viewer_url"), Pack.ViewerUrl);
		double Count = 0.0;
		if (Object.TryGetNumberField(TEXT("file_count_estimate"), Count) && Count > -2147483648.0 && Count < 2147483648.0)
		{
			Pack.FileCountEstimate = static_cast<int32>(Count);
		}
		const TArray<TSharedPtr<FJsonValue>>* Tags = nullptr;
		if (Object.TryGetArrayField(TEXT("tags"), Tags))
		{
			for (const TSharedPtr<FJsonValue>& Tag : *Tags)
			{
				FString Text;
				// Numbers and booleans count in their text form; arrays, objects and nulls do not.
				if (Tag.IsValid() && Tag->TryGetString(Text) && !Text.IsEmpty())
				{
					Pack.Tags.Add(Text);
				}
			}
		}
		return Pack;
	}

	bool PackMatches(const FQuaterniusPack& Pack, const FString& LowerFilter)
	{
		if (LowerFilter.IsEmpty() || Pack.Name.ToLower().Contains(LowerFilter) || Pack.Uid.Contains(LowerFilter, ESearchCase::IgnoreCase))
		{
			return true;
		}
		for (const FString& Tag : Pack.Tags)
		{
			if (Tag.ToLower().Contains(LowerFilter))
			{
				return true;
			}
		}
		return false;
	}
}

bool FQuaterniusAssetImportProvider::IsConfigured(FString& OutReason) const
{
	return TessaronImportProviderFiles::CheckImportSwitches(&UTessaronSettings::bQuaterniusEnabled,
		TEXT("Quaternius is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import → Quaternius."), OutReason);
}

bool FQuaterniusAssetImportProvider::TryParseUrl(const FString& Url, FString& OutModelUid) const
{
	OutModelUid.Empty();
	static const TCHAR* const Patterns[] = {
		TEXT("^https?://(?:www\\.)?quaternius\\.com/packs/([A-Za-z0-9_-]+)(?:\\.html)?(?:[/?#]|$)"),
		TEXT("^https?://quaternius\\.itch\\.io/([A-Za-z0-9_-]+)(?:[/?#]|$)"),
	};
	for (const TCHAR* Pattern : Patterns)
	{
		FRegexMatcher Matcher(FRegexPattern(Pattern), Url);
		if (Matcher.FindNext())
		{
			OutModelUid = Matcher.GetCaptureGroup(1);
			return true;
		}
	}
	return false;
}

void FQuaterniusAssetImportProvider::EnsureCatalogLoaded()
{
	FScopeLock Guard(&Lock);
	if (bCatalogLoaded)
	{
		return;
	}
	bCatalogLoaded = true;

	const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TEXT("Dravik"));
	if (!Plugin.IsValid())
	{
		UE_LOG(LogQuaterniusImport, Warning, TEXT("Dravik plugin not found via IPluginManager — Quaternius catalog will be empty."));
		return;
	}
	const FString Path = FPaths::Combine(Plugin->GetBaseDir(), TEXT("Resources/quaternius_catalog.json"));
	FString Text;
	if (!FFileHelper::LoadFileToString(Text, *Path))
	{
		UE_LOG(LogQuaterniusImport, Warning, TEXT("Quaternius catalog file missing: %s"), *Path);
		return;
	}
	TSharedPtr<FJsonObject> Root;
	if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Text), Root) || !Root.IsValid())
	{
		UE_LOG(LogQuaterniusImport, Warning, TEXT("Quaternius catalog JSON parse failed: %s"), *Path);
		return;
	}
	const TArray<TSharedPtr<FJsonValue>>* Packs = nullptr;
	if (!Root->TryGetArrayField(TEXT("packs"), Packs))
	{
		UE_LOG(LogQuaterniusImport, Warning, TEXT("Quaternius catalog missing 'packs' array."));
		return;
	}
	for (const TSharedPtr<FJsonValue>& Value : *Packs)
	{
		const TSharedPtr<FJsonObject>* Object = nullptr;
		if (!Value.IsValid() || !Value->TryGetObject(Object) || Object == nullptr || !Object->IsValid())
		{
			continue;
		}
		FQuaterniusPack Pack = QuaterniusProvider::ReadPack(**Object);
		if (Pack.Uid.IsEmpty())
		{
			continue;
		}
		// A repeated uid (any case) replaces the earlier pack where it stands.
		if (FQuaterniusPack* Existing = Catalog.Find(Pack.Uid))
		{
			*Existing = MoveTemp(Pack);
		}
		else
		{
			const FString Key = Pack.Uid;
			Catalog.Add(Key, MoveTemp(Pack));
		}
	}
	UE_LOG(LogQuaterniusImport, Log, TEXT("Quaternius catalog loaded: %d packs"), Catalog.Num());
}

void FQuaterniusAssetImportProvider::Search(const FAssetImportSearchRequest& Request, const FString& JobId, FAssetImportSearchCallback OnComplete)
{
	FAssetImportSearchResult Result;
	if (!IsConfigured(Result.Error))
	{
		OnComplete(MoveTemp(Result));
		return;
	}
	EnsureCatalogLoaded();
	FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, 0.5f, TEXT("Quaternius: filtering catalog"));

	const FString Filter = Request.Query.ToLower();
	const int32 Limit = Request.Limit < 1 ? QuaterniusProvider::DefaultLimit : FMath::Min(Request.Limit, QuaterniusProvider::MaxLimit);
	{
		FScopeLock Guard(&Lock);
		for (const TPair<FString, FQuaterniusPack>& Entry : Catalog)
		{
			if (Result.Hits.Num() >= Limit)
			{
				break;
			}
			const FQuaterniusPack& Pack = Entry.Value;
			if (!QuaterniusProvider::PackMatches(Pack, Filter))
			{
				continue;
			}
			FAssetImportSearchHit& Hit = Result.Hits.AddDefaulted_GetRef();
			Hit.Uid = Pack.Uid;
			Hit.Name = Pack.Name;
			Hit.ThumbnailUrl = Pack.ThumbnailUrl;
			Hit.ViewerUrl = Pack.ViewerUrl;
			Hit.Author = QuaterniusProvider::Author;
			Hit.License = QuaterniusProvider::License;
		}
	}
	FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, 1.0f, FString::Printf(TEXT("Quaternius: %d results"), Result.Hits.Num()));
	Result.bSuccess = true;
	OnComplete(MoveTemp(Result));
}

void FQuaterniusAssetImportProvider::DownloadModel(const FAssetImportDownloadRequest& Request, const FString& JobId, FAssetImportDownloadCallback OnComplete)
{
	FAssetImportDownloadResult Result;
	if (!IsConfigured(Result.Error))
	{
		OnComplete(MoveTemp(Result));
		return;
	}
	EnsureCatalogLoaded();
	FString PackName;
	FString PageUrl;
	{
		FScopeLock Guard(&Lock);
		if (const FQuaterniusPack* Pack = Catalog.Find(Request.ModelUid))
		{
			PackName = Pack->Name;
			PageUrl = Pack->ViewerUrl;
		}
	}
	Result.Meta.Uid = Request.ModelUid;
	Result.Meta.Name = PackName;
	Result.Meta.Author = QuaterniusProvider::Author;
	Result.Meta.License = QuaterniusProvider::License;
	Result.Meta.ViewerUrl = PageUrl;
	if (PageUrl.IsEmpty())
	{
		Result.Error = FString::Printf(TEXT("Unknown Quaternius pack uid '%s'. Use import.search_quaternius to browse the bundled catalog."), *Request.ModelUid);
	}
	else
	{
		Result.Error = FString::Printf(
			TEXT("Quaternius has no direct REST download for '%s'. Visit %s — the pack page links the free download on itch.io and/or a public Google Drive folder. Download the .zip, then re-run with import.pack_zip(zip_url=<direct .zip URL>) or import.from_zip / import.from_folder with the local copy. All assets are CC0."),
			*PackName, *PageUrl);
	}
	OnComplete(MoveTemp(Result));
}
