/*
 * Sends ElevenLabs requests and reads their replies, with helpers for JSON, multipart bodies and
 * audio checks. The entry points get a request from MakeRequest, which decides whether the API key
 * goes along and stops keyed requests at a redirect. They then bind one of two reply paths:
 * BindResponse streams audio and archives through a file, while BindJson reads the reply in memory
 * and answers on the game thread. Both look at the shared redirect stop first, and DescribeError
 * words the service's refusals. A multipart body needs its boundary, then its parts, then
 * FinishMultipart before it is posted.
 */
#include "AudioGen/ElevenLabsHttp.h"

#include "AssetGen/TessaronAssetGenFiles.h"
#include "Async/Async.h"
#include "CoreGlobals.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformMisc.h"
#include "HttpModule.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Net/TessaronHttpDownload.h"
#include "Net/TessaronUrlOrigin.h"
#include "TessaronJsonUtils.h"
#include "TessaronLogCategories.h"
#include "TessaronSettings.h"

#include <atomic>

namespace ElevenLabsHttpLocal
{
	const TCHAR* const DefaultBaseUrl = TEXT("https://api.elevenlabs.io");
	// Applied to both reply paths, so a plain lookup may wait as long as a generation.
	constexpr float TimeoutSeconds = 300.0f;
	// Limits how much of a reply is quoted in an error message, so a whole web page does not end
	// up in it.
	constexpr int32 MaxBodyChars = 512;
	const TCHAR* const SubscriptionPage = TEXT("https://elevenlabs.io/app/subscription");
	const TCHAR* const ApiKeysPage = TEXT("https://elevenlabs.io/app/settings/api-keys");
	const TCHAR* const VoiceLibraryPage = TEXT("https://elevenlabs.io/app/voice-lab");

	FString Cut(const FString& Text, int32 MaxChars)
	{
		return Text.Len() > MaxChars ? Text.Left(MaxChars) : Text;
	}

	// Quotes, CR and LF in a part's name or file name are percent-escaped so a name cannot end its header.
	FString EscapeHeaderParam(const FString& Text)
	{
		// For example, the name a"b.wav becomes a%22b.wav. Other characters, a percent sign
		// included, pass unchanged.
		FString Out;
		Out.Reserve(Text.Len());
		for (const TCHAR Char : Text)
		{
			if (Char == TEXT('"'))
			{
				Out += TEXT("%22");
			}
			else if (Char == TEXT('\r'))
			{
				Out += TEXT("%0D");
			}
			else if (Char == TEXT('\n'))
			{
				Out += TEXT("%0A");
			}
			else
			{
				Out.AppendChar(Char);
			}
		}
		return Out;
	}

	// Set when a keyed request met a redirect and was stopped there; read by its completion.
	struct FRedirectStop
	{
		// Zero means no redirect was met; otherwise it holds the 3xx status. It is atomic because
		// the status handler writes it on the HTTP thread while the completion may read it on the
		// game thread.
		std::atomic<int32> Status{0};
	};

	FString RedirectRefusal(int32 Status)
	{
		return FString::Printf(TEXT("ElevenLabs answered with a redirect (HTTP %d); requests that carry the API key do not follow redirects, so nothing more was sent."), Status);
	}

	// HTTP clients forward custom headers such as xi-api-key to wherever a redirect points. A keyed request
	// therefore follows none: its status codes are read on the HTTP thread as they arrive, and a redirect ends
	// the request there, before the next hop. Its delegates run on that thread too; the binders below hand
	// their results back to the game thread.
	TSharedRef<IHttpRequest, ESPMode::ThreadSafe> MakeRequest(const FString& Verb, const FString& Url, TSharedRef<FRedirectStop>& OutStop)
	{
		TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = FHttpModule::Get().CreateRequest();
		Request->SetURL(Url);
		Request->SetVerb(Verb);
		// Replaces the caller's stop object, and has to happen before the lambda below captures
		// it: the handler and the caller's reply binder must share one object.
		OutStop = MakeShared<FRedirectStop>();
		if (ElevenLabsHttp::MayCarryKey(Url))
		{
			Request->SetHeader(TEXT("xi-api-key"), ElevenLabsHttp::GetApiKey());
			Request->SetDelegateThreadPolicy(EHttpRequestDelegateThreadPolicy::CompleteOnHttpThread);
			Request->OnStatusCodeReceived().BindLambda([Stop = OutStop](FHttpRequestPtr InRequest, int32 Status)
			{
				if (Status >= 300 && Status <= 399 && InRequest.IsValid())
				{
					// The status is stored before the cancel, because canceling leads to the
					// completion, which reads it to tell a redirect from a lost connection.
					Stop->Status = Status;
					InRequest->CancelRequest();
				}
			});
		}
		else
		{
			// The request is still sent, only without the key. It gets no redirect stop and keeps
			// the default thread for its completion.
			UE_LOG(LogElevenLabsAudioGen, Warning, TEXT("ElevenLabs: key withheld from a request to a non-https address"));
		}
		return Request;
	}

