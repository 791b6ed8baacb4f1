#include "AssetImportHttp.h"

#include "GenericPlatform/GenericPlatformHttp.h"
#include "HttpModule.h"
#include "Interfaces/IHttpResponse.h"
#include "Async/Future.h"
#include "Misc/EngineVersion.h"
#include "Net/TessaronHttpDownload.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "TessaronVersion.h"

namespace AssetImportHttp
{
	namespace AssetImportHttpLocal
	{
		// The product's address in the User-Agent.
		const TCHAR* const ProductUrl = TEXT("https://dravik.invalid");
		// Hosts that get no User-Agent of ours (suffix match on the host, as written).
		const TCHAR* const BareAgentHostSuffixes[] = { TEXT("fab.com"), TEXT("epicgames.com") };

		TSharedRef<IHttpRequest, ESPMode::ThreadSafe> NewRequest(const FString& Url, const TCHAR* Verb)
		{
			TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = FHttpModule::Get().CreateRequest();
			Request->SetURL(Url);
			Request->SetVerb(Verb);
			return Request;
		}

		bool IsSuccessCode(int32 Code) { return Code >= 200 && Code <= 299; }

		void SendForJson(const TSharedRef<IHttpRequest, ESPMode::ThreadSafe>& Request, const TCHAR* VerbLabel, FJsonCallback OnComplete)
		{
			Request->SetTimeout(JsonTimeoutSeconds);
			const FString Label(VerbLabel);
			Request->OnProcessRequestComplete().BindLambda(
				[Label, OnComplete = MoveTemp(OnComplete)](FHttpRequestPtr, FHttpResponsePtr Response, bool bConnected)
				{
					if (!bConnected || !Response.IsValid())
					{
						OnComplete(false, nullptr, FString::Printf(TEXT("HTTP %s failed (no connection)"), *Label));
						return;
					}
					const FString Body = Response->GetContentAsString();
					TSharedPtr<FJsonObject> Json;
					const TSharedRef<TJsonReader<>> Reader = TJsonReaderFactory<>::Create(Body);
					if (!FJsonSerializer::Deserialize(Reader, Json))
					{
						Json.Reset();
					}
					const int32 Code = Response->GetResponseCode();
					if (!IsSuccessCode(Code))
					{
						OnComplete(false, Json, FString::Printf(TEXT("HTTP %s %d: %s"), *Label, Code, *Body.Left(ErrorBodyChars)));
						return;
					}
					if (Json.IsValid())
					{
						OnComplete(true, Json, FString());
						return;
					}
					OnComplete(false, nullptr, FString::Printf(TEXT("HTTP %s returned non-JSON: %s"), *Label, *Body.Left(ErrorBodyChars)));
				});
			Request->ProcessRequest();
		}
	}

	FString MakeUserAgent(const FString& Url)
	{
		using namespace AssetImportHttpLocal;
		const FString Host = FGenericPlatformHttp::GetUrlDomain(Url).ToLower();
		for (const TCHAR* Suffix : BareAgentHostSuffixes)
		{
			if (Host.EndsWith(Suffix))
			{
				return FString();
			}
		}
		const FEngineVersion& Engine = FEngineVersion::Current();
		return FString::Printf(TEXT("Dravik-UE-Plugin/%s (Unreal Engine %d.%d; +%s) %s"), Tessaron::PluginVersion, Engine.GetMajor(),
			Engine.GetMinor(), ProductUrl, *FGenericPlatformHttp::GetDefaultUserAgent());
	}

	void ApplyHeaders(const TSharedRef<IHttpRequest, ESPMode::ThreadSafe>& Request, const TMap<FString, FString>& Headers)
	{
		const FString UserAgent = MakeUserAgent(Request->GetURL());
		if (!UserAgent.IsEmpty())
		{
			Request->SetHeader(TEXT("User-Agent"), UserAgent);
		}
		for (const auto& Header : Headers)
		{
			if (!Header.Key.IsEmpty())
			{
				Request->SetHeader(Header.Key, Header.Value);
			}
		}
	}

	namespace AssetImportHttpLocal
	{
		// The one error text of a download that did not end with its whole 2xx body; empty when it did.
		FString DownloadError(const FString& Url, int64 MaxBytes, const FTessaronDownloadOutcome& Outcome)
		{
			if (Outcome.bTooLarge)
			{
				return FString::Printf(TEXT("Download of %s stopped: it is larger than %s"), *Url, *TessaronHttpDownload::DescribeSize(MaxBytes));
			}
			if (Outcome.bWriteFailed)
			{
				return FString::Printf(TEXT("Download of %s could not be written to disk"), *Url);
			}
			if (!Outcome.bAnswered)
			{
				return TEXT("Download failed (no connection)");
			}
			if (!Outcome.bSaved)
			{
				return FString::Printf(TEXT("Download HTTP %d for %s"), Outcome.Status, *Url);
			}
			return FString();
		}

		TSharedRef<IHttpRequest, ESPMode::ThreadSafe> NewDownload(const FString& Url, const TMap<FString, FString>& Headers)
		{
			TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = NewRequest(Url, TEXT("GET"));
			ApplyHeaders(Request, Headers);
			Request->SetTimeout(BytesTimeoutSeconds);
			return Request;
		}
	}

