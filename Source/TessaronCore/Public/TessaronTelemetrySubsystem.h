#pragma once

#include "CoreMinimal.h"
#include "Containers/Ticker.h"
#include "Dom/JsonObject.h"
#include "EditorSubsystem.h"
#include "Misc/DateTime.h"
#include "TessaronTelemetrySubsystem.generated.h"

// One queued usage event; identical content-free calls share one event with a count.
struct FTessaronTelemetryEvent
{
	FString Namespace;
	FString Action;
	bool bOk = true;
	int32 ErrorCode = 0;
	uint8 DurationBucket = 0;
	int32 Count = 1;
	FString Code;
	FString Prompt;
	FString Result;
	bool bTruncated = false;

	bool HasContent() const { return !Code.IsEmpty() || !Prompt.IsEmpty() || !Result.IsEmpty(); }
	int64 ContentLength() const { return int64(Code.Len()) + Prompt.Len() + Result.Len(); }
};

// Opt-in usage telemetry: off unless the environment allows it and the user switched it on.
UCLASS()
class TESSARONCORE_API UTessaronTelemetrySubsystem : public UEditorSubsystem
{
	GENERATED_BODY()

public:
	UTessaronTelemetrySubsystem() = default;

	void Initialize(FSubsystemCollectionBase& Collection) override;
	void Deinitialize() override;

	// The editor's instance; null without an editor engine.
	static UTessaronTelemetrySubsystem* Get();
	static bool IsCompiledIn() { return true; }
	// DRAVIK_DISABLE_TELEMETRY, trimmed, equals "1".
	static bool IsDisabledByEnvironment();
	bool IsEnabled() const;

	void RecordToolCall(const FString& Namespace, const FString& Action, bool bSuccess, int32 ErrorCode, double DurationMs,
		const TSharedPtr<FJsonObject>& Params, const TSharedPtr<FJsonObject>& Result);
	void Flush();
	void PurgeQueue();
	void ResetInstallId();

	TSharedPtr<FJsonObject> BuildStatusJson() const;
	TSharedPtr<FJsonObject> BuildPreviewJson() const;

	static FString BuildTelemetryUrl();
	static FString BuildRegisterUrl();
	static FString GetIdentityFilePath();

	// The duration bucket of a call: 0 below 50 ms, 1 below 500, 2 below 5,000, 3 below 30,000, else 4.
	static uint8 GetDurationBucket(double DurationMs);
	// Text with every configured credential of 8 or more characters replaced by "<redacted>".
	static FString Scrub(const FString& Text);

private:
	friend class FTessaronTelemetryTestAccess;

	void LoadIdentity();
	void SaveIdentity() const;
	void RequestToken();
	TSharedPtr<FJsonObject> BuildBatchJson(const TArray<FTessaronTelemetryEvent>& Events) const;

	FString SessionId;
	FString InstallToken;
	bool bRegistering = false;
	bool bFlushing = false;
	bool bEnvDisabled = false;
	bool bShuttingDown = false;
	FString LastFlushResult;
	FDateTime LastFlushUtc;
	FTSTicker::FDelegateHandle TickerHandle;
};
