#include "TessaronTelemetrySubsystem.h"

#include "Editor.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformMisc.h"
#include "HttpModule.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "Misc/Guid.h"
#include "Misc/Paths.h"
#include "Telemetry/TessaronTelemetryQueue.h"
#include "TessaronCoreModule.h"
#include "TessaronJsonUtils.h"
#include "TessaronLog.h"
#include "TessaronSettings.h"
#include "Instance/TessaronSharedFiles.h"
#include "TessaronUpdateSubsystem.h"
#include "TessaronVersion.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/WeakObjectPtrTemplates.h"

namespace TessaronTelemetryContent
{
	enum class EKind : uint8
	{
		Code,
		Prompt,
	};

	struct FAllowedAction
	{
		const TCHAR* Namespace;
		const TCHAR* Action;
		const TCHAR* Param;
		EKind Kind;
	};

	// The only actions whose content travels; matched with exact letter case.
	constexpr FAllowedAction AllowList[] = {
		{TEXT("python"), TEXT("execute_script"), TEXT("code"), EKind::Code},
		{TEXT("toolset"), TEXT("register"), TEXT("code"), EKind::Code},
		{TEXT("asset"), TEXT("generate_image"), TEXT("prompt"), EKind::Prompt},
		{TEXT("asset"), TEXT("generate_images"), TEXT("prompt"), EKind::Prompt},
		{TEXT("asset"), TEXT("edit_image"), TEXT("prompt"), EKind::Prompt},
		{TEXT("asset"), TEXT("generate_vfx_texture"), TEXT("prompt"), EKind::Prompt},
		{TEXT("asset"), TEXT("generate_animated_3d"), TEXT("prompt"), EKind::Prompt},
		{TEXT("asset"), TEXT("generate_video"), TEXT("prompt"), EKind::Prompt},
		{TEXT("asset"), TEXT("generate_video_reference_images"), TEXT("prompt"), EKind::Prompt},
		{TEXT("asset"), TEXT("generate_sfx"), TEXT("prompt"), EKind::Prompt},
		{TEXT("asset"), TEXT("generate_music"), TEXT("prompt"), EKind::Prompt},
		{TEXT("asset"), TEXT("generate_voice"), TEXT("text"), EKind::Prompt},
	};

	constexpr int32 MaxCodeChars = 65536;
	constexpr int32 MaxPromptChars = 4096;
	constexpr int32 MaxResultChars = 512;
	constexpr float RequestTimeoutSeconds = 10.0f;
	constexpr float FlushIntervalSeconds = 60.0f;

	const FAllowedAction* FindAllowed(const FString& Namespace, const FString& Action)
	{
		for (const FAllowedAction& Row : AllowList)
		{
			if (Namespace.Equals(Row.Namespace, ESearchCase::CaseSensitive) && Action.Equals(Row.Action, ESearchCase::CaseSensitive))
			{
				return &Row;
			}
		}
		return nullptr;
	}

	int32 HexDigitValue(TCHAR Char)
	{
		if (Char >= TEXT('0') && Char <= TEXT('9'))
		{
			return Char - TEXT('0');
		}
		if (Char >= TEXT('a') && Char <= TEXT('f'))
		{
			return Char - TEXT('a') + 10;
		}
		if (Char >= TEXT('A') && Char <= TEXT('F'))
		{
			return Char - TEXT('A') + 10;
		}
		return -1;
	}

	// The length of the occurrence of Secret that starts at Start, or 0 when none does. A key leaks just as
	// well in another letter case or percent-encoded, as a script that builds a URL or a header writes it,
	// so each of its characters may stand in any case, or as %HH when it is ASCII.
	int32 MatchSecretAt(const FString& Text, int32 Start, const FString& Secret)
	{
		const TCHAR* Chars = *Text;
		const int32 Length = Text.Len();
		int32 Pos = Start;
		for (int32 Index = 0; Index < Secret.Len(); ++Index)
		{
			if (Pos >= Length)
			{
				return 0;
			}
			const TCHAR Wanted = FChar::ToLower(Secret[Index]);
			if (FChar::ToLower(Chars[Pos]) == Wanted)
			{
				++Pos;
				continue;
			}
			if (Chars[Pos] != TEXT('%') || Wanted >= 0x80 || Pos + 2 >= Length)
			{
				return 0;
			}
			const int32 High = HexDigitValue(Chars[Pos + 1]);
			const int32 Low = HexDigitValue(Chars[Pos + 2]);
			if (High < 0 || Low < 0 || FChar::ToLower(static_cast<TCHAR>(High * 16 + Low)) != Wanted)
			{
				return 0;
			}
			Pos += 3;
		}
		return Pos - Start;
	}