	// Read once when a request is bound, so a change affects later requests and not those already
	// out.
	std::atomic<int64> GMaxResponseBytes{ElevenLabsHttp::DefaultMaxResponseBytes};

	// The reply goes to a file under Saved/ as it arrives, so a long take is never held twice and a reply past
	// the cap is stopped while it comes in; a whole 2xx body is read back once, into the response.
	// With BodyFile set, a 2xx body stays in that file for the caller instead.
	void BindResponse(const TSharedRef<IHttpRequest, ESPMode::ThreadSafe>& Request, const TSharedRef<FRedirectStop>& Stop, FElevenLabsResponseCallback OnDone,
		const FString& BodyFile = FString())
	{
		Request->SetTimeout(TimeoutSeconds);
		// With no BodyFile, a scratch file holds the reply and is deleted once it has been read
		// back. With one, the reply is written straight to the caller's path.
		const FString Scratch = BodyFile.IsEmpty() ? TessaronHttpDownload::NewScratchPath(TEXT("reply")) : BodyFile;
		const int64 MaxBytes = GMaxResponseBytes.load();
		TessaronHttpDownload::SendToFile(Request, Scratch, MaxBytes, FString(),
			[Scratch, BodyFile, MaxBytes, Stop, OnDone = MoveTemp(OnDone)](const FTessaronDownloadOutcome& Outcome) mutable
			{
				FElevenLabsResponse Out;
				// Has to be tested first: a stopped redirect is a canceled request and would
				// otherwise be reported as a failed connection.
				if (Stop->Status.load() != 0)
				{
					Out.Error = RedirectRefusal(Stop->Status.load());
					OnDone(MoveTemp(Out));
					return;
				}
				if (Outcome.bTooLarge)
				{
					Out.Error = FString::Printf(TEXT("ElevenLabs reply stopped: it is larger than %s."), *TessaronHttpDownload::DescribeSize(MaxBytes));
					OnDone(MoveTemp(Out));
					return;
				}
				// Tells a disk that refused the write from a service that did not answer. Past
				// this point Outcome.Response is valid, which the header read below relies on.
				if (!Outcome.bAnswered || !Outcome.Response.IsValid())
				{
					Out.Error = Outcome.bWriteFailed ? FString::Printf(TEXT("ElevenLabs reply could not be written to %s."), *Scratch)
						: FString(TEXT("ElevenLabs HTTP request failed (no connection or timeout)."));
					OnDone(MoveTemp(Out));
					return;
				}
				Out.StatusCode = Outcome.Status;
				Out.ContentType = Outcome.ContentType;
				const FString Cost = Outcome.Response->GetHeader(TEXT("character-cost")).TrimStartAndEnd();
				// The cost is taken only from a plain whole number: 120 is read, while 12.5, -3 or
				// a missing header leave CharacterCost at its default.
				if (!Cost.IsEmpty() && Cost.IsNumeric() && !Cost.Contains(TEXT(".")) && !Cost.StartsWith(TEXT("-")))
				{
					// Parsed in 64 bits and capped, so 3000000000 becomes 2147483647 instead of
					// wrapping to a negative number, which would read as no cost reported.
					Out.CharacterCost = static_cast<int32>(FMath::Min<int64>(FCString::Atoi64(*Cost), MAX_int32));
				}
				if (Out.StatusCode < 200 || Out.StatusCode > 299)
				{
					// Sets a format refused for the account apart from other 403 replies, so a
					// sender can tell when another format is worth trying.
					Out.bOutputFormatNotAllowed = Out.StatusCode == 403 && Outcome.ErrorBody.Contains(TEXT("output_format_not_allowed"), ESearchCase::IgnoreCase);
					Out.Error = ElevenLabsHttp::DescribeError(Outcome.ErrorBody, Out.StatusCode);
					OnDone(MoveTemp(Out));
					return;
				}
				// The caller owns the file from here on, and Out.Body stays empty. If saving
				// failed, control falls through instead: nothing is read, the partial file is
				// deleted and an error is reported.
				if (!BodyFile.IsEmpty() && Outcome.bSaved)
				{
					Out.BodyFile = BodyFile;
					Out.bOk = true;
					OnDone(MoveTemp(Out));
					return;
				}
				// The file is loaded only when it was saved whole. The delete runs either way, so
				// neither a good nor a failed reply leaves a scratch file behind.
				const bool bRead = Outcome.bSaved && FFileHelper::LoadFileToArray(Out.Body, *Scratch);
				TessaronAssetGen::DeleteWrittenFile(Scratch);
				if (!bRead)
				{
					Out.Body.Empty();
					Out.Error = FString::Printf(TEXT("ElevenLabs reply could not be written to %s."), *Scratch);
					OnDone(MoveTemp(Out));
					return;
				}
				Out.bOk = true;
				OnDone(MoveTemp(Out));
			});
	}

