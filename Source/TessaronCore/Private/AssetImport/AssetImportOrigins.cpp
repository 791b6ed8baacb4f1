#include "AssetImportOrigins.h"

#include "HAL/PlatformMisc.h"
#include "TessaronLog.h"

namespace AssetImportOrigins
{
	FString BaseFromEnvironment(const TCHAR* Variable, const TCHAR* Default)
	{
		FString Value = FPlatformMisc::GetEnvironmentVariable(Variable).TrimStartAndEnd();
		while (Value.EndsWith(TEXT("/")))
		{
			Value.LeftChopInline(1);
		}
		if (Value.IsEmpty())
		{
			return Default;
		}
		const FString Origin = OriginOf(Value);
		const FString Rest = Value.Mid(Origin.Len());
		const bool bPlainPath = Rest.IsEmpty() || (Rest.StartsWith(TEXT("/")) && !Rest.Contains(TEXT("?")) && !Rest.Contains(TEXT("#")) && !Rest.Contains(TEXT("\\")));
		if (!Origin.IsEmpty() && bPlainPath && (Origin.StartsWith(TEXT("https://")) || IsLoopbackOrigin(Origin)))
		{
			return Value;
		}
		UE_LOG(LogTessaron, Warning, TEXT("%s ignored: it must be an https address or loopback http"), Variable);
		return Default;
	}

	bool IsLoopbackOrigin(const FString& Origin)
	{
		if (!Origin.StartsWith(TEXT("http://")))
		{
			return false;
		}
		const FString HostPort = Origin.Mid(7);
		for (const TCHAR* Host : { TEXT("127.0.0.1"), TEXT("localhost"), TEXT("[::1]") })
		{
			if (HostPort == Host || HostPort.StartsWith(FString(Host) + TEXT(":"), ESearchCase::CaseSensitive))
			{
				return true;
			}
		}
		return false;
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
