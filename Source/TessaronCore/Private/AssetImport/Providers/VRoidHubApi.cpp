#include "AssetImport/Providers/VRoidHubApi.h"

#include "AssetImport/Providers/VRoidHubAuth.h"
#include "AssetImportHttp.h"
#include "HAL/FileManager.h"
#include "Dom/JsonValue.h"

namespace TessaronAssetImport::VRoidHubApi
{
	namespace VRoidHubApiLocal
	{
		const TCHAR* const ApiVersionHeader = TEXT("X-Api-Version");
		const TCHAR* const ApiVersion = TEXT("11");
		const TCHAR* const MissingToken = TEXT("missing access token");
		// Model pages keep the site's own host, so a viewer URL pasted back into from_url is recognised even
		// while the API traffic goes to a loopback fake.
		const TCHAR* const WebOrigin = TEXT("https://hub.vroid.com");

		// The object at the end of a chain of keys; null when a step is missing or not an object.
		const FJsonObject* ObjectAt(const FJsonObject* Root, std::initializer_list<const TCHAR*> Path)
		{
			const FJsonObject* Current = Root;
			for (const TCHAR* Key : Path)
			{
				const TSharedPtr<FJsonObject>* Next = nullptr;
				if (Current == nullptr || !Current->TryGetObjectField(Key, Next) || Next == nullptr || !Next->IsValid())
				{
					return nullptr;
				}
				Current = Next->Get();
			}
			return Current;
		}

		// A text field as the engine's string access gives it: numbers and booleans in their text form.
		FString Text(const FJsonObject* Object, const TCHAR* Key)
		{
			FString Out;
			if (Object != nullptr)
			{
				Object->TryGetStringField(Key, Out);
			}
			return Out;
		}

		bool Flag(const FJsonObject& Object, const TCHAR* Key)
		{
			bool bValue = false;
			return Object.TryGetBoolField(Key, bValue) && bValue;
		}

		void ReadVrm0(const FJsonObject& License, FVRoidHubVrm0License& Out)
		{
			Out.Modification = Text(&License, TEXT("modification"));
			Out.Redistribution = Text(&License, TEXT("redistribution"));
			Out.Credit = Text(&License, TEXT("credit"));
			Out.CharacterizationAllowedUser = Text(&License, TEXT("characterization_allowed_user"));
			Out.SexualExpression = Text(&License, TEXT("sexual_expression"));
			Out.ViolentExpression = Text(&License, TEXT("violent_expression"));
			Out.CorporateCommercialUse = Text(&License, TEXT("corporate_commercial_use"));
			Out.PersonalCommercialUse = Text(&License, TEXT("personal_commercial_use"));
			Out.OtherPermissionUrl = Text(&License, TEXT("other_permission_url"));
			Out.LicenseName = Text(&License, TEXT("license_name"));
			Out.OtherLicenseUrl = Text(&License, TEXT("other_license_url"));
		}

		void ReadVrm1(const FJsonObject& Meta, FVRoidHubVrm1License& Out)
		{
			Out.AntisocialOrHateUse = Text(&Meta, TEXT("antisocial_or_hate_use"));
			Out.ExcessivelySexualUse = Text(&Meta, TEXT("excessively_sexual_use"));
			Out.ExcessivelyViolentUse = Text(&Meta, TEXT("excessively_violent_use"));
			Out.PoliticalOrReligiousUse = Text(&Meta, TEXT("political_or_religious_use"));
			Out.Redistribution = Text(&Meta, TEXT("redistribution"));
			Out.AvatarPermission = Text(&Meta, TEXT("avatar_permission"));
			Out.CorporateCommercialUse = Text(&Meta, TEXT("corporate_commercial_use"));
			Out.CommercialUse = Text(&Meta, TEXT("commercial_use"));
			Out.Credit = Text(&Meta, TEXT("credit"));
			Out.Modification = Text(&Meta, TEXT("modification"));
			Out.ModificationRedistribution = Text(&Meta, TEXT("modification_redistribution"));
			Out.ThirdPartyAvatarUse = Text(&Meta, TEXT("third_party_avatar_use"));
			Out.LicenseUrl = Text(&Meta, TEXT("license_url"));
		}

		// The model object of a reply or page element; null when there is none.
		const FJsonObject* ModelObject(const FJsonObject& Json)
		{
			if (const FJsonObject* Wrapped = ObjectAt(&Json, { TEXT("data"), TEXT("character_model") }))
			{
				return Wrapped;
			}
			FString Id;
			return Json.TryGetStringField(TEXT("id"), Id) && !Id.IsEmpty() ? &Json : nullptr;
		}
	}

	FString BaseUrl()
	{
		return VRoidHubAuth::GetBaseUrl();
	}

	bool IsModelId(const FString& Id)
	{
		if (Id.IsEmpty())
		{
			return false;
		}
		for (const TCHAR Char : Id)
		{
			if (Char < TEXT('0') || Char > TEXT('9'))
			{
				return false;
			}
		}
		return true;
	}