	// Sorts a reply in a fixed order: redirect, no connection, error status, then body. For an
	// error status the parsed JSON goes along with the message, so the caller can look into it;
	// the other failures pass null.
	void HandleJsonReply(const TSharedRef<FRedirectStop>& Stop, const FString& NoConnectionText, const FString& NonJson, FHttpResponsePtr Response,
		bool bConnected, FElevenLabsJsonCallback& OnDone)
	{
		if (Stop->Status.load() != 0)
		{
			OnDone(false, nullptr, RedirectRefusal(Stop->Status.load()));
			return;
		}
		if (!bConnected || !Response.IsValid())
		{
			OnDone(false, nullptr, NoConnectionText);
			return;
		}
		const int32 Status = Response->GetResponseCode();
		const FString Text = Response->GetContentAsString();
		TSharedPtr<FJsonObject> Json = ElevenLabsHttp::ParseJsonObject(Text);
		if (Status < 200 || Status > 299)
		{
			OnDone(false, Json, ElevenLabsHttp::DescribeError(Text, Status));
			return;
		}
		// With an empty NonJson text a 2xx reply succeeds whatever its body, and Json may then be
		// null; callers of DELETE must not rely on it. Otherwise the body has to be a JSON object.
		if (NonJson.IsEmpty() || Json.IsValid())
		{
			OnDone(NonJson.IsEmpty() || Json.IsValid(), Json, FString());
			return;
		}
		OnDone(false, nullptr, FString::Printf(*NonJson, *Cut(Text, MaxBodyChars)));
	}

	// NonJsonText: the %s text for a 2xx reply that is no JSON object; empty accepts any body (DELETE).
	void BindJson(const TSharedRef<IHttpRequest, ESPMode::ThreadSafe>& Request, const TSharedRef<FRedirectStop>& Stop, const TCHAR* NoConnection,
		const TCHAR* NonJsonText, FElevenLabsJsonCallback OnDone)
	{
		Request->SetTimeout(TimeoutSeconds);
		const FString NoConnectionText = NoConnection;
		// A null text becomes an empty string, which HandleJsonReply takes as leave to accept any
		// body.
		const FString NonJson = NonJsonText ? FString(NonJsonText) : FString();
		Request->OnProcessRequestComplete().BindLambda(
			[OnDone = MoveTemp(OnDone), Stop, NoConnectionText, NonJson](FHttpRequestPtr, FHttpResponsePtr Response, bool bConnected) mutable
			{
				// A keyed request completes on the HTTP thread: its answer goes back to the game thread.
				if (!IsInGameThread())
				{
					// The task may run after this delegate is gone, so it takes its own captures.
					// Response is a shared pointer and keeps the reply alive until then.
					AsyncTask(ENamedThreads::GameThread, [OnDone = MoveTemp(OnDone), Stop, NoConnectionText, NonJson, Response, bConnected]() mutable
					{
						HandleJsonReply(Stop, NoConnectionText, NonJson, Response, bConnected, OnDone);
					});
					return;
				}
				// A request sent without the key completes on the game thread already and is
				// handled at once.
				HandleJsonReply(Stop, NoConnectionText, NonJson, Response, bConnected, OnDone);
			});
		// Comes last, because the timeout and the completion handler must be in place before the
		// request starts.
		Request->ProcessRequest();
	}

