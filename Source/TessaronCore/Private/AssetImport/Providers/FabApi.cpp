#include "AssetImport/Providers/FabApi.h"

#include "AssetImport/Providers/ImportProviderFiles.h"
#include "AssetImportHttp.h"
#include "Async/Future.h"
#include "GenericPlatform/GenericPlatformHttp.h"
#include "Misc/EngineVersion.h"
#include "Policies/CondensedJsonPrintPolicy.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"
#include "TessaronLog.h"

namespace FabApiLocal
{
	constexpr int32 MaxLibraryPages = 20;
	constexpr int32 CatalogBatchSize = 40;
	const TCHAR* const GameThreadRefusal = TEXT("Fab requests cannot wait on the game thread; they run on background workers.");

	struct FJsonReply
	{
		bool bOk = false;
		TSharedPtr<FJsonObject> Json;
		FString Error;
	};

	struct FBytesReply
	{
		bool bOk = false;
		TArray<uint8> Bytes;
		FString Error;
	};

	// The token only for the configured services; anything else (a CDN, a redirect) gets no Authorization.
	TMap<FString, FString> HeadersFor(const FString& Url, const FString& AccessToken)
	{
		if (!AccessToken.IsEmpty() && !FabEndpoints::MayCarryAccessToken(Url))
		{
			UE_LOG(LogTessaron, Verbose, TEXT("Fab: request to %s sent without the access token (not a configured Epic or Fab host)"), *FGenericPlatformHttp::GetUrlDomain(Url));
			return FabApi::MakeBearerHeaders(FString());
		}
		return FabApi::MakeBearerHeaders(AccessToken);
	}

	template <typename StartFn>
	FJsonReply WaitForJson(StartFn&& Start)
	{
		TSharedRef<TPromise<FJsonReply>, ESPMode::ThreadSafe> Promise = MakeShared<TPromise<FJsonReply>, ESPMode::ThreadSafe>();
		TFuture<FJsonReply> Future = Promise->GetFuture();
		Start([Promise](bool bOk, const TSharedPtr<FJsonObject>& Json, const FString& Error) { Promise->SetValue(FJsonReply { bOk, Json, Error }); });
		return Future.Get();
	}

	FString StringOf(const FJsonObject& Object, const TCHAR* Field)
	{
		FString Value;
		Object.TryGetStringField(Field, Value);
		return Value;
	}

	const TArray<TSharedPtr<FJsonValue>>* ArrayOf(const FJsonObject& Object, const TCHAR* Field)
	{
		const TArray<TSharedPtr<FJsonValue>>* Array = nullptr;
		return Object.TryGetArrayField(Field, Array) ? Array : nullptr;
	}

	// The leading decimal digits of Text ("3.2" gives 3); -1 without any.
	int32 LeadingNumber(const FString& Text)
	{
		int64 Value = 0;
		int32 Digits = 0;
		while (Digits < Text.Len() && FChar::IsDigit(Text[Digits]) && Value < 1000000)
		{
			Value = Value * 10 + (Text[Digits] - TEXT('0'));
			++Digits;
		}
		return Digits == 0 ? -1 : static_cast<int32>(Value);
	}
}

namespace FabApi
{
	using namespace FabApiLocal;

	bool IsValidFabUid(const FString& Uid)
	{
		return TessaronImportProviderFiles::IsPlainAssetId(Uid);
	}

	TMap<FString, FString> MakeBearerHeaders(const FString& AccessToken)
	{
		TMap<FString, FString> Headers;
		if (!AccessToken.IsEmpty())
		{
			Headers.Add(TEXT("Authorization"), FString::Printf(TEXT("Bearer %s"), *AccessToken));
		}
		Headers.Add(TEXT("Accept"), TEXT("application/json"));
		return Headers;
	}

