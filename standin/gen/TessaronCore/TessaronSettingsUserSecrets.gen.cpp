// Reflection registration of TessaronSettingsUserSecrets.h (what the header tool would generate).
#include "Settings/TessaronSettingsUserSecrets.h"

#include "StandIn/Reflection.h"

STANDIN_BEGIN_CLASS(UTessaronSettingsUserSecrets, UObject, "/Script/TessaronCore")
	STANDIN_CLASS_CONFIG("EditorPerProjectUserSettings");
	STANDIN_PROPERTY(MeshyApiKey, CPF_Config, "PasswordField=true");
	STANDIN_PROPERTY(TripoApiKey, CPF_Config, "PasswordField=true");
	STANDIN_PROPERTY(OpenAiApiKey, CPF_Config, "PasswordField=true");
	STANDIN_PROPERTY(ElevenLabsApiKey, CPF_Config, "PasswordField=true");
	STANDIN_PROPERTY(StableAudioApiKey, CPF_Config, "PasswordField=true");
	STANDIN_PROPERTY(FishAudioApiKey, CPF_Config, "PasswordField=true");
	STANDIN_PROPERTY(FalApiKey, CPF_Config, "PasswordField=true");
	STANDIN_PROPERTY(SketchfabApiToken, CPF_Config, "PasswordField=true");
	STANDIN_PROPERTY(VRoidHubApplicationSecretOverride, CPF_Config, "PasswordField=true");
	STANDIN_PROPERTY(FabEpicClientSecretOverride, CPF_Config, "PasswordField=true");
	STANDIN_PROPERTY(BlenderPolyPizzaApiKey, CPF_Config, "PasswordField=true");
	STANDIN_PROPERTY(BlenderHyper3DApiKey, CPF_Config, "PasswordField=true");
	STANDIN_PROPERTY(BlenderHunyuan3DSecretId, CPF_Config, "PasswordField=true");
	STANDIN_PROPERTY(BlenderHunyuan3DSecretKey, CPF_Config, "PasswordField=true");
STANDIN_END_CLASS()