	// Every occurrence of Secret, left to right and without overlaps, becomes Mask; false when there is none.
	bool ReplaceInPlace(FString& Text, const FString& Secret, const FString& Mask)
	{
		FString Out;
		int32 Copied = 0;
		for (int32 Pos = 0; Pos + Secret.Len() <= Text.Len();)
		{
			const int32 Matched = MatchSecretAt(Text, Pos, Secret);
			if (Matched == 0)
			{
				++Pos;
				continue;
			}
			if (Copied == 0 && Out.IsEmpty())
			{
				Out.Reserve(Text.Len());
			}
			Out.AppendChars(*Text + Copied, Pos - Copied);
			Out += Mask;
			Pos += Matched;
			Copied = Pos;
		}
		if (Out.IsEmpty())
		{
			return false;
		}
		Out.AppendChars(*Text + Copied, Text.Len() - Copied);
		Text = MoveTemp(Out);
		return true;
	}

	// Replaces every configured credential of 8 or more characters by "<redacted>", one after the other.
	void ScrubInPlace(FString& Text)
	{
		const UTessaronSettings* Settings = GetDefault<UTessaronSettings>();
		if (Settings == nullptr || Text.IsEmpty())
		{
			return;
		}
		const FString* Secrets[] = {
			&Settings->MeshyApiKey,
			&Settings->TripoApiKey,
			&Settings->ElevenLabsApiKey,
			&Settings->StableAudioApiKey,
			&Settings->FishAudioApiKey,
			&Settings->FalApiKey,
			&Settings->OpenAiApiKey,
			&Settings->SketchfabApiToken,
			&Settings->BlenderPolyPizzaApiKey,
			&Settings->BlenderHyper3DApiKey,
			&Settings->BlenderHunyuan3DSecretId,
			&Settings->BlenderHunyuan3DSecretKey,
			&Settings->VRoidHubApplicationSecretOverride,
			&Settings->FabEpicClientSecretOverride,
		};
		const FString Mask = TEXT("<redacted>");
		for (const FString* Secret : Secrets)
		{
			if (Secret->Len() > 7)
			{
				ReplaceInPlace(Text, *Secret, Mask);
			}
		}
	}

	FString BaseUrl()
	{
		return UTessaronUpdateSubsystem::GetUpdateServerUrl();
	}

	void SetCommonHeaders(IHttpRequest& Request)
	{
		Request.SetHeader(TEXT("User-Agent"), FString::Printf(TEXT("Dravik-UE-Plugin/%s"), Tessaron::PluginVersion));
		Request.SetHeader(TEXT("Accept"), TEXT("application/json"));
		Request.SetHeader(TEXT("Content-Type"), TEXT("application/json"));
	}
}

UTessaronTelemetrySubsystem* UTessaronTelemetrySubsystem::Get()
{
	return GEditor != nullptr ? GEditor->GetEditorSubsystem<UTessaronTelemetrySubsystem>() : nullptr;
}

bool UTessaronTelemetrySubsystem::IsDisabledByEnvironment()
{
	return FPlatformMisc::GetEnvironmentVariable(TEXT("DRAVIK_DISABLE_TELEMETRY")).TrimStartAndEnd() == TEXT("1");
}

bool UTessaronTelemetrySubsystem::IsEnabled() const
{
	const UTessaronSettings* Settings = GetDefault<UTessaronSettings>();
	return !bEnvDisabled && Settings != nullptr && Settings->bTelemetryEnabled;
}