	void GetBytes(const FString& Url, const TMap<FString, FString>& Headers, FBytesCallback OnComplete, int64 MaxBytes)
	{
		using namespace AssetImportHttpLocal;
		// Streamed to a scratch file and read back once: the response never holds the body as well, and one
		// larger than the cap stops while it comes in.
		TessaronHttpDownload::SendForBytes(NewDownload(Url, Headers), MaxBytes, FString(),
			[Url, MaxBytes, OnComplete = MoveTemp(OnComplete)](const FTessaronDownloadOutcome& Outcome, TArray<uint8>& Body)
			{
				static const TArray<uint8> NoBytes;
				const FString Error = DownloadError(Url, MaxBytes, Outcome);
				OnComplete(Error.IsEmpty(), Error.IsEmpty() ? Body : NoBytes, Outcome.ContentType, Error);
			});
	}

	void GetFile(const FString& Url, const TMap<FString, FString>& Headers, const FString& Path, FFileCallback OnComplete, int64 MaxBytes)
	{
		using namespace AssetImportHttpLocal;
		TessaronHttpDownload::SendToFile(NewDownload(Url, Headers), Path, MaxBytes, FString(),
			[Url, MaxBytes, OnComplete = MoveTemp(OnComplete)](const FTessaronDownloadOutcome& Outcome)
			{
				const FString Error = DownloadError(Url, MaxBytes, Outcome);
				OnComplete(Error.IsEmpty(), Outcome.ContentType, Error);
			});
	}

	bool GetFileBlocking(const FString& Url, const TMap<FString, FString>& Headers, const FString& Path, FString& OutError, int64 MaxBytes)
	{
		if (IsInGameThread())
		{
			OutError = TEXT("Download failed (a blocking download cannot run on the game thread)");
			return false;
		}
		TSharedRef<TPromise<FString>, ESPMode::ThreadSafe> Promise = MakeShared<TPromise<FString>, ESPMode::ThreadSafe>();
		TFuture<FString> Future = Promise->GetFuture();
		GetFile(Url, Headers, Path, [Promise](bool, const FString&, const FString& Error) { Promise->SetValue(Error); }, MaxBytes);
		OutError = Future.Get();
		return OutError.IsEmpty();
	}

	void GetJson(const FString& Url, const TMap<FString, FString>& Headers, FJsonCallback OnComplete)
	{
		using namespace AssetImportHttpLocal;
		TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = NewRequest(Url, TEXT("GET"));
		Request->SetHeader(TEXT("Accept"), TEXT("application/json"));
		ApplyHeaders(Request, Headers);
		SendForJson(Request, TEXT("GET"), MoveTemp(OnComplete));
	}

	void PostString(const FString& Url, const TMap<FString, FString>& Headers, const TCHAR* ContentType, const FString& Body, FJsonCallback OnComplete)
	{
		using namespace AssetImportHttpLocal;
		TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = NewRequest(Url, TEXT("POST"));
		Request->SetHeader(TEXT("Content-Type"), ContentType);
		Request->SetHeader(TEXT("Accept"), TEXT("application/json"));
		ApplyHeaders(Request, Headers);
		Request->SetContentAsString(Body);
		SendForJson(Request, TEXT("POST"), MoveTemp(OnComplete));
	}

	void PostForm(const FString& Url, const TMap<FString, FString>& Headers, const TMap<FString, FString>& Fields, FJsonCallback OnComplete)
	{
		PostString(Url, Headers, TEXT("application/x-www-form-urlencoded"), EncodeForm(Fields), MoveTemp(OnComplete));
	}

	void PostJson(const FString& Url, const TMap<FString, FString>& Headers, const FString& JsonText, FJsonCallback OnComplete)
	{
		PostString(Url, Headers, TEXT("application/json"), JsonText, MoveTemp(OnComplete));
	}

	FString PercentEncode(const FString& Text)
	{
		FString Out;
		const FTCHARToUTF8 Utf8(*Text, Text.Len());
		const ANSICHAR* Bytes = Utf8.Get();
		for (int32 Index = 0; Index < Utf8.Length(); ++Index)
		{
			const uint8 Byte = static_cast<uint8>(Bytes[Index]);
			const bool bUnreserved = (Byte >= 'A' && Byte <= 'Z') || (Byte >= 'a' && Byte <= 'z') || (Byte >= '0' && Byte <= '9')
				|| Byte == '-' || Byte == '.' || Byte == '_' || Byte == '~';
			if (bUnreserved)
			{
				Out.AppendChar(static_cast<TCHAR>(Byte));
			}
			else
			{
				Out += FString::Printf(TEXT("%%%02X"), Byte);
			}
		}
		return Out;
	}

	FString EncodeForm(const TMap<FString, FString>& Fields)
	{
		FString Out;
		for (const auto& Field : Fields)
		{
			if (!Out.IsEmpty())
			{
				Out += TEXT("&");
			}
			Out += PercentEncode(Field.Key) + TEXT("=") + PercentEncode(Field.Value);
		}
		return Out;
	}
}
