#include "GenericPlatform/GenericPlatformHttp.h"

#include "Misc/App.h"

FString FGenericPlatformHttp::GetUrlDomain(const FString& Url)
{
	FString Rest = Url;
	const int32 Scheme = Rest.Find(TEXT("://"), ESearchCase::CaseSensitive);
	if (Scheme != INDEX_NONE)
	{
		Rest.RightChopInline(Scheme + 3);
	}
	int32 End = Rest.Len();
	for (int32 Index = 0; Index < Rest.Len(); ++Index)
	{
		const TCHAR C = Rest[Index];
		if (C == TEXT('/') || C == TEXT('?') || C == TEXT('#'))
		{
			End = Index;
			break;
		}
	}
	FString Authority = Rest.Left(End);
	const int32 At = Authority.Find(TEXT("@"), ESearchCase::CaseSensitive, ESearchDir::FromEnd);
	if (At != INDEX_NONE)
	{
		Authority.RightChopInline(At + 1);
	}
	if (Authority.StartsWith(TEXT("[")))
	{
		const int32 Close = Authority.Find(TEXT("]"), ESearchCase::CaseSensitive);
		return Close == INDEX_NONE ? Authority : Authority.Left(Close + 1);
	}
	const int32 Colon = Authority.Find(TEXT(":"), ESearchCase::CaseSensitive);
	return Colon == INDEX_NONE ? Authority : Authority.Left(Colon);
}

FString FGenericPlatformHttp::GetDefaultUserAgent()
{
	FString Project = FApp::GetProjectName();
	if (Project.IsEmpty())
	{
		Project = TEXT("UnrealEditor");
	}
	return FString::Printf(TEXT("%s/1.0 Linux/StandIn"), *Project.Replace(TEXT(" "), TEXT("%20")));
}

FString FGenericPlatformHttp::UrlEncode(const FString& UnencodedString)
{
	static const TCHAR* const HexDigits = TEXT("0123456789ABCDEF");
	FString Out;
	const FTCHARToUTF8 Utf8(*UnencodedString, UnencodedString.Len());
	for (int32 Index = 0; Index < Utf8.Length(); ++Index)
	{
		const uint8 Byte = static_cast<uint8>(Utf8.Get()[Index]);
		const bool bUnreserved = (Byte >= 'A' && Byte <= 'Z') || (Byte >= 'a' && Byte <= 'z') || (Byte >= '0' && Byte <= '9') || Byte == '-'
			|| Byte == '_' || Byte == '.' || Byte == '~';
		if (bUnreserved)
		{
			Out.AppendChar(static_cast<TCHAR>(Byte));
			continue;
		}
		Out.AppendChar(TEXT('%'));
		Out.AppendChar(HexDigits[Byte >> 4]);
		Out.AppendChar(HexDigits[Byte & 15]);
	}
	return Out;
}
