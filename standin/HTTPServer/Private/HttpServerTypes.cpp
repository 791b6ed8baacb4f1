#include "HttpPath.h"
#include "HttpServerConstants.h"
#include "HttpServerResponse.h"

#include "Containers/StringConv.h"

FHttpPath::FHttpPath(FString InPath)
{
	SetPath(MoveTemp(InPath));
}

void FHttpPath::SetPath(FString InPath)
{
	// "/mcp/" and "/mcp" name the same route; the root stays "/".
	while (InPath.Len() > 1 && InPath.EndsWith(TEXT("/")))
	{
		InPath.LeftChopInline(1);
	}
	Path = MoveTemp(InPath);
}

bool FHttpPath::IsValidPath() const
{
	return Path.StartsWith(TEXT("/"));
}

bool FHttpPath::MakeRelative(const FString& OtherPath)
{
	if (OtherPath == TEXT("/"))
	{
		return true;
	}
	if (!Path.StartsWith(OtherPath, ESearchCase::CaseSensitive))
	{
		return false;
	}
	const FString Rest = Path.RightChop(OtherPath.Len());
	if (!Rest.IsEmpty() && !Rest.StartsWith(TEXT("/")))
	{
		return false;
	}
	Path = Rest.IsEmpty() ? FString(TEXT("/")) : Rest;
	return true;
}

namespace HttpVersion
{
	FString ToString(const EHttpServerHttpVersion& InHttpVersion)
	{
		switch (InHttpVersion)
		{
		case EHttpServerHttpVersion::HTTP_VERSION_1_0: return TEXT("HTTP/1.0");
		case EHttpServerHttpVersion::HTTP_VERSION_1_1: return TEXT("HTTP/1.1");
		case EHttpServerHttpVersion::HTTP_VERSION_2: return TEXT("HTTP/2");
		default: return TEXT("HTTP/UNKNOWN");
		}
	}

	bool FromString(const FString& HttpVersionStr, EHttpServerHttpVersion& OutHttpVersion)
	{
		if (HttpVersionStr == TEXT("HTTP/1.0"))
		{
			OutHttpVersion = EHttpServerHttpVersion::HTTP_VERSION_1_0;
			return true;
		}
		if (HttpVersionStr == TEXT("HTTP/1.1"))
		{
			OutHttpVersion = EHttpServerHttpVersion::HTTP_VERSION_1_1;
			return true;
		}
		if (HttpVersionStr == TEXT("HTTP/2"))
		{
			OutHttpVersion = EHttpServerHttpVersion::HTTP_VERSION_2;
			return true;
		}
		OutHttpVersion = EHttpServerHttpVersion::HTTP_VERSION_UNKNOWN;
		return false;
	}
}

TUniquePtr<FHttpServerResponse> FHttpServerResponse::Create(const FString& Text, const FString& ContentType)
{
	const FTCHARToUTF8 Utf8(*Text);
	TArray<uint8> Bytes;
	Bytes.Append(reinterpret_cast<const uint8*>(Utf8.Get()), Utf8.Length());
	return Create(Bytes, ContentType);
}

TUniquePtr<FHttpServerResponse> FHttpServerResponse::Create(const TArray<uint8>& RawBytes, const FString& ContentType)
{
	TUniquePtr<FHttpServerResponse> Response = MakeUnique<FHttpServerResponse>();
	Response->Code = EHttpServerResponseCodes::Ok;
	Response->Body = RawBytes;
	Response->Headers.Add(TEXT("content-type"), { ContentType });
	return Response;
}

TUniquePtr<FHttpServerResponse> FHttpServerResponse::Ok()
{
	// The engine's "Ok" response is an empty 204, not a 200.
	TUniquePtr<FHttpServerResponse> Response = MakeUnique<FHttpServerResponse>();
	Response->Code = EHttpServerResponseCodes::NoContent;
	return Response;
}

TUniquePtr<FHttpServerResponse> FHttpServerResponse::Error(EHttpServerResponseCodes ResponseCode, const FString& ErrorCode, const FString& ErrorMessage)
{
	TUniquePtr<FHttpServerResponse> Response;
	if (ErrorCode.IsEmpty() && ErrorMessage.IsEmpty())
	{
		Response = MakeUnique<FHttpServerResponse>();
	}
	else
	{
		auto Quote = [](const FString& Text)
		{
			FString Out = Text.Replace(TEXT("\\"), TEXT("\\\\")).Replace(TEXT("\""), TEXT("\\\""));
			return FString(TEXT("\"")) + Out + TEXT("\"");
		};
		Response = Create(FString(TEXT("{\"errorCode\":")) + Quote(ErrorCode) + TEXT(",\"errorMessage\":") + Quote(ErrorMessage) + TEXT("}"),
			TEXT("application/json"));
	}
	Response->Code = ResponseCode;
	return Response;
}
