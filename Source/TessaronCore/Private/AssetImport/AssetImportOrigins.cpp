#include "AssetImportOrigins.h"

#include "FalHttp.h"

namespace AssetImportOrigins
{
	FString PolyHavenApi()
	{
		return FalHttp::OriginFromEnvironment(TEXT("DRAVIK_POLYHAVEN_API_URL"), TEXT("https://api.polyhaven.com"));
	}

	FString AmbientCg()
	{
		return FalHttp::OriginFromEnvironment(TEXT("DRAVIK_AMBIENTCG_URL"), TEXT("https://ambientcg.com"));
	}

	FString SketchfabApi()
	{
		return FalHttp::OriginFromEnvironment(TEXT("DRAVIK_SKETCHFAB_API_URL"), TEXT("https://api.sketchfab.com"));
	}

	FString OriginOf(const FString& Url)
	{
		const int32 SchemeEnd = Url.Find(TEXT("://"), ESearchCase::CaseSensitive);
		if (SchemeEnd == INDEX_NONE)
		{
			return FString();
		}
		const FString Scheme = Url.Left(SchemeEnd).ToLower();
		if (Scheme != TEXT("http") && Scheme != TEXT("https"))
		{
			return FString();
		}
		int32 HostEnd = Url.Len();
		for (int32 Index = SchemeEnd + 3; Index < Url.Len(); ++Index)
		{
			const TCHAR Char = Url[Index];
			if (Char == TEXT('/') || Char == TEXT('?') || Char == TEXT('#') || Char == TEXT('\\'))
			{
				HostEnd = Index;
				break;
			}
		}
		const FString Host = Url.Mid(SchemeEnd + 3, HostEnd - SchemeEnd - 3).ToLower();
		// User info could make a look-alike host ("https://api.example.com@elsewhere").
		if (Host.IsEmpty() || Host.Contains(TEXT("@")))
		{
			return FString();
		}
		return Scheme + TEXT("://") + Host;
	}

	bool IsOnOrigin(const FString& Url, const FString& Base)
	{
		const FString Origin = OriginOf(Url);
		return !Origin.IsEmpty() && Origin == OriginOf(Base);
	}
}