	bool GetJsonBlocking(const FString& Url, const FString& AccessToken, TSharedPtr<FJsonObject>& OutJson, FString& OutError)
	{
		OutJson.Reset();
		if (IsInGameThread())
		{
			OutError = GameThreadRefusal;
			return false;
		}
		const TMap<FString, FString> Headers = HeadersFor(Url, AccessToken);
		FJsonReply Reply = WaitForJson([&](AssetImportHttp::FJsonCallback Done) { AssetImportHttp::GetJson(Url, Headers, MoveTemp(Done)); });
		OutJson = Reply.Json;
		OutError = Reply.Error;
		return Reply.bOk;
	}

	bool GetBytesBlocking(const FString& Url, const FString& AccessToken, TArray<uint8>& OutBytes, FString& OutError)
	{
		OutBytes.Reset();
		if (IsInGameThread())
		{
			OutError = GameThreadRefusal;
			return false;
		}
		TSharedRef<TPromise<FBytesReply>, ESPMode::ThreadSafe> Promise = MakeShared<TPromise<FBytesReply>, ESPMode::ThreadSafe>();
		TFuture<FBytesReply> Future = Promise->GetFuture();
		AssetImportHttp::GetBytes(Url, HeadersFor(Url, AccessToken), [Promise](bool bOk, const TArray<uint8>& Bytes, const FString&, const FString& Error)
		{
			Promise->SetValue(FBytesReply { bOk, Bytes, Error });
		});
		FBytesReply Reply = Future.Get();
		OutBytes = MoveTemp(Reply.Bytes);
		OutError = Reply.Error;
		return Reply.bOk;
	}

