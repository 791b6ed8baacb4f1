#include "Net/TessaronUrlOrigin.h"

#include "HAL/CriticalSection.h"
#include "HAL/PlatformMisc.h"
#include "Misc/ScopeLock.h"
#include "TessaronLog.h"

namespace TessaronUrlOriginChars
{
	bool IsAsciiAlnum(TCHAR Char)
	{
		return (Char >= TEXT('a') && Char <= TEXT('z')) || (Char >= TEXT('A') && Char <= TEXT('Z')) || (Char >= TEXT('0') && Char <= TEXT('9'));
	}

	bool IsHostNameChar(TCHAR Char)
	{
		return IsAsciiAlnum(Char) || Char == TEXT('-') || Char == TEXT('.') || Char == TEXT('_');
	}

	bool IsIpv6Char(TCHAR Char)
	{
		return (Char >= TEXT('0') && Char <= TEXT('9')) || (Char >= TEXT('a') && Char <= TEXT('f')) || (Char >= TEXT('A') && Char <= TEXT('F'))
			|| Char == TEXT(':') || Char == TEXT('.');
	}

	// Where the host part starting at Start ends (at End when the whole authority is host), or INDEX_NONE when
	// it is no plain host name or bracketed IPv6 literal.
	int32 HostEnd(const FString& Url, int32 Start, int32 End)
	{
		if (Start >= End)
		{
			return INDEX_NONE;
		}
		if (Url[Start] == TEXT('['))
		{
			int32 Index = Start + 1;
			bool bColon = false;
			while (Index < End && IsIpv6Char(Url[Index]))
			{
				bColon |= Url[Index] == TEXT(':');
				++Index;
			}
			return Index < End && Url[Index] == TEXT(']') && bColon ? Index + 1 : INDEX_NONE;
		}
		int32 Index = Start;
		while (Index < End && IsHostNameChar(Url[Index]))
		{
			++Index;
		}
		return Index > Start ? Index : INDEX_NONE;
	}

	// The port written from Start to End (1 to 65535, leading zeros allowed), or 0 when it is none.
	int32 ReadPort(const FString& Url, int32 Start, int32 End)
	{
		int32 Port = 0;
		for (int32 Index = Start; Index < End; ++Index)
		{
			const TCHAR Char = Url[Index];
			if (Char < TEXT('0') || Char > TEXT('9'))
			{
				return 0;
			}
			Port = Port * 10 + (Char - TEXT('0'));
			if (Port > 65535)
			{
				return 0;
			}
		}
		return Port;
	}
}

namespace TessaronUrlOrigin
{
	FString OriginOf(const FString& Url, int32& OutRestStart)
	{
		using namespace TessaronUrlOriginChars;
		OutRestStart = INDEX_NONE;
		const int32 SchemeEnd = Url.Find(TEXT("://"), ESearchCase::CaseSensitive);
		if (SchemeEnd == INDEX_NONE)
		{
			return FString();
		}
		const FString Scheme = Url.Left(SchemeEnd).ToLower();
		int32 DefaultPort = 0;
		if (Scheme == TEXT("http"))
		{
			DefaultPort = 80;
		}
		else if (Scheme == TEXT("https"))
		{
			DefaultPort = 443;
		}
		else
		{
			return FString();
		}
		const int32 AuthorityStart = SchemeEnd + 3;
		int32 AuthorityEnd = Url.Len();
		for (int32 Index = AuthorityStart; Index < Url.Len(); ++Index)
		{
			const TCHAR Char = Url[Index];
			if (Char == TEXT('/') || Char == TEXT('?') || Char == TEXT('#'))
			{
				AuthorityEnd = Index;
				break;
			}
		}
		// Whatever is not host or port ("@", "\", "%", spaces, other scripts) is read differently by
		// different clients, so such an authority has no origin.
		const int32 HostStop = HostEnd(Url, AuthorityStart, AuthorityEnd);
		if (HostStop == INDEX_NONE)
		{
			return FString();
		}
		int32 Port = DefaultPort;
		if (HostStop < AuthorityEnd)
		{
			if (Url[HostStop] != TEXT(':'))
			{
				return FString();
			}
			Port = ReadPort(Url, HostStop + 1, AuthorityEnd);
			if (Port == 0)
			{
				return FString();
			}
		}
		OutRestStart = AuthorityEnd;
		FString Origin = Scheme + TEXT("://") + Url.Mid(AuthorityStart, HostStop - AuthorityStart).ToLower();
		if (Port != DefaultPort)
		{
			Origin += FString::Printf(TEXT(":%d"), Port);
		}
		return Origin;
	}

	FString OriginOf(const FString& Url)
	{
		int32 RestStart = INDEX_NONE;
		return OriginOf(Url, RestStart);
	}

	bool IsOnOrigin(const FString& Url, const FString& Base)
	{
		const FString Origin = OriginOf(Url);
		return !Origin.IsEmpty() && Origin == OriginOf(Base);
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

	FString BaseFromEnvironment(const TCHAR* Variable, const FString& Default, EBaseForm Form)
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
		int32 RestStart = INDEX_NONE;
		const FString Origin = OriginOf(Value, RestStart);
		if (!Origin.IsEmpty() && (Origin.StartsWith(TEXT("https://")) || IsLoopbackOrigin(Origin)))
		{
			const FString Rest = Value.Mid(RestStart);
			const bool bPlainPath = !Rest.Contains(TEXT("?")) && !Rest.Contains(TEXT("#")) && !Rest.Contains(TEXT("\\"));
			if (Rest.IsEmpty() || (Form == EBaseForm::OriginAndPath && bPlainPath))
			{
				return Value;
			}
		}
		// Read on every request: one warning per ignored value is enough.
		static FCriticalSection WarnedLock;
		static TSet<FString> Warned;
		bool bFirst = false;
		{
			FScopeLock ScopeLock(&WarnedLock);
			Warned.Add(FString(Variable) + TEXT("=") + Value, &bFirst);
			bFirst = !bFirst;
		}
		if (bFirst)
		{
			UE_LOG(LogTessaron, Warning, TEXT("%s ignored: it must be an https address or loopback http"), Variable);
		}
		return Default;
	}
}