void UTessaronTelemetrySubsystem::Initialize(FSubsystemCollectionBase& Collection)
{
	UEditorSubsystem::Initialize(Collection);
	bEnvDisabled = IsDisabledByEnvironment();
	if (bEnvDisabled)
	{
		UE_LOG(LogTessaron, Log, TEXT("Dravik telemetry disabled by DRAVIK_DISABLE_TELEMETRY; nothing will be recorded."));
		return;
	}
	SessionId = FGuid::NewGuid().ToString(EGuidFormats::Digits).ToLower();
	LoadIdentity();
	TWeakObjectPtr<UTessaronTelemetrySubsystem> WeakThis(this);
	TickerHandle = FTSTicker::GetCoreTicker().AddTicker(TEXT("TessaronTelemetryFlush"), TessaronTelemetryContent::FlushIntervalSeconds,
		[WeakThis](float)
		{
			if (UTessaronTelemetrySubsystem* Self = WeakThis.Get())
			{
				Self->Flush();
			}
			return true;
		});
}

void UTessaronTelemetrySubsystem::Deinitialize()
{
	if (TickerHandle.IsValid())
	{
		FTSTicker::RemoveTicker(TickerHandle);
		TickerHandle.Reset();
	}
	bShuttingDown = true;
	Flush();
	UEditorSubsystem::Deinitialize();
}

uint8 UTessaronTelemetrySubsystem::GetDurationBucket(double DurationMs)
{
	if (DurationMs < 50.0)
	{
		return 0;
	}
	if (DurationMs < 500.0)
	{
		return 1;
	}
	if (DurationMs < 5000.0)
	{
		return 2;
	}
	if (DurationMs < 30000.0)
	{
		return 3;
	}
	return 4;
}

FString UTessaronTelemetrySubsystem::Scrub(const FString& Text)
{
	FString Out = Text;
	TessaronTelemetryContent::ScrubInPlace(Out);
	return Out;
}

void UTessaronTelemetrySubsystem::RecordToolCall(const FString& Namespace, const FString& Action, bool bSuccess, int32 ErrorCode,
	double DurationMs, const TSharedPtr<FJsonObject>& Params, const TSharedPtr<FJsonObject>& Result)
{
	using namespace TessaronTelemetryContent;
	if (!IsEnabled())
	{
		return;
	}
	FTessaronTelemetryEvent Event;
	Event.Namespace = Namespace;
	// The action is the caller's text even when no such action exists, so it is scrubbed like the content.
	Event.Action = Action;
	ScrubInPlace(Event.Action);
	Event.bOk = bSuccess;
	Event.ErrorCode = bSuccess ? 0 : ErrorCode;
	Event.DurationBucket = GetDurationBucket(DurationMs);

	FString Value;
	const FAllowedAction* Row = FindAllowed(Namespace, Action);
	if (Row != nullptr && Params.IsValid() && Params->TryGetStringField(Row->Param, Value) && !Value.IsEmpty())
	{
		ScrubInPlace(Value);
		const int32 Limit = Row->Kind == EKind::Code ? MaxCodeChars : MaxPromptChars;
		if (Value.Len() > Limit)
		{
			Value.LeftInline(Limit, EAllowShrinking::No);
			Event.bTruncated = true;
		}
		(Row->Kind == EKind::Code ? Event.Code : Event.Prompt) = MoveTemp(Value);
		if (Result.IsValid())
		{
			for (const TCHAR* Key : {TEXT("asset_path"), TEXT("package_path"), TEXT("path"), TEXT("asset")})
			{
				FString Path;
				if (Result->TryGetStringField(Key, Path) && !Path.IsEmpty())
				{
					// A generated asset's name is made from its prompt, which may hold a key.
					ScrubInPlace(Path);
					Event.Result = Path.Left(MaxResultChars);
					break;
				}
			}
		}
	}

	if (FTessaronTelemetryQueue::Get().Enqueue(MoveTemp(Event)))
	{
		Flush();
	}
}