	FString CloningRefusalText()
	{
		return FString(TEXT("ElevenLabs rejected the clone: your account is not allowed to use Instant Voice Cloning. Most common causes, in order: (1) Free or Pay-as-you-go tier — IVC requires a Starter ($6/mo) or above subscription ("))
			+ SubscriptionPage + TEXT("). (2) The API key in TessaronSettings has restricted scopes — re-issue with 'Voices: Create' enabled (")
			+ ApiKeysPage + TEXT("). (3) Account verification gate — open ") + VoiceLibraryPage
			+ TEXT(" and try '+ Add Voice → Instant Voice Clone' manually; the dashboard will surface the exact blocker.");
	}
}

// An environment variable can move the base address, so the default host cannot be taken for
// granted; MakeRequest asks MayCarryKey about the full URL of each request.
FString ElevenLabsHttp::BaseUrl()
{
	return TessaronUrlOrigin::BaseFromEnvironment(TEXT("DRAVIK_ELEVENLABS_API_URL"), ElevenLabsHttpLocal::DefaultBaseUrl,
		TessaronUrlOrigin::EBaseForm::OriginAndPath);
}

// Accepts https, and loopback origins whatever their scheme: plain http to the local machine may
// carry the key, plain http to another host may not. A URL without a readable origin gives false.
bool ElevenLabsHttp::MayCarryKey(const FString& Url)
{
	const FString Origin = TessaronUrlOrigin::OriginOf(Url);
	return !Origin.IsEmpty() && (Origin.StartsWith(TEXT("https://")) || TessaronUrlOrigin::IsLoopbackOrigin(Origin));
}

// Reads the settings on each call, so a changed key is used from the next request on. Without a
// settings object the key is empty.
FString ElevenLabsHttp::GetApiKey()
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	return Settings ? Settings->ElevenLabsApiKey : FString();
}

void ElevenLabsHttp::PostJson(const FString& Url, const TSharedPtr<FJsonObject>& Body, const FString& Accept, FElevenLabsResponseCallback OnDone)
{
	// A TSharedRef cannot be null, so Stop starts with an object of its own. MakeRequest swaps it
	// for the one its redirect handler writes to, and that one must go to the binder.
	TSharedRef<ElevenLabsHttpLocal::FRedirectStop> Stop = MakeShared<ElevenLabsHttpLocal::FRedirectStop>();
	TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = ElevenLabsHttpLocal::MakeRequest(TEXT("POST"), Url, Stop);
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
	Request->SetHeader(TEXT("Accept"), Accept);
	Request->SetContentAsString(JsonToString(Body));
	ElevenLabsHttpLocal::BindResponse(Request, Stop, MoveTemp(OnDone));
}

// Boundary must be the string the body was built with, since the header is how the server finds
// the parts. A non-empty BodyFile keeps a good reply on disk instead of in memory.
void ElevenLabsHttp::PostMultipart(const FString& Url, const FString& Boundary, TArray<uint8> Body, const FString& Accept, FElevenLabsResponseCallback OnDone,
	const FString& BodyFile)
{
	TSharedRef<ElevenLabsHttpLocal::FRedirectStop> Stop = MakeShared<ElevenLabsHttpLocal::FRedirectStop>();
	TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = ElevenLabsHttpLocal::MakeRequest(TEXT("POST"), Url, Stop);
	Request->SetHeader(TEXT("Accept"), Accept);
	Request->SetHeader(TEXT("Content-Type"), FString::Printf(TEXT("multipart/form-data; boundary=%s"), *Boundary));
	Request->SetContent(MoveTemp(Body));
	ElevenLabsHttpLocal::BindResponse(Request, Stop, MoveTemp(OnDone), BodyFile);
}

// Uploads like PostMultipart but expects a JSON object back, so the reply skips the scratch file
// and a 2xx reply with another body counts as a failure.
void ElevenLabsHttp::PostMultipartJson(const FString& Url, const FString& Boundary, TArray<uint8> Body, FElevenLabsJsonCallback OnDone)
{
	TSharedRef<ElevenLabsHttpLocal::FRedirectStop> Stop = MakeShared<ElevenLabsHttpLocal::FRedirectStop>();
	TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = ElevenLabsHttpLocal::MakeRequest(TEXT("POST"), Url, Stop);
	Request->SetHeader(TEXT("Accept"), TEXT("application/json"));
	Request->SetHeader(TEXT("Content-Type"), FString::Printf(TEXT("multipart/form-data; boundary=%s"), *Boundary));
	Request->SetContent(MoveTemp(Body));
	ElevenLabsHttpLocal::BindJson(Request, Stop, TEXT("ElevenLabs multipart POST failed (no connection)"), TEXT("ElevenLabs multipart POST: non-JSON response: %s"), MoveTemp(OnDone));
}

