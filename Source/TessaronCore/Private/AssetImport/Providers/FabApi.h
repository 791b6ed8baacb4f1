#pragma once

// The Fab web API, the Epic launcher service and the Epic catalog, as the Fab provider reads the signed-in
// user's library with an access token. Every call that sends a request blocks its thread until the reply
// arrives on the game thread, so they run on background workers only (on the game thread they fail at once).

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "TessaronAssetImportTypes.h"

struct FFabProjectVersion
{
	FString ArtifactId;
	// "UE_5.3" and the like.
	TArray<FString> EngineVersions;
};

// One item of the owned-library feed.
struct FFabLibraryEntry
{
	FString AssetId;
	FString AssetNamespace;
	FString LegacyItemId;
	FString Title;
	FString Url;
	FString ListingId;
	// "ENGINE" marks an engine install.
	FString DistributionMethod;
	FString ListingType;
	FString Seller;
	FString ThumbnailUrl;
	TArray<FFabProjectVersion> ProjectVersions;
};

// One element of the launcher's vault list.
struct FFabVaultEntry
{
	FString Namespace;
	FString CatalogItemId;
	FString AppName;
	FString BuildVersion;
};

namespace FabEndpoints
{
	// Base addresses (no trailing "/"): the service's own HTTPS origin unless the environment variable points
	// elsewhere (https, or loopback http for the test fakes).
	// DRAVIK_EPIC_ACCOUNT_URL: the token endpoint's host.
	FString EpicAccount();
	// DRAVIK_EPIC_WEB_URL: the login and code pages.
	FString EpicWeb();
	// DRAVIK_FAB_URL: the library feed and artifact manifests.
	FString Fab();
	// DRAVIK_EPIC_LAUNCHER_URL: the vault list and manifest descriptors.
	FString EpicLauncher();
	// DRAVIK_EPIC_CATALOG_URL: catalog item details.
	FString EpicCatalog();

	// The Fab library page shown to users (never fetched).
	FString LibraryPageUrl();
	// "/launcher/api/public/assets/Windows?label=Live" on the launcher service.
	FString VaultListUrl();
	// The manifest descriptor of one vault item; every path value is percent-encoded.
	FString ManifestDescriptorUrl(const FString& Platform, const FString& Namespace, const FString& CatalogItemId, const FString& AppName);

	// Whether an access token may be sent to Url: only to the configured Epic and Fab services.
	bool MayCarryAccessToken(const FString& Url);
}

namespace FabApi
{
	// Characters of a Fab uid (asset, artifact, catalog item, listing id): one or more of A-Z, a-z, 0-9, "_", "-".
	bool IsValidFabUid(const FString& Uid);

	// "Authorization: Bearer <token>" (only for a non-empty token) and "Accept: application/json".
	TMap<FString, FString> MakeBearerHeaders(const FString& AccessToken);

	// The token goes only to the configured Epic and Fab hosts; any other URL is fetched without it.
	bool GetJsonBlocking(const FString& Url, const FString& AccessToken, TSharedPtr<FJsonObject>& OutJson, FString& OutError);
	bool GetJsonArrayBlocking(const FString& Url, const FString& AccessToken, TArray<TSharedPtr<FJsonValue>>& OutArray, FString& OutError);
	bool GetBytesBlocking(const FString& Url, const FString& AccessToken, TArray<uint8>& OutBytes, FString& OutError);

	// Every page of the owned library (100 a page, at most 20 pages). On a failed page the entries read so far
	// stay in OutEntries.
	bool ListOwnedLibrary(const FString& AccessToken, const FString& AccountId, TArray<FFabLibraryEntry>& OutEntries, FString& OutError);
	// One feed page's items appended to OutEntries (items without an asset id are dropped).
	void ReadLibraryPage(const FJsonObject& Page, TArray<FFabLibraryEntry>& OutEntries);

	// The artifact built for the running engine version, else the newest one below it, else the last listed.
	FString PickArtifactForEngine(const FFabLibraryEntry& Entry);
	FString PickArtifactForEngineVersion(const FFabLibraryEntry& Entry, int32 Major, int32 Minor);
	// The catalog item's preferred key image URL, or empty.
	FString PickKeyImage(const FJsonObject& CatalogItem);

	// Fills titles, developers, key images and categories of vault hits (keyed by catalog item id) from the
	// catalog, 40 ids a request; a failed batch leaves its hits as they were.
	void FetchCatalogDetails(const FString& AccessToken, const TArray<FFabVaultEntry>& Entries, TMap<FString, FAssetImportSearchHit>& InOutHits);

	// The build manifest URL and its distribution base URLs for an owned artifact.
	bool ResolveArtifactManifest(const FString& AccessToken, const FString& ArtifactId, const FFabLibraryEntry& Entry, const FString& Platform,
		FString& OutManifestUrl, TArray<FString>& OutBaseUrls, FString& OutError);
	// Reads the artifact manifest reply (the "downloadInfo" part); errors name ArtifactId.
	bool ParseArtifactManifest(const FJsonObject& Reply, const FString& ArtifactId, FString& OutManifestUrl, TArray<FString>& OutBaseUrls, FString& OutError);
	bool ParseLauncherManifestDescriptor(const FJsonObject& Descriptor, FString& OutManifestUrl, FString& OutBaseUrl, FString& OutError);

	// Whether a model uid names this library entry (asset id, legacy item id, listing id or URL ending).
	bool MatchesLibraryEntry(const FString& ModelUid, const FFabLibraryEntry& Entry);
}
