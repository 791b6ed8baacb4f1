#pragma once

// Settings/ stands behind the public settings headers (where values are stored, the settings page, the port
// they pick), so the rest of the module reads settings only through those headers.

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
	UPROPERTY(Config, meta = (PasswordField = true))
	FString MeshyApiKey;
	UPROPERTY(Config, meta = (PasswordField = true))
	FString TripoApiKey;
	UPROPERTY(Config, meta = (PasswordField = true))
	FString OpenAiApiKey;
	UPROPERTY(Config, meta = (PasswordField = true))
	FString ElevenLabsApiKey;
	UPROPERTY(Config, meta = (PasswordField = true))
	FString StableAudioApiKey;
	UPROPERTY(Config, meta = (PasswordField = true))
	FString FishAudioApiKey;
	UPROPERTY(Config, meta = (PasswordField = true))
	FString FalApiKey;
	UPROPERTY(Config, meta = (PasswordField = true))
	FString SketchfabApiToken;
	UPROPERTY(Config, meta = (PasswordField = true))
	FString VRoidHubApplicationSecretOverride;
	UPROPERTY(Config, meta = (PasswordField = true))
	FString FabEpicClientSecretOverride;
	UPROPERTY(Config, meta = (PasswordField = true))
	FString BlenderPolyPizzaApiKey;
	UPROPERTY(Config, meta = (PasswordField = true))
	FString BlenderHyper3DApiKey;
	UPROPERTY(Config, meta = (PasswordField = true))
	FString BlenderHunyuan3DSecretId;
	UPROPERTY(Config, meta = (PasswordField = true))
	FString BlenderHunyuan3DSecretKey;
};