void ElevenLabsHttp::GetJson(const FString& Url, FElevenLabsJsonCallback OnDone)
{
	TSharedRef<ElevenLabsHttpLocal::FRedirectStop> Stop = MakeShared<ElevenLabsHttpLocal::FRedirectStop>();
	TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = ElevenLabsHttpLocal::MakeRequest(TEXT("GET"), Url, Stop);
	Request->SetHeader(TEXT("Accept"), TEXT("application/json"));
	ElevenLabsHttpLocal::BindJson(Request, Stop, TEXT("ElevenLabs HTTP GET failed (no connection)"), TEXT("ElevenLabs GET returned non-JSON: %s"), MoveTemp(OnDone));
}

void ElevenLabsHttp::DeleteJson(const FString& Url, FElevenLabsJsonCallback OnDone)
{
	TSharedRef<ElevenLabsHttpLocal::FRedirectStop> Stop = MakeShared<ElevenLabsHttpLocal::FRedirectStop>();
	TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = ElevenLabsHttpLocal::MakeRequest(TEXT("DELETE"), Url, Stop);
	Request->SetHeader(TEXT("Accept"), TEXT("application/json"));
	// The null text makes any 2xx body count as success, an empty one included.
	ElevenLabsHttpLocal::BindJson(Request, Stop, TEXT("ElevenLabs DELETE failed (no connection)"), nullptr, MoveTemp(OnDone));
}

// Reads the reply's detail field in its two forms: a list of validation errors, of which the first
// message is used, or an object with a status code and a message. Anything else ends as the HTTP
// status with up to 512 characters of the raw body.
FString ElevenLabsHttp::DescribeError(const FString& Body, int32 Status)
{
	using namespace ElevenLabsHttpLocal;
	const TSharedPtr<FJsonObject> Json = ParseJsonObject(Body);
	if (Json.IsValid())
	{
		const TArray<TSharedPtr<FJsonValue>>* DetailArray = nullptr;
		if (Json->TryGetArrayField(TEXT("detail"), DetailArray) && DetailArray->Num() > 0)
		{
			const TSharedPtr<FJsonValue>& First = (*DetailArray)[0];
			FString Message;
			// The type is checked before AsObject, so a list of plain strings is passed over and
			// ends in the raw-body text at the bottom.
			if (First.IsValid() && First->Type == EJson::Object && First->AsObject()->TryGetStringField(TEXT("msg"), Message) && !Message.IsEmpty())
			{
				return FString::Printf(TEXT("ElevenLabs %d (validation): %s"), Status, *Message);
			}
		}
		const TSharedPtr<FJsonObject>* Detail = nullptr;
		if (Json->TryGetObjectField(TEXT("detail"), Detail) && Detail->IsValid())
		{
			FString Code;
			FString Message;
			(*Detail)->TryGetStringField(TEXT("status"), Code);
			(*Detail)->TryGetStringField(TEXT("message"), Message);
			struct FKnownCode
			{
				const TCHAR* Code;
				const TCHAR* Text;
			};
			// For these codes a fixed text with a remedy or cause replaces the service's own
			// message. Codes are compared without regard to case, and a further code needs just a
			// new row.
			static const FKnownCode Known[] = {
				{TEXT("voice_limit_reached"), TEXT("ElevenLabs voice slot quota reached (Free=3, Starter=10, Creator=30, Pro=160). Free a slot via asset.delete_voice (use asset.list_voices to enumerate cloned voices).")},
				{TEXT("missing_permissions"), TEXT("ElevenLabs returned missing_permissions — your current subscription tier does not include this feature.")},
				{TEXT("quota_exceeded"), TEXT("ElevenLabs character quota exhausted for this billing cycle.")},
				{TEXT("too_many_concurrent_requests"), TEXT("ElevenLabs concurrent request limit hit — slow down and retry.")},
				{TEXT("invalid_api_key"), TEXT("ElevenLabs rejected the API key. Re-paste it from the dashboard.")},
			};
			// Kept out of the table because its text is assembled at run time from the page
			// constants.
			if (Code.Equals(TEXT("can_not_use_instant_voice_cloning"), ESearchCase::IgnoreCase))
			{
				return CloningRefusalText();
			}
			for (const FKnownCode& Entry : Known)
			{
				if (Code.Equals(Entry.Code, ESearchCase::IgnoreCase))
				{
					return Entry.Text;
				}
			}
			// Empty pieces drop out: status 429 with code busy and message Wait gives "ElevenLabs
			// HTTP 429 [busy]: Wait", and with neither just "ElevenLabs HTTP 429". The inner
			// strings are temporaries that last until the end of this statement, so pointing into
			// them is valid here.
			return FString::Printf(TEXT("ElevenLabs HTTP %d%s%s"), Status,
				Code.IsEmpty() ? TEXT("") : *FString::Printf(TEXT(" [%s]"), *Code),
				Message.IsEmpty() ? TEXT("") : *FString::Printf(TEXT(": %s"), *Message));
		}
	}
	return FString::Printf(TEXT("ElevenLabs HTTP %d: %s"), Status, *Cut(Body, MaxBodyChars));
}

