#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"

class UWorld;

namespace Tessaron::Diagnostics
{
	// How much debug information the client asked for with the parameter "debug".
	enum class EDebugLevel : uint8
	{
		Off = 0,
		On = 1,
		Verbose = 2,
	};

	// "debug": "verbose" (any case) gives Verbose; "true", "on", "1", true or a non-zero number give On;
	// anything else, a missing key or a null parameter object give Off.
	TESSARONCORE_API EDebugLevel ReadDebugLevel(const TSharedPtr<FJsonObject>& Params);

	// Collects the optional debug block of one action call. At Off every call does nothing and Build gives
	// null. The built object is the builder's own root (shared): later calls still change it.
	class TESSARONCORE_API FActionDebugBuilder
	{
	public:
		explicit FActionDebugBuilder(EDebugLevel InLevel);
		// Copies share the JSON objects and copy the note and warning lists.
		FActionDebugBuilder(const FActionDebugBuilder& Other);
		FActionDebugBuilder& operator=(const FActionDebugBuilder& Other);
		// The source is left with null objects and empty lists.
		FActionDebugBuilder(FActionDebugBuilder&& Other);
		FActionDebugBuilder& operator=(FActionDebugBuilder&& Other);
		~FActionDebugBuilder();

		bool IsEnabled() const { return Level != EDebugLevel::Off; }
		bool IsVerbose() const { return Level == EDebugLevel::Verbose; }

		FActionDebugBuilder& Action(const FString& Namespace, const FString& ActionName);
		FActionDebugBuilder& Counter(const FString& Name, int64 Value);
		FActionDebugBuilder& TimingsMs(const FString& Name, double Milliseconds);
		FActionDebugBuilder& ResolvedPath(const FString& Input, const FString& Resolved);
		// {"ok": bOk, "detail": Detail when not empty} under "write_verify".Path.
		FActionDebugBuilder& WriteVerify(const FString& Path, bool bOk, const FString& Detail);
		FActionDebugBuilder& Note(const FString& Text);
		FActionDebugBuilder& Warning(const FString& Text);
		// Sets a root key; a null pointer sets nothing.
		FActionDebugBuilder& Field(const FString& Key, const TSharedPtr<FJsonObject>& Object);
		FActionDebugBuilder& Field(const FString& Key, const TSharedPtr<FJsonValue>& Value);
		// Replaces "world" with {"present": false} for a null world, else {"pie", "package", "is_dirty", "world_type"}.
		FActionDebugBuilder& WorldContext(const UWorld* World);
		// Runs Callback only at Verbose.
		FActionDebugBuilder& VerboseOnly(TFunctionRef<void(FActionDebugBuilder&)> Callback);

		// The root object with "level" set; null at Off.
		TSharedPtr<FJsonObject> Build() const;
		// Sets Target.Key to Build() when that is not null. A null Key is the empty key.
		void AttachTo(const TSharedPtr<FJsonObject>& Target, const TCHAR* Key) const;

	private:
		bool IsRecording() const { return Level != EDebugLevel::Off && Root.IsValid(); }
		TSharedPtr<FJsonObject>& EnsureSub(const TCHAR* Key, TSharedPtr<FJsonObject>& Sub);

		EDebugLevel Level;
		TSharedPtr<FJsonObject> Root;
		TSharedPtr<FJsonObject> ResolvedPaths;
		TSharedPtr<FJsonObject> Counters;
		TSharedPtr<FJsonObject> WriteVerifies;
		TSharedPtr<FJsonObject> Timings;
		TArray<TSharedPtr<FJsonValue>> Notes;
		TArray<TSharedPtr<FJsonValue>> Warnings;
	};
}