	bool GetJsonArrayBlocking(const FString& Url, const FString& AccessToken, TArray<TSharedPtr<FJsonValue>>& OutArray, FString& OutError)
	{
		OutArray.Reset();
		TArray<uint8> Bytes;
		if (!GetBytesBlocking(Url, AccessToken, Bytes, OutError))
		{
			return false;
		}
		const FUTF8ToTCHAR Converted(reinterpret_cast<const ANSICHAR*>(Bytes.GetData()), Bytes.Num());
		const FString Text(Converted.Length(), Converted.Get());
		if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Text), OutArray))
		{
			OutArray.Reset();
			OutError = FString::Printf(TEXT("Expected a JSON array, got: %s"), *Text.Left(256));
			return false;
		}
		return true;
	}

	void ReadLibraryPage(const FJsonObject& Page, TArray<FFabLibraryEntry>& OutEntries)
	{
		const TArray<TSharedPtr<FJsonValue>>* Results = ArrayOf(Page, TEXT("results"));
		if (Results == nullptr)
		{
			return;
		}
		for (const TSharedPtr<FJsonValue>& Value : *Results)
		{
			const TSharedPtr<FJsonObject>* Item = nullptr;
			if (!Value.IsValid() || !Value->TryGetObject(Item))
			{
				continue;
			}
			const FJsonObject& Object = **Item;
			FFabLibraryEntry Entry;
			Entry.AssetId = StringOf(Object, TEXT("assetId"));
			if (Entry.AssetId.IsEmpty())
			{
				continue;
			}
			Entry.AssetNamespace = StringOf(Object, TEXT("assetNamespace"));
			Entry.LegacyItemId = StringOf(Object, TEXT("legacyItemId"));
			Entry.Title = StringOf(Object, TEXT("title"));
			Entry.Url = StringOf(Object, TEXT("url"));
			Entry.DistributionMethod = StringOf(Object, TEXT("distributionMethod"));
			Entry.ListingType = StringOf(Object, TEXT("listingType"));
			Entry.Seller = StringOf(Object, TEXT("seller"));
			if (const TArray<TSharedPtr<FJsonValue>>* Attributes = ArrayOf(Object, TEXT("customAttributes")))
			{
				for (const TSharedPtr<FJsonValue>& Attribute : *Attributes)
				{
					const TSharedPtr<FJsonObject>* AttributeObject = nullptr;
					if (Attribute.IsValid() && Attribute->TryGetObject(AttributeObject) && (*AttributeObject)->HasField(TEXT("ListingIdentifier")))
					{
						Entry.ListingId = StringOf(**AttributeObject, TEXT("ListingIdentifier"));
						break;
					}
				}
			}
			if (const TArray<TSharedPtr<FJsonValue>>* Images = ArrayOf(Object, TEXT("images")))
			{
				const TSharedPtr<FJsonObject>* First = nullptr;
				if (Images->Num() > 0 && (*Images)[0].IsValid() && (*Images)[0]->TryGetObject(First))
				{
					Entry.ThumbnailUrl = StringOf(**First, TEXT("url"));
				}
			}
			if (const TArray<TSharedPtr<FJsonValue>>* Versions = ArrayOf(Object, TEXT("projectVersions")))
			{
				for (const TSharedPtr<FJsonValue>& VersionValue : *Versions)
				{
					const TSharedPtr<FJsonObject>* VersionObject = nullptr;
					if (!VersionValue.IsValid() || !VersionValue->TryGetObject(VersionObject))
					{
						continue;
					}
					FFabProjectVersion Version;
					Version.ArtifactId = StringOf(**VersionObject, TEXT("artifactId"));
					if (Version.ArtifactId.IsEmpty())
					{
						continue;
					}
					(*VersionObject)->TryGetStringArrayField(TEXT("engineVersions"), Version.EngineVersions);
					Entry.ProjectVersions.Add(MoveTemp(Version));
				}
			}
			OutEntries.Add(MoveTemp(Entry));
		}
	}

	bool ListOwnedLibrary(const FString& AccessToken, const FString& AccountId, TArray<FFabLibraryEntry>& OutEntries, FString& OutError)
	{
		if (AccountId.IsEmpty())
		{
			OutError = TEXT("Signed-in Epic account id is unknown; re-run import.fab_login.");
			return false;
		}
		const FString FeedUrl = FString::Printf(TEXT("%s/e/accounts/%s/ue/library?count=100"), *FabEndpoints::Fab(), *FGenericPlatformHttp::UrlEncode(AccountId));
		FString Cursor;
		for (int32 Pages = 0;;)
		{
			const FString Url = Cursor.IsEmpty() ? FeedUrl : FeedUrl + TEXT("&cursor=") + FGenericPlatformHttp::UrlEncode(Cursor);
			TSharedPtr<FJsonObject> Page;
			FString Error;
			if (!GetJsonBlocking(Url, AccessToken, Page, Error))
			{
				OutError = FString::Printf(TEXT("request failed: %s"), *Error);
				return false;
			}
			ReadLibraryPage(*Page, OutEntries);
			Cursor.Reset();
			const TSharedPtr<FJsonObject>* Cursors = nullptr;
			if (!Page->TryGetObjectField(TEXT("cursors"), Cursors) || !(*Cursors)->TryGetStringField(TEXT("next"), Cursor) || Cursor.IsEmpty())
			{
				return true;
			}
			if (++Pages >= MaxLibraryPages)
			{
				return true;
			}
		}
	}

	FString PickArtifactForEngineVersion(const FFabLibraryEntry& Entry, int32 Major, int32 Minor)
	{
		const int32 Current = Major * 1000 + Minor;
		int32 Best = -1;
		FString BestArtifact;
		for (const FFabProjectVersion& Version : Entry.ProjectVersions)
		{
			for (const FString& EngineVersion : Version.EngineVersions)
			{
				// "UE_5.3": the prefix is dropped whatever it says.
				FString Left;
				FString Right;
				if (!EngineVersion.Mid(3).Split(TEXT("."), &Left, &Right))
				{
					continue;
				}
				const int32 LeftNumber = LeadingNumber(Left);
				const int32 RightNumber = LeadingNumber(Right);
				const int32 Value = FMath::Max(LeftNumber, 0) * 1000 + FMath::Max(RightNumber, 0);
				if (Value == Current)
				{
					return Version.ArtifactId;
				}
				if (Value < Current && Value > Best)
				{
					Best = Value;
					BestArtifact = Version.ArtifactId;
				}
			}
		}
		if (!BestArtifact.IsEmpty())
		{
			return BestArtifact;
		}
		return Entry.ProjectVersions.Num() > 0 ? Entry.ProjectVersions.Last().ArtifactId : FString();
	}

	FString PickArtifactForEngine(const FFabLibraryEntry& Entry)
	{
		const FEngineVersion& Engine = FEngineVersion::Current();
		return PickArtifactForEngineVersion(Entry, Engine.GetMajor(), Engine.GetMinor());
	}

	FString PickKeyImage(const FJsonObject& CatalogItem)
	{
		const TArray<TSharedPtr<FJsonValue>>* Images = ArrayOf(CatalogItem, TEXT("keyImages"));
		if (Images == nullptr)
		{
			return FString();
		}
		for (const TCHAR* Type : { TEXT("Thumbnail"), TEXT("DieselStoreFrontWide"), TEXT("OfferImageWide"), TEXT("OfferImageTall") })
		{
			for (const TSharedPtr<FJsonValue>& Value : *Images)
			{
				const TSharedPtr<FJsonObject>* Image = nullptr;
				if (Value.IsValid() && Value->TryGetObject(Image) && StringOf(**Image, TEXT("type")).Equals(Type, ESearchCase::IgnoreCase))
				{
					const FString Url = StringOf(**Image, TEXT("url"));
					if (!Url.IsEmpty())
					{
						return Url;
					}
				}
			}
		}
		for (const TSharedPtr<FJsonValue>& Value : *Images)
		{
			const TSharedPtr<FJsonObject>* Image = nullptr;
			if (Value.IsValid() && Value->TryGetObject(Image))
			{
				const FString Url = StringOf(**Image, TEXT("url"));
				if (!Url.IsEmpty())
				{
					return Url;
				}
			}
		}
		return FString();
	}

	void FetchCatalogDetails(const FString& AccessToken, const TArray<FFabVaultEntry>& Entries, TMap<FString, FAssetImportSearchHit>& InOutHits)
	{
		// Namespaces in first-seen order, each id once (letter case ignored for both).
		TArray<FString> Namespaces;
		TArray<TArray<FString>> IdsByNamespace;
		for (const FFabVaultEntry& Entry : Entries)
		{
			if (Entry.Namespace.IsEmpty() || Entry.CatalogItemId.IsEmpty())
			{
				continue;
			}
			int32 Index = Namespaces.IndexOfByPredicate([&](const FString& Known) { return Known.Equals(Entry.Namespace, ESearchCase::IgnoreCase); });
			if (Index == INDEX_NONE)
			{
				Index = Namespaces.Add(Entry.Namespace);
				IdsByNamespace.AddDefaulted();
			}
			TArray<FString>& Ids = IdsByNamespace[Index];
			if (!Ids.ContainsByPredicate([&](const FString& Known) { return Known.Equals(Entry.CatalogItemId, ESearchCase::IgnoreCase); }))
			{
				Ids.Add(Entry.CatalogItemId);
			}
		}
		for (int32 NamespaceIndex = 0; NamespaceIndex < Namespaces.Num(); ++NamespaceIndex)
		{
			const TArray<FString>& Ids = IdsByNamespace[NamespaceIndex];
			for (int32 Start = 0; Start < Ids.Num(); Start += CatalogBatchSize)
			{
				FString IdList;
				for (int32 Index = Start; Index < Ids.Num() && Index < Start + CatalogBatchSize; ++Index)
				{
					IdList += (IdList.IsEmpty() ? TEXT("id=") : TEXT("&id=")) + AssetImportHttp::PercentEncode(Ids[Index]);
				}
				const FString Url = FString::Printf(TEXT("%s/catalog/api/shared/namespace/%s/bulk/items?%s&includeMainGameDetails=true&country=US&locale=en"),
					*FabEndpoints::EpicCatalog(), *FGenericPlatformHttp::UrlEncode(Namespaces[NamespaceIndex]), *IdList);
				TSharedPtr<FJsonObject> Reply;
				FString Error;
				if (!GetJsonBlocking(Url, AccessToken, Reply, Error))
				{
					UE_LOG(LogTessaron, Verbose, TEXT("Fab: catalog lookup skipped for %d item(s): %s"), FMath::Min(CatalogBatchSize, Ids.Num() - Start), *Error);
					continue;
				}
				for (const auto& Member : Reply->Values)
				{
					FAssetImportSearchHit* Hit = InOutHits.Find(Member.Key);
					const TSharedPtr<FJsonObject>* Item = nullptr;
					if (Hit == nullptr || !Member.Value.IsValid() || !Member.Value->TryGetObject(Item))
					{
						continue;
					}
					const FJsonObject& Object = **Item;
					const FString Title = StringOf(Object, TEXT("title"));
					if (!Title.IsEmpty())
					{
						Hit->Name = Title;
					}
					Object.TryGetStringField(TEXT("developer"), Hit->Author);
					const FString Image = PickKeyImage(Object);
					if (!Image.IsEmpty())
					{
						Hit->ThumbnailUrl = Image;
					}
					const TArray<TSharedPtr<FJsonValue>>* Categories = ArrayOf(Object, TEXT("categories"));
					const TSharedPtr<FJsonObject>* FirstCategory = nullptr;
					if (Categories != nullptr && Categories->Num() > 0 && (*Categories)[0].IsValid() && (*Categories)[0]->TryGetObject(FirstCategory))
					{
						const FString Path = StringOf(**FirstCategory, TEXT("path"));
						if (!Path.IsEmpty())
						{
							Hit->AssetType = Path;
						}
					}
				}
			}
		}
	}

	bool ParseArtifactManifest(const FJsonObject& Reply, const FString& ArtifactId, FString& OutManifestUrl, TArray<FString>& OutBaseUrls, FString& OutError)
	{
		OutManifestUrl.Reset();
		OutBaseUrls.Reset();
		const TArray<TSharedPtr<FJsonValue>>* DownloadInfo = ArrayOf(Reply, TEXT("downloadInfo"));
		const TSharedPtr<FJsonObject>* First = nullptr;
		if (DownloadInfo == nullptr || DownloadInfo->Num() == 0 || !(*DownloadInfo)[0].IsValid() || !(*DownloadInfo)[0]->TryGetObject(First))
		{
			OutError = FString::Printf(TEXT("Fab artifact manifest (%s): no downloadInfo"), *ArtifactId);
			return false;
		}
		(*First)->TryGetStringArrayField(TEXT("distributionPointBaseUrls"), OutBaseUrls);
		if (const TArray<TSharedPtr<FJsonValue>>* Points = ArrayOf(**First, TEXT("distributionPoints")))
		{
			for (const TSharedPtr<FJsonValue>& Point : *Points)
			{
				const TSharedPtr<FJsonObject>* PointObject = nullptr;
				if (Point.IsValid() && Point->TryGetObject(PointObject))
				{
					const FString Url = StringOf(**PointObject, TEXT("manifestUrl"));
					if (!Url.IsEmpty())
					{
						OutManifestUrl = Url;
						break;
					}
				}
			}
		}
		if (OutManifestUrl.IsEmpty() || OutBaseUrls.Num() == 0)
		{
			OutError = FString::Printf(TEXT("Fab artifact manifest (%s): no distribution points"), *ArtifactId);
			return false;
		}
		return true;
	}

	bool ResolveArtifactManifest(const FString& AccessToken, const FString& ArtifactId, const FFabLibraryEntry& Entry, const FString& Platform,
		FString& OutManifestUrl, TArray<FString>& OutBaseUrls, FString& OutError)
	{
		OutManifestUrl.Reset();
		OutBaseUrls.Reset();
		if (IsInGameThread())
		{
			OutError = FString::Printf(TEXT("Fab artifact manifest (%s) failed: %s"), *ArtifactId, GameThreadRefusal);
			return false;
		}
		TSharedRef<FJsonObject> Body = MakeShared<FJsonObject>();
		Body->SetStringField(TEXT("item_id"), Entry.AssetId);
		Body->SetStringField(TEXT("namespace"), Entry.AssetNamespace);
		Body->SetStringField(TEXT("platform"), Platform.IsEmpty() ? FString(TEXT("Windows")) : Platform);
		FString BodyText;
		FJsonSerializer::Serialize(Body, TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&BodyText));
		const FString Url = FString::Printf(TEXT("%s/e/artifacts/%s/manifest"), *FabEndpoints::Fab(), *FGenericPlatformHttp::UrlEncode(ArtifactId));
		const TMap<FString, FString> Headers = HeadersFor(Url, AccessToken);
		const FJsonReply Reply = WaitForJson([&](AssetImportHttp::FJsonCallback Done) { AssetImportHttp::PostJson(Url, Headers, BodyText, MoveTemp(Done)); });
		if (!Reply.bOk)
		{
			OutError = FString::Printf(TEXT("Fab artifact manifest (%s) failed: %s"), *ArtifactId, *Reply.Error);
			return false;
		}
		return ParseArtifactManifest(*Reply.Json, ArtifactId, OutManifestUrl, OutBaseUrls, OutError);
	}

	bool ParseLauncherManifestDescriptor(const FJsonObject& Descriptor, FString& OutManifestUrl, FString& OutBaseUrl, FString& OutError)
	{
		const TArray<TSharedPtr<FJsonValue>>* Elements = ArrayOf(Descriptor, TEXT("elements"));
		if (Elements == nullptr || Elements->Num() == 0)
		{
			OutError = TEXT("manifest descriptor has no 'elements'");
			return false;
		}
		const TSharedPtr<FJsonObject>* Element = nullptr;
		if (!(*Elements)[0].IsValid() || !(*Elements)[0]->TryGetObject(Element))
		{
			OutError = TEXT("manifest descriptor element malformed");
			return false;
		}
		const TArray<TSharedPtr<FJsonValue>>* Manifests = ArrayOf(**Element, TEXT("manifests"));
		if (Manifests == nullptr || Manifests->Num() == 0)
		{
			OutError = TEXT("manifest descriptor has no 'manifests'");
			return false;
		}
		for (const TSharedPtr<FJsonValue>& Value : *Manifests)
		{
			const TSharedPtr<FJsonObject>* Manifest = nullptr;
			if (!Value.IsValid() || !Value->TryGetObject(Manifest))
			{
				continue;
			}
			const FString Uri = StringOf(**Manifest, TEXT("uri"));
			if (Uri.IsEmpty())
			{
				continue;
			}
			FString Query;
			if (const TArray<TSharedPtr<FJsonValue>>* Params = ArrayOf(**Manifest, TEXT("queryParams")))
			{
				for (const TSharedPtr<FJsonValue>& Param : *Params)
				{
					const TSharedPtr<FJsonObject>* ParamObject = nullptr;
					if (!Param.IsValid() || !Param->TryGetObject(ParamObject))
					{
						continue;
					}
					const FString Name = StringOf(**ParamObject, TEXT("name"));
					if (!Name.IsEmpty())
					{
						Query += (Query.IsEmpty() ? TEXT("?") : TEXT("&")) + Name + TEXT("=") + StringOf(**ParamObject, TEXT("value"));
					}
				}
			}
			OutManifestUrl = Uri + Query;
			int32 Slash = INDEX_NONE;
			Uri.FindLastChar(TEXT('/'), Slash);
			OutBaseUrl = Slash > 0 ? Uri.Left(Slash) : Uri;
			return true;
		}
		OutError = TEXT("no usable manifest uri in descriptor");
		return false;
	}

	bool MatchesLibraryEntry(const FString& ModelUid, const FFabLibraryEntry& Entry)
	{
		// Every URL "ends with" the empty text.
		if (ModelUid.IsEmpty())
		{
			return false;
		}
		return ModelUid.Equals(Entry.AssetId, ESearchCase::IgnoreCase)
			|| (!Entry.LegacyItemId.IsEmpty() && ModelUid.Equals(Entry.LegacyItemId, ESearchCase::IgnoreCase))
			|| (!Entry.ListingId.IsEmpty() && ModelUid.Equals(Entry.ListingId, ESearchCase::IgnoreCase))
			|| (!Entry.Url.IsEmpty() && Entry.Url.EndsWith(ModelUid, ESearchCase::IgnoreCase));
	}
}