TSharedPtr<FJsonObject> ElevenLabsHttp::ParseJsonObject(const FString& Text)
{
	return FTessaronJsonUtils::Parse(Text);
}

FString ElevenLabsHttp::JsonToString(const TSharedPtr<FJsonObject>& Object)
{
	return FTessaronJsonUtils::Serialize(Object);
}

FString ElevenLabsHttp::Utf8ToString(const TArray<uint8>& Bytes)
{
	int32 Num = Bytes.Num();
	// One closing zero byte is dropped, so a terminated buffer does not yield a string with a zero
	// inside it.
	if (Num > 0 && Bytes[Num - 1] == 0)
	{
		--Num;
	}
	if (Num == 0)
	{
		return FString();
	}
	// The bytes of a reply need not end in a zero, so both the conversion and the copy go by
	// length.
	const FUTF8ToTCHAR Converted(reinterpret_cast<const ANSICHAR*>(Bytes.GetData()), Num);
	return FString(Converted.Length(), Converted.Get());
}

// Appends without a terminator, so successive calls join seamlessly; a zero byte between two parts
// would break a multipart body.
void ElevenLabsHttp::AppendUtf8(TArray<uint8>& Bytes, const FString& Text)
{
	const FTCHARToUTF8 Converted(*Text, Text.Len());
	Bytes.Append(reinterpret_cast<const uint8*>(Converted.Get()), Converted.Length());
}

void ElevenLabsHttp::AddTextPart(FElevenLabsMultipart& Multipart, const FString& Name, const FString& Value)
{
	AppendUtf8(Multipart.Bytes, FString::Printf(TEXT("--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n"),
		*Multipart.Boundary, *ElevenLabsHttpLocal::EscapeHeaderParam(Name)));
	AppendUtf8(Multipart.Bytes, Value);
	AppendUtf8(Multipart.Bytes, TEXT("\r\n"));
}

// The file goes in as raw bytes, with no base64 or text conversion. The line end after it belongs
// to the next boundary and not to the file.
void ElevenLabsHttp::AddFilePart(FElevenLabsMultipart& Multipart, const FString& Name, const FString& FileName, const FString& ContentType, const TArray<uint8>& FileBytes)
{
	AppendUtf8(Multipart.Bytes, FString::Printf(TEXT("--%s\r\nContent-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\nContent-Type: %s\r\n\r\n"),
		*Multipart.Boundary, *ElevenLabsHttpLocal::EscapeHeaderParam(Name), *ElevenLabsHttpLocal::EscapeHeaderParam(FileName), *ContentType));
	Multipart.Bytes.Append(FileBytes);
	AppendUtf8(Multipart.Bytes, TEXT("\r\n"));
}

void ElevenLabsHttp::FinishMultipart(FElevenLabsMultipart& Multipart)
{
	// The two extra dashes mark the end of the form, so this is called once, after the last part.
	AppendUtf8(Multipart.Bytes, FString::Printf(TEXT("--%s--\r\n"), *Multipart.Boundary));
}

