#pragma once

// The VRoid Hub REST calls the import provider needs, and the readers of the service's JSON. The client keeps
// no state: each call takes the access token, sends one request to the configured VRoid Hub origin and reports
// once through its callback on the game thread (input errors at once, inside the call).

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Templates/Function.h"

namespace TessaronAssetImport
{
	// Licence terms of a VRM 0.x model: the model's "license" object, one text per key.
	struct FVRoidHubVrm0License
	{
		FString Modification;
		FString Redistribution;
		FString Credit;
		FString CharacterizationAllowedUser;
		FString SexualExpression;
		FString ViolentExpression;
		FString CorporateCommercialUse;
		FString PersonalCommercialUse;
		FString OtherPermissionUrl;
		FString LicenseName;
		FString OtherLicenseUrl;
	};

	// Licence terms of a VRM 1.0 model: the latest version's "vrm_meta" object, one text per key.
	struct FVRoidHubVrm1License
	{
		FString AntisocialOrHateUse;
		FString ExcessivelySexualUse;
		FString ExcessivelyViolentUse;
		FString PoliticalOrReligiousUse;
		FString Redistribution;
		FString AvatarPermission;
		FString CorporateCommercialUse;
		FString CommercialUse;
		FString Credit;
		FString Modification;
		FString ModificationRedistribution;
		FString ThirdPartyAvatarUse;
		FString LicenseUrl;
	};

	struct FVRoidHubCharacterModel
	{
		FString Id;
		FString Name;
		FString LatestVersionId;
		FString AuthorId;
		FString AuthorName;
		// https://hub.vroid.com/en/models/<Id> (the site's page, whatever API origin is configured); empty without an id.
		FString ViewerUrl;
		FString ThumbnailUrl;
		bool bIsDownloadable = false;
		// "vrm0", "vrm10" or empty.
		FString VrmFormat;
		FVRoidHubVrm0License Vrm0License;
		FVRoidHubVrm1License Vrm1License;
	};

	struct FVRoidHubDownloadLicense
	{
		FString Id;
		FString CharacterModelId;
		FString CharacterModelVersionId;
		FString ExpiresAt;
		bool bIsPublicVisibility = false;
		bool bIsPrivateVisibility = false;
	};
}

namespace TessaronAssetImport::VRoidHubApi
{
	using FModelCallback = TFunction<void(bool bOk, const FVRoidHubCharacterModel& Model, const FString& Error)>;
	using FLicenseCallback = TFunction<void(bool bOk, const FVRoidHubDownloadLicense& License, const FString& Error)>;
	using FBytesCallback = TFunction<void(bool bOk, const TArray<uint8>& Bytes, const FString& Error)>;
	using FDoneCallback = TFunction<void(bool bOk, const FString& Error)>;
	using FPageCallback = TFunction<void(bool bOk, const TArray<FVRoidHubCharacterModel>& Models, const FString& NextHref, const FString& Error)>;

	// The service's origin, shared with the sign-in: DRAVIK_VROIDHUB_URL (https, or http on loopback), else the service's own.
	FString BaseUrl();

	// A VRoid Hub model id: one or more ASCII digits. Anything else never reaches a URL or a folder name.
	bool IsModelId(const FString& Id);

	// {"Authorization": "Bearer <token>", "X-Api-Version": "11", "Accept": "application/json"}.
	TMap<FString, FString> MakeAuthHeaders(const FString& AccessToken);

	void GetCharacterModel(const FString& AccessToken, const FString& ModelId, FModelCallback OnDone);
	// Sends "character_model_version_id" only when it is not empty.
	void CreateDownloadLicense(const FString& AccessToken, const FString& CharacterModelId, const FString& CharacterModelVersionId, FLicenseCallback OnDone);
	// The VRM goes to Path as it arrives (never held in memory); Path is there only when the whole file is.
	void DownloadVrm(const FString& AccessToken, const FString& LicenseId, const FString& Path, FDoneCallback OnDone);
	// One page of a listing: BaseUrl() followed by PathAndQuery, which must begin with "/" (a provider-built
	// path or the service's "next" href). Anonymous, with no Authorization header, when AccessToken is empty.
	void FetchCharacterModelPage(const FString& AccessToken, const FString& PathAndQuery, FPageCallback OnDone);

	// {"data": {"character_model": {...}}} or a bare model object with a non-empty "id". True when an id was read.
	bool ParseCharacterModel(const FJsonObject& Json, FVRoidHubCharacterModel& Out);
	// The "data" object, or the root. True when an id was read.
	bool ParseDownloadLicense(const FJsonObject& Json, FVRoidHubDownloadLicense& Out);
}
