#include "AssetImportOrigins.h"

#include "Net/TessaronUrlOrigin.h"

namespace AssetImportOrigins
{
	FString BaseFromEnvironment(const TCHAR* Variable, const TCHAR* Default)
	{
		return TessaronUrlOrigin::BaseFromEnvironment(Variable, Default, TessaronUrlOrigin::EBaseForm::OriginAndPath);
	}

	bool IsLoopbackOrigin(const FString& Origin)
	{
		return TessaronUrlOrigin::IsLoopbackOrigin(Origin);
	}

	FString PolyHavenApi()
	{
		return BaseFromEnvironment(TEXT("DRAVIK_POLYHAVEN_API_URL"), TEXT("https://api.polyhaven.com"));
	}

	FString AmbientCg()
	{
		return BaseFromEnvironment(TEXT("DRAVIK_AMBIENTCG_URL"), TEXT("https://ambientcg.com"));
	}

	FString SketchfabApi()
	{
		return BaseFromEnvironment(TEXT("DRAVIK_SKETCHFAB_API_URL"), TEXT("https://api.sketchfab.com"));
	}

	FString OriginOf(const FString& Url)
	{
		return TessaronUrlOrigin::OriginOf(Url);
	}

	bool IsOnOrigin(const FString& Url, const FString& Base)
	{
		return TessaronUrlOrigin::IsOnOrigin(Url, Base);
	}
}