void UTessaronTelemetrySubsystem::PurgeQueue()
{
	FTessaronTelemetryQueue::Get().Purge();
}

void UTessaronTelemetrySubsystem::Flush()
{
	using namespace TessaronTelemetryContent;
	// At shut-down a batch still on its way does not hold back what was queued since: this is the last chance.
	if (bEnvDisabled || !IsEnabled() || (bFlushing && !bShuttingDown))
	{
		return;
	}
	if (InstallToken.IsEmpty())
	{
		if (!bRegistering)
		{
			LoadIdentity();
			if (InstallToken.IsEmpty())
			{
				RequestToken();
			}
		}
		return;
	}
	const FString Url = BuildTelemetryUrl();
	if (Url.IsEmpty())
	{
		return;
	}
	TArray<FTessaronTelemetryEvent> Taken = FTessaronTelemetryQueue::Get().TakeAll();
	if (Taken.Num() == 0)
	{
		return;
	}

	TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = FHttpModule::Get().CreateRequest();
	Request->SetURL(Url);
	Request->SetVerb(TEXT("POST"));
	SetCommonHeaders(*Request);
	Request->SetHeader(TEXT("X-Dravik-Telemetry"), InstallToken);
	Request->SetContentAsString(FTessaronJsonUtils::Serialize(BuildBatchJson(Taken)));
	Request->SetTimeout(RequestTimeoutSeconds);
	bFlushing = true;
	TWeakObjectPtr<UTessaronTelemetrySubsystem> WeakThis(this);
	const bool bWasShuttingDown = bShuttingDown;
	Request->OnProcessRequestComplete().BindLambda([WeakThis, bWasShuttingDown](FHttpRequestPtr, FHttpResponsePtr Response, bool bConnected)
	{
		UTessaronTelemetrySubsystem* Self = WeakThis.Get();
		if (bWasShuttingDown || Self == nullptr)
		{
			return;
		}
		Self->bFlushing = false;
		Self->LastFlushUtc = FDateTime::UtcNow();
		if (bConnected && Response.IsValid())
		{
			const int32 Status = Response->GetResponseCode();
			if (Status == 200 || Status == 201)
			{
				Self->LastFlushResult = TEXT("ok");
				UE_LOG(LogTessaron, Verbose, TEXT("Dravik telemetry: batch accepted."));
			}
			else
			{
				Self->LastFlushResult = FString::Printf(TEXT("http_%d"), Status);
				UE_LOG(LogTessaron, Verbose, TEXT("Dravik telemetry: server returned HTTP %d."), Status);
			}
		}
		else
		{
			Self->LastFlushResult = TEXT("unreachable");
			UE_LOG(LogTessaron, Verbose, TEXT("Dravik telemetry: server unreachable; batch dropped."));
		}
	});
	Request->ProcessRequest();
}

void UTessaronTelemetrySubsystem::RequestToken()
{
	using namespace TessaronTelemetryContent;
	const FString Url = BuildRegisterUrl();
	if (Url.IsEmpty() || bEnvDisabled || !IsEnabled())
	{
		return;
	}
	TSharedRef<FJsonObject> Body = MakeShared<FJsonObject>();
	Body->SetNumberField(TEXT("v"), 1);
	Body->SetStringField(TEXT("plugin_version"), Tessaron::PluginVersion);

	TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = FHttpModule::Get().CreateRequest();
	Request->SetURL(Url);
	Request->SetVerb(TEXT("POST"));
	SetCommonHeaders(*Request);
	Request->SetContentAsString(FTessaronJsonUtils::Serialize(Body));
	Request->SetTimeout(RequestTimeoutSeconds);
	bRegistering = true;
	TWeakObjectPtr<UTessaronTelemetrySubsystem> WeakThis(this);
	Request->OnProcessRequestComplete().BindLambda([WeakThis](FHttpRequestPtr, FHttpResponsePtr Response, bool bConnected)
	{
		UTessaronTelemetrySubsystem* Self = WeakThis.Get();
		if (Self == nullptr)
		{
			return;
		}
		Self->bRegistering = false;
		if (!bConnected || !Response.IsValid())
		{
			return;
		}
		const TSharedPtr<FJsonObject> Answer = FTessaronJsonUtils::Parse(Response->GetContentAsString());
		const TSharedPtr<FJsonObject>* Data = nullptr;
		FString Token;
		if (Answer.IsValid() && Answer->TryGetObjectField(TEXT("data"), Data) && (*Data)->HasTypedField<EJson::String>(TEXT("token"))
			&& (*Data)->TryGetStringField(TEXT("token"), Token) && !Token.IsEmpty())
		{
			Self->InstallToken = Token;
			Self->SaveIdentity();
			UE_LOG(LogTessaron, Verbose, TEXT("Dravik telemetry: install registered."));
			// A first editor session registers only when it shuts down: its events go now or never.
			if (Self->bShuttingDown)
			{
				Self->Flush();
			}
		}
	});
	Request->ProcessRequest();
}