	TMap<FString, FString> MakeAuthHeaders(const FString& AccessToken)
	{
		TMap<FString, FString> Headers;
		Headers.Add(TEXT("Authorization"), FString::Printf(TEXT("Bearer %s"), *AccessToken));
		Headers.Add(VRoidHubApiLocal::ApiVersionHeader, VRoidHubApiLocal::ApiVersion);
		Headers.Add(TEXT("Accept"), TEXT("application/json"));
		return Headers;
	}

	void GetCharacterModel(const FString& AccessToken, const FString& ModelId, FModelCallback OnDone)
	{
		if (AccessToken.IsEmpty())
		{
			OnDone(false, FVRoidHubCharacterModel(), VRoidHubApiLocal::MissingToken);
			return;
		}
		if (ModelId.IsEmpty())
		{
			OnDone(false, FVRoidHubCharacterModel(), TEXT("missing model id"));
			return;
		}
		// The id is pasted into the path: only digits may get there.
		if (!IsModelId(ModelId))
		{
			OnDone(false, FVRoidHubCharacterModel(), FString::Printf(TEXT("model id '%s' is not a VRoid Hub model id (digits only)"), *ModelId));
			return;
		}
		const FString Url = FString::Printf(TEXT("%s/api/character_models/%s"), *BaseUrl(), *ModelId);
		AssetImportHttp::GetJson(Url, MakeAuthHeaders(AccessToken), [OnDone = MoveTemp(OnDone)](bool bOk, const TSharedPtr<FJsonObject>& Json, const FString& Error)
		{
			FVRoidHubCharacterModel Model;
			if (!bOk || !Json.IsValid())
			{
				OnDone(false, Model, Error);
				return;
			}
			if (!ParseCharacterModel(*Json, Model))
			{
				OnDone(false, FVRoidHubCharacterModel(), TEXT("character_models response did not contain a usable model object"));
				return;
			}
			OnDone(true, Model, FString());
		});
	}

	void CreateDownloadLicense(const FString& AccessToken, const FString& CharacterModelId, const FString& CharacterModelVersionId, FLicenseCallback OnDone)
	{
		if (AccessToken.IsEmpty())
		{
			OnDone(false, FVRoidHubDownloadLicense(), VRoidHubApiLocal::MissingToken);
			return;
		}
		if (CharacterModelId.IsEmpty())
		{
			OnDone(false, FVRoidHubDownloadLicense(), TEXT("missing character_model_id"));
			return;
		}
		TMap<FString, FString> Form;
		Form.Add(TEXT("character_model_id"), CharacterModelId);
		if (!CharacterModelVersionId.IsEmpty())
		{
			Form.Add(TEXT("character_model_version_id"), CharacterModelVersionId);
		}
		const FString Url = FString::Printf(TEXT("%s/api/download_licenses"), *BaseUrl());
		AssetImportHttp::PostForm(Url, MakeAuthHeaders(AccessToken), Form, [OnDone = MoveTemp(OnDone)](bool bOk, const TSharedPtr<FJsonObject>& Json, const FString& Error)
		{
			FVRoidHubDownloadLicense License;
			if (!bOk || !Json.IsValid())
			{
				OnDone(false, License, Error);
				return;
			}
			if (!ParseDownloadLicense(*Json, License))
			{
				OnDone(false, FVRoidHubDownloadLicense(), TEXT("download_licenses response did not contain a license id"));
				return;
			}
			OnDone(true, License, FString());
		});
	}

	void DownloadVrm(const FString& AccessToken, const FString& LicenseId, const FString& Path, FDoneCallback OnDone)
	{
		if (AccessToken.IsEmpty())
		{
			OnDone(false, VRoidHubApiLocal::MissingToken);
			return;
		}
		if (LicenseId.IsEmpty())
		{
			OnDone(false, TEXT("missing license id"));
			return;
		}
		// The id comes from the service's reply: encoded, it stays one path segment.
		const FString Url = FString::Printf(TEXT("%s/api/download_licenses/%s/download"), *BaseUrl(), *AssetImportHttp::PercentEncode(LicenseId));
		AssetImportHttp::GetFile(Url, MakeAuthHeaders(AccessToken), Path, [Path, OnDone = MoveTemp(OnDone)](bool bOk, const FString&, const FString& Error)
		{
			if (!bOk)
			{
				OnDone(false, Error);
				return;
			}
			if (IFileManager::Get().FileSize(*Path) <= 0)
			{
				IFileManager::Get().Delete(*Path, false, true, true);
				OnDone(false, TEXT("download returned 0 bytes"));
				return;
			}
			OnDone(true, FString());
		});
	}

