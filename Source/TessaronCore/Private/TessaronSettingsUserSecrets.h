#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"
#include "TessaronSettingsUserSecrets.generated.h"

// The API keys and tokens of the settings, stored per user and per project
// (Saved/Config/<Platform>Editor/EditorPerProjectUserSettings.ini) instead of the committed
// Config/DefaultDravik.ini. UTessaronSettings mirrors them into its members for readers.
UCLASS(config = EditorPerProjectUserSettings)
class UTessaronSettingsUserSecrets : public UObject
{
	GENERATED_BODY()

public:
	UPROPERTY(Config)
	FString MeshyApiKey;
	UPROPERTY(Config)
	FString TripoApiKey;
	UPROPERTY(Config)
	FString OpenAiApiKey;
	UPROPERTY(Config)
	FString ElevenLabsApiKey;
	UPROPERTY(Config)
	FString StableAudioApiKey;
	UPROPERTY(Config)
	FString FishAudioApiKey;
	UPROPERTY(Config)
	FString FalApiKey;
	UPROPERTY(Config)
	FString SketchfabApiToken;
	UPROPERTY(Config)
	FString VRoidHubApplicationSecretOverride;
	UPROPERTY(Config)
	FString FabEpicClientSecretOverride;
	UPROPERTY(Config)
	FString BlenderPolyPizzaApiKey;
	UPROPERTY(Config)
	FString BlenderHyper3DApiKey;
	UPROPERTY(Config)
	FString BlenderHunyuan3DSecretId;
	UPROPERTY(Config)
	FString BlenderHunyuan3DSecretKey;
};