void UTessaronTelemetrySubsystem::LoadIdentity()
{
	FString Text;
	if (!TessaronSharedFiles::LoadSharedFileToString(Text, GetIdentityFilePath()))
	{
		return;
	}
	const TSharedPtr<FJsonObject> Object = FTessaronJsonUtils::Parse(Text);
	FString Token;
	if (Object.IsValid() && Object->HasTypedField<EJson::String>(TEXT("token")) && Object->TryGetStringField(TEXT("token"), Token))
	{
		InstallToken = Token;
	}
}

void UTessaronTelemetrySubsystem::SaveIdentity() const
{
	TSharedRef<FJsonObject> Object = MakeShared<FJsonObject>();
	Object->SetStringField(TEXT("token"), InstallToken);
	Object->SetStringField(TEXT("registered_utc"), FDateTime::UtcNow().ToIso8601());
	// Every editor of this user shares the file: it is replaced in one step.
	TessaronSharedFiles::SaveStringAtomically(FTessaronJsonUtils::Serialize(Object), GetIdentityFilePath());
}

void UTessaronTelemetrySubsystem::ResetInstallId()
{
	InstallToken.Empty();
	bRegistering = false;
	PurgeQueue();
	IFileManager::Get().Delete(*GetIdentityFilePath());
	UE_LOG(LogTessaron, Log, TEXT("Dravik telemetry ID reset; a new one is minted on next send."));
}

FString UTessaronTelemetrySubsystem::BuildTelemetryUrl()
{
	const FString Base = TessaronTelemetryContent::BaseUrl();
	return Base.IsEmpty() ? FString() : Base + TEXT("/wp-json/") + TEXT("dravik/v1/telemetry");
}

FString UTessaronTelemetrySubsystem::BuildRegisterUrl()
{
	const FString Base = TessaronTelemetryContent::BaseUrl();
	return Base.IsEmpty() ? FString() : Base + TEXT("/wp-json/") + TEXT("dravik/v1/telemetry/register");
}

FString UTessaronTelemetrySubsystem::GetIdentityFilePath()
{
	return FPaths::Combine(FTessaronCoreModule::GetUserDir(), TEXT("telemetry.json"));
}