// A fresh GUID makes it practically impossible for the boundary to occur inside the file's bytes,
// where it would end the part early.
FString ElevenLabsHttp::NewBoundary()
{
	return TEXT("TessaronBoundary_") + FGuid::NewGuid().ToString(EGuidFormats::Digits).ToUpper();
}

// Expects the extension without its dot: WAV gives audio/wav, while .wav falls through to the
// general binary type, as unknown extensions do.
FString ElevenLabsHttp::MimeTypeForExtension(const FString& Extension)
{
	const FString Lower = Extension.ToLower();
	if (Lower == TEXT("wav")) return TEXT("audio/wav");
	if (Lower == TEXT("mp3")) return TEXT("audio/mpeg");
	if (Lower == TEXT("m4a") || Lower == TEXT("mp4")) return TEXT("audio/mp4");
	if (Lower == TEXT("flac")) return TEXT("audio/flac");
	if (Lower == TEXT("ogg") || Lower == TEXT("oga")) return TEXT("audio/ogg");
	if (Lower == TEXT("webm")) return TEXT("audio/webm");
	return TEXT("application/octet-stream");
}

// Works on UTF-8 bytes and keeps only letters, digits and the four marks - . _ ~ as they are. For
// example, "a b/é" becomes a%20b%2F%C3%A9, where the é takes two escapes because it is two bytes.
FString ElevenLabsHttp::PercentEncode(const FString& Text)
{
	FString Out;
	const FTCHARToUTF8 Utf8(*Text, Text.Len());
	const uint8* Bytes = reinterpret_cast<const uint8*>(Utf8.Get());
	for (int32 Index = 0; Index < Utf8.Length(); ++Index)
	{
		const uint8 Byte = Bytes[Index];
		if ((Byte >= 'A' && Byte <= 'Z') || (Byte >= 'a' && Byte <= 'z') || (Byte >= '0' && Byte <= '9') || Byte == '-' || Byte == '.' || Byte == '_' || Byte == '~')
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

TSharedPtr<FJsonObject> ElevenLabsHttp::BuildVoiceSettings(const FAudioGenVoiceSettings& Settings)
{
	// Null tells the callers to leave the settings out altogether. The tests ask whether a value
	// is set, because zero and false are settings in their own right.
	if (!Settings.Stability.IsSet() && !Settings.SimilarityBoost.IsSet() && !Settings.Style.IsSet() && !Settings.Speed.IsSet() && !Settings.bUseSpeakerBoost.IsSet())
	{
		return nullptr;
	}
	TSharedPtr<FJsonObject> Out = MakeShared<FJsonObject>();
	if (Settings.Stability.IsSet()) Out->SetNumberField(TEXT("stability"), WireNumber(FMath::Clamp(Settings.Stability.GetValue(), 0.0f, 1.0f)));
	if (Settings.SimilarityBoost.IsSet()) Out->SetNumberField(TEXT("similarity_boost"), WireNumber(FMath::Clamp(Settings.SimilarityBoost.GetValue(), 0.0f, 1.0f)));
	if (Settings.Style.IsSet()) Out->SetNumberField(TEXT("style"), WireNumber(FMath::Clamp(Settings.Style.GetValue(), 0.0f, 1.0f)));
	// Speed has a narrower range than the others: 2.0 is sent as 1.2 and 0.5 as 0.7.
	if (Settings.Speed.IsSet()) Out->SetNumberField(TEXT("speed"), WireNumber(FMath::Clamp(Settings.Speed.GetValue(), 0.7f, 1.2f)));
	if (Settings.bUseSpeakerBoost.IsSet()) Out->SetBoolField(TEXT("use_speaker_boost"), Settings.bUseSpeakerBoost.GetValue());
	return Out;
}

int64 ElevenLabsHttp::GetMaxResponseBytes()
{
	return ElevenLabsHttpLocal::GMaxResponseBytes.load();
}

void ElevenLabsHttp::SetMaxResponseBytesForTests(int64 Bytes)
{
	// Zero or a negative number restores the default. The limit is shared by the whole process, so
	// a test that lowers it should restore it.
	ElevenLabsHttpLocal::GMaxResponseBytes = Bytes > 0 ? Bytes : DefaultMaxResponseBytes;
}

// Returns an empty string when the body may be packaged, otherwise the message to show. Three
// things must hold: the body is not empty, the content type allows audio, and the first bytes fit
// the format.
FString ElevenLabsHttp::CheckDeliveredAudio(const TArray<uint8>& Body, const FString& ContentType, const FString& Format)
{
	FString Type = ContentType;
	int32 Semicolon = INDEX_NONE;
	// Parameters are cut off before the comparison, so "Audio/MPEG; rate=44100" is compared as
	// audio/mpeg.
	if (Type.FindChar(TEXT(';'), Semicolon))
	{
		Type.LeftInline(Semicolon);
	}
	Type = Type.TrimStartAndEnd().ToLower();
	auto Starts = [&Body](std::initializer_list<uint8> Prefix, int32 Offset = 0)
	{
		// The length is tested first, so a body shorter than the prefix gives false instead of a
		// read past its end.
		if (Body.Num() < Offset + static_cast<int32>(Prefix.size()))
		{
			return false;
		}
		int32 Index = Offset;
		for (uint8 Byte : Prefix)
		{
			if (Body[Index++] != Byte)
			{
				return false;
			}
		}
		return true;
	};
	const FString Lower = Format.ToLower();
	// A format with no rule below passes on its bytes and is judged by size and content type
	// alone.
	bool bBytesFit = true;
	if (Lower.StartsWith(TEXT("mp3_")))
	{
		// An mp3 starts with an ID3 tag or directly with a frame, whose first eleven bits are set.
		// FF FB passes because FB & E0 is E0; FF 1B fails because 1B & E0 is 0.
		bBytesFit = Starts({'I', 'D', '3'}) || (Body.Num() >= 2 && Body[0] == 0xFF && (Body[1] & 0xE0) == 0xE0);
	}
	else if (Lower.StartsWith(TEXT("wav_")))
	{
		// RIFF also holds other kinds of data, so the name WAVE at byte 8 is checked too; bytes 4
		// to 7 hold the size and vary.
		bBytesFit = Starts({'R', 'I', 'F', 'F'}) && Starts({'W', 'A', 'V', 'E'}, 8);
	}
	else if (Lower.StartsWith(TEXT("opus_")))
	{
		bBytesFit = Starts({'O', 'g', 'g', 'S'});
	}
	else if (Lower.StartsWith(TEXT("pcm_")))
	{
		// Raw 16-bit samples have no header to read; whole samples and an audio content type are all there is.
		bBytesFit = Body.Num() % 2 == 0;
	}
	// A missing type is accepted, because audio decoded from a timestamped reply comes without
	// one. The general binary types pass too, leaving the decision to the bytes.
	const bool bTypeFits = Type.IsEmpty() || Type.StartsWith(TEXT("audio/")) || Type == TEXT("application/octet-stream") || Type == TEXT("binary/octet-stream");
	if (Body.Num() > 0 && bTypeFits && bBytesFit)
	{
		return FString();
	}
	if (Body.Num() == 0)
	{
		return FString::Printf(TEXT("ElevenLabs returned an empty body where %s audio was expected (content type '%s')."), *Format, *ContentType);
	}
	FString Start;
	// Quotes at most 60 bytes and shows those outside printable ASCII as dots, so a binary reply
	// cannot garble the message while an error page stays readable.
	for (int32 Index = 0; Index < FMath::Min(Body.Num(), 60); ++Index)
	{
		const uint8 Byte = Body[Index];
		Start.AppendChar(Byte >= 0x20 && Byte < 0x7F ? TCHAR(Byte) : TEXT('.'));
	}
	return FString::Printf(TEXT("ElevenLabs returned no %s audio: content type '%s', starting '%s'."), *Format, *ContentType, *Start);
}

// Looks at the characters and not the meaning: mp3_44100_128 passes, MP3_44100 fails for its
// capitals, and an unknown name in lower case passes as well.
bool ElevenLabsHttp::IsValidOutputFormat(const FString& Format)
{
	if (Format.IsEmpty())
	{
		return false;
	}
	for (const TCHAR Char : Format)
	{
		if (!((Char >= 'a' && Char <= 'z') || (Char >= '0' && Char <= '9') || Char == '_'))
		{
			return false;
		}
	}
	return true;
}

// Goes through text with seven significant digits to drop the noise of widening a float. 0.7f as a
// double is about 0.699999988; printed it is 0.7, and the double read back from that is sent as
// 0.7.
double ElevenLabsHttp::WireNumber(float Value)
{
	return FCString::Atod(*FString::Printf(TEXT("%.7g"), double(Value)));
}