	void FetchCharacterModelPage(const FString& AccessToken, const FString& PathAndQuery, FPageCallback OnDone)
	{
		// The page URL is the configured origin followed by this path; anything else (an absolute or
		// host-relative "next" link) could carry the token to another host.
		if (!PathAndQuery.StartsWith(TEXT("/")))
		{
			OnDone(false, TArray<FVRoidHubCharacterModel>(), FString(), FString::Printf(TEXT("page link is not a path on the service (it must begin with \"/\"): %s"), *PathAndQuery));
			return;
		}
		TMap<FString, FString> Headers;
		if (AccessToken.IsEmpty())
		{
			Headers.Add(VRoidHubApiLocal::ApiVersionHeader, VRoidHubApiLocal::ApiVersion);
		}
		else
		{
			Headers = MakeAuthHeaders(AccessToken);
		}
		AssetImportHttp::GetJson(BaseUrl() + PathAndQuery, Headers, [OnDone = MoveTemp(OnDone)](bool bOk, const TSharedPtr<FJsonObject>& Json, const FString& Error)
		{
			TArray<FVRoidHubCharacterModel> Models;
			if (!bOk || !Json.IsValid())
			{
				FString Message = Error;
				const FString Code = VRoidHubApiLocal::Text(VRoidHubApiLocal::ObjectAt(Json.Get(), { TEXT("error") }), TEXT("code"));
				if (!Code.IsEmpty())
				{
					Message = FString::Printf(TEXT("%s (%s)"), *Error, *Code);
				}
				OnDone(false, Models, FString(), Message);
				return;
			}
			const TArray<TSharedPtr<FJsonValue>>* Data = nullptr;
			if (Json->TryGetArrayField(TEXT("data"), Data))
			{
				for (const TSharedPtr<FJsonValue>& Element : *Data)
				{
					const TSharedPtr<FJsonObject>* Object = nullptr;
					if (!Element.IsValid() || !Element->TryGetObject(Object) || Object == nullptr || !Object->IsValid())
					{
						continue;
					}
					const FJsonObject* Source = VRoidHubApiLocal::ObjectAt(Object->Get(), { TEXT("character_model") });
					FVRoidHubCharacterModel Model;
					if (ParseCharacterModel(Source != nullptr ? *Source : **Object, Model))
					{
						Models.Add(MoveTemp(Model));
					}
				}
			}
			const FString Next = VRoidHubApiLocal::Text(VRoidHubApiLocal::ObjectAt(Json.Get(), { TEXT("_links"), TEXT("next") }), TEXT("href"));
			OnDone(true, Models, Next, FString());
		});
	}

	bool ParseCharacterModel(const FJsonObject& Json, FVRoidHubCharacterModel& Out)
	{
		using namespace VRoidHubApiLocal;
		Out = FVRoidHubCharacterModel();
		const FJsonObject* Model = ModelObject(Json);
		if (Model == nullptr)
		{
			return false;
		}
		Out.Id = Text(Model, TEXT("id"));
		Out.Name = Text(Model, TEXT("name"));
		Out.bIsDownloadable = Flag(*Model, TEXT("is_downloadable"));
		Out.LatestVersionId = Text(ObjectAt(Model, { TEXT("latest_character_model_version") }), TEXT("id"));
		const FJsonObject* User = ObjectAt(Model, { TEXT("character"), TEXT("user") });
		Out.AuthorId = Text(User, TEXT("id"));
		Out.AuthorName = Text(User, TEXT("name"));
		Out.ThumbnailUrl = Text(ObjectAt(Model, { TEXT("portrait_image"), TEXT("sq300") }), TEXT("url"));
		if (Out.ThumbnailUrl.IsEmpty())
		{
			Out.ThumbnailUrl = Text(ObjectAt(Model, { TEXT("full_body_image"), TEXT("sq300") }), TEXT("url"));
		}
		if (const FJsonObject* License = ObjectAt(Model, { TEXT("license") }))
		{
			ReadVrm0(*License, Out.Vrm0License);
			Out.VrmFormat = TEXT("vrm0");
		}
		if (const FJsonObject* Meta = ObjectAt(Model, { TEXT("latest_character_model_version"), TEXT("vrm_meta") }))
		{
			const bool bVrm1 = !Text(Meta, TEXT("avatar_permission")).IsEmpty() || !Text(Meta, TEXT("commercial_use")).IsEmpty()
				|| !Text(Meta, TEXT("avatarPermission")).IsEmpty();
			if (bVrm1)
			{
				ReadVrm1(*Meta, Out.Vrm1License);
				Out.VrmFormat = TEXT("vrm10");
			}
		}
		if (!Out.Id.IsEmpty())
		{
			Out.ViewerUrl = FString(WebOrigin) + TEXT("/en/models/") + Out.Id;
		}
		return !Out.Id.IsEmpty();
	}

	bool ParseDownloadLicense(const FJsonObject& Json, FVRoidHubDownloadLicense& Out)
	{
		using namespace VRoidHubApiLocal;
		Out = FVRoidHubDownloadLicense();
		const FJsonObject* Data = ObjectAt(&Json, { TEXT("data") });
		const FJsonObject& License = Data != nullptr ? *Data : Json;
		Out.Id = Text(&License, TEXT("id"));
		Out.CharacterModelId = Text(&License, TEXT("character_model_id"));
		Out.CharacterModelVersionId = Text(&License, TEXT("character_model_version_id"));
		Out.ExpiresAt = Text(&License, TEXT("expires_at"));
		Out.bIsPublicVisibility = Flag(License, TEXT("is_public_visibility"));
		Out.bIsPrivateVisibility = Flag(License, TEXT("is_private_visibility"));
		return !Out.Id.IsEmpty();
	}
}
