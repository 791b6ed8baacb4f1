#pragma once

#include "CoreMinimal.h"
#include "Templates/Function.h"

// What crosses the interface between the `import` actions and the online libraries they download from.

struct FAssetImportSearchRequest
{
	FString Query;
	bool bRigged = false;
	bool bAnimated = false;
	// Providers treat values below 1 as 24 and cap at 100.
	int32 Limit = 24;
	FString AssetType;
	FString Category;
	FString Scope;
	bool bDownloadableOnly = true;
};

// One catalogue entry; also what is known about a downloaded item.
struct FAssetImportSearchHit
{
	FString Uid;
	FString Name;
	FString Author;
	FString License;
	FString ThumbnailUrl;
	FString ViewerUrl;
	int32 VertexCount = 0;
	bool bRigged = false;
	bool bAnimated = false;
	FString Price;
	bool bIsFree = false;
	FString AssetType;
	TArray<FString> Tags;
	TMap<FString, FString> Extra;
};

struct FAssetImportSearchResult
{
	bool bSuccess = false;
	FString Error;
	TArray<FAssetImportSearchHit> Hits;
};

struct FAssetImportDownloadRequest
{
	FString ModelUid;
	FString Format = TEXT("auto");
	bool bAllowAnyLicense = false;
	bool bResolveOnly = false;
	FString Platform = TEXT("Windows");
};

// A local file and what it is: "mesh", "hdri", a texture role, "texture"/"audio" in a pack, or for installed
// content its path below the content folder with "/" separators. Roles compare without case.
struct FAssetImportFile
{
	FString Path;
	FString Role;
};

enum class EAssetImportPayloadKind : uint8
{
	Mesh = 0,
	TextureSet = 1,
	Hdri = 2,
	Pack = 3,
	UnrealContent = 4,
};

struct FAssetImportDownloadResult
{
	bool bSuccess = false;
	FString Error;
	EAssetImportPayloadKind Kind = EAssetImportPayloadKind::Mesh;
	TArray<FAssetImportFile> Files;
	FAssetImportSearchHit Meta;
	int64 DownloadSize = 0;
	int64 BuildSize = 0;
	int32 NumFiles = 0;
	TMap<FString, bool> Flags;
	TArray<FString> Warnings;
};

using FAssetImportSearchCallback = TFunction<void(FAssetImportSearchResult)>;
using FAssetImportDownloadCallback = TFunction<void(FAssetImportDownloadResult)>;

// An online library. Every failure is reported through the callback, exactly once, possibly before the
// call returns; callbacks may arrive on any thread.
class ITessaronAssetImportProvider
{
public:
	ITessaronAssetImportProvider() = default;
	ITessaronAssetImportProvider(const ITessaronAssetImportProvider&) = default;
	ITessaronAssetImportProvider& operator=(const ITessaronAssetImportProvider&) = default;
	virtual ~ITessaronAssetImportProvider() {}

	// Lower case, fixed for the object's lifetime: the registry key.
	virtual FString GetVendorId() const = 0;
	virtual FString GetDisplayName() const = 0;
	virtual bool IsConfigured(FString& OutReason) const = 0;
	// Claims only this vendor's pages; OutModelUid is written only when it does. Runs under the registry
	// lock, so it must not call back into the registry.
	virtual bool TryParseUrl(const FString& Url, FString& OutModelUid) const = 0;
	virtual void Search(const FAssetImportSearchRequest& Request, const FString& JobId, FAssetImportSearchCallback OnComplete) = 0;
	virtual void DownloadModel(const FAssetImportDownloadRequest& Request, const FString& JobId, FAssetImportDownloadCallback OnComplete) = 0;
};
