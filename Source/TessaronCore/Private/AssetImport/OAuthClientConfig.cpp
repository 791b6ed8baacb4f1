#include "AssetImport/OAuthClientConfig.h"

#include "Misc/ConfigCacheIni.h"
#include "Misc/Paths.h"
#include "TessaronPlugin.h"

namespace TessaronOAuthClients
{
	namespace
	{
		const TCHAR* const OAuthClientsSection = TEXT("OAuthClients");
	}

	FString GetPluginConfigPath()
	{
		const FString BaseDir = TessaronPlugin::GetBaseDir();
		return BaseDir.IsEmpty() ? FString() : FPaths::ConvertRelativePathToFull(BaseDir / TEXT("Config") / TEXT("DefaultDravik.ini"));
	}

	FString ReadPluginValue(const TCHAR* Key)
	{
		const FString Path = GetPluginConfigPath();
		FConfigFile File;
		FString Value;
		if (Path.IsEmpty() || !File.Read(Path) || !File.GetString(OAuthClientsSection, Key, Value))
		{
			return FString();
		}
		return Value.TrimStartAndEnd();
	}

	FString Effective(const FString& Override, const TCHAR* Key)
	{
		const FString Trimmed = Override.TrimStartAndEnd();
		return Trimmed.IsEmpty() ? ReadPluginValue(Key) : Trimmed;
	}
}