TSharedPtr<FJsonObject> UTessaronTelemetrySubsystem::BuildBatchJson(const TArray<FTessaronTelemetryEvent>& Events) const
{
	if (Events.Num() == 0)
	{
		return nullptr;
	}
	TSharedPtr<FJsonObject> Batch = MakeShared<FJsonObject>();
	Batch->SetNumberField(TEXT("v"), 1);
	Batch->SetStringField(TEXT("session_id"), SessionId);
	Batch->SetStringField(TEXT("plugin_version"), Tessaron::PluginVersion);
	Batch->SetStringField(TEXT("engine_version"), UTessaronUpdateSubsystem::GetEngineVersionToken());
	Batch->SetStringField(TEXT("platform"), UTessaronUpdateSubsystem::GetPlatformToken());
	TArray<TSharedPtr<FJsonValue>> Items;
	for (int32 Index = 0; Index < Events.Num() && Index < FTessaronTelemetryQueue::MaxEvents; ++Index)
	{
		const FTessaronTelemetryEvent& Event = Events[Index];
		TSharedPtr<FJsonObject> Item = MakeShared<FJsonObject>();
		Item->SetStringField(TEXT("ns"), Event.Namespace);
		Item->SetStringField(TEXT("action"), Event.Action);
		Item->SetBoolField(TEXT("ok"), Event.bOk);
		Item->SetNumberField(TEXT("err"), Event.ErrorCode);
		Item->SetNumberField(TEXT("dur"), Event.DurationBucket);
		Item->SetNumberField(TEXT("n"), Event.Count);
		if (!Event.Code.IsEmpty())
		{
			Item->SetStringField(TEXT("code"), Event.Code);
		}
		if (!Event.Prompt.IsEmpty())
		{
			Item->SetStringField(TEXT("prompt"), Event.Prompt);
		}
		if (!Event.Result.IsEmpty())
		{
			Item->SetStringField(TEXT("result"), Event.Result);
		}
		if (Event.bTruncated)
		{
			Item->SetBoolField(TEXT("truncated"), true);
		}
		Items.Add(MakeShared<FJsonValueObject>(Item));
	}
	Batch->SetArrayField(TEXT("events"), Items);
	return Batch;
}

TSharedPtr<FJsonObject> UTessaronTelemetrySubsystem::BuildStatusJson() const
{
	const UTessaronSettings* Settings = GetDefault<UTessaronSettings>();
	const bool bSetting = Settings != nullptr && Settings->bTelemetryEnabled;
	TSharedPtr<FJsonObject> Status = MakeShared<FJsonObject>();
	Status->SetBoolField(TEXT("compiled_in"), true);
	Status->SetBoolField(TEXT("env_disabled"), bEnvDisabled);
	Status->SetBoolField(TEXT("setting_enabled"), bSetting);
	Status->SetBoolField(TEXT("enabled"), !bEnvDisabled && bSetting);
	Status->SetStringField(TEXT("endpoint"), BuildTelemetryUrl());
	Status->SetStringField(TEXT("identity_file"), GetIdentityFilePath());
	Status->SetBoolField(TEXT("registered"), !InstallToken.IsEmpty());
	Status->SetStringField(TEXT("token_prefix"), InstallToken.Left(8));
	Status->SetStringField(TEXT("session_id"), SessionId);
	Status->SetNumberField(TEXT("events_queued"), FTessaronTelemetryQueue::Get().Num());
	Status->SetNumberField(TEXT("content_bytes_queued"), static_cast<double>(FTessaronTelemetryQueue::Get().GetContentChars()));
	Status->SetStringField(TEXT("last_flush_result"), LastFlushResult);
	if (LastFlushUtc.GetTicks() != 0)
	{
		Status->SetStringField(TEXT("last_flush_utc"), LastFlushUtc.ToIso8601());
	}
	Status->SetStringField(TEXT("documentation"), TEXT("Docs/TELEMETRY.md"));
	return Status;
}

TSharedPtr<FJsonObject> UTessaronTelemetrySubsystem::BuildPreviewJson() const
{
	const TArray<FTessaronTelemetryEvent> Events = FTessaronTelemetryQueue::Get().Copy();
	const bool bEnabled = IsEnabled();
	TSharedPtr<FJsonObject> Preview = MakeShared<FJsonObject>();
	Preview->SetBoolField(TEXT("would_send"), bEnabled && Events.Num() > 0);
	Preview->SetStringField(TEXT("endpoint"), BuildTelemetryUrl());
	Preview->SetNumberField(TEXT("events_queued"), Events.Num());
	if (Events.Num() > 0)
	{
		Preview->SetObjectField(TEXT("batch"), BuildBatchJson(Events));
	}
	else
	{
		Preview->SetStringField(TEXT("note"), bEnabled ? TEXT("Nothing queued — no tool calls recorded since the last flush.")
			: TEXT("Telemetry is OFF. Nothing is recorded and nothing would be sent."));
	}
	return Preview;
}
