#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "TessaronActionTypes.h"

class AActor;
class AMeshPartition;
class UMeshPartitionEditorComponent;

// What every mesh-terrain handler file shares.
namespace TessaronMeshTerrainCommon
{
	// Every failure of the namespace carries this code.
	constexpr int32 ErrorCode = -32603;

	inline FTessaronActionResult Fail(const FString& Message)
	{
		return FTessaronActionResult::Error(Message, ErrorCode);
	}

	// A result object that starts with "ok": true.
	inline TSharedPtr<FJsonObject> OkResult()
	{
		TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
		Result->SetBoolField(TEXT("ok"), true);
		return Result;
	}

	// A string parameter counts only when present and not empty.
	inline FString StringParam(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name)
	{
		FString Value;
		return Params->TryGetStringField(Name, Value) ? Value : FString();
	}

	inline TArray<TSharedPtr<FJsonValue>> ToJsonStrings(const TArray<FString>& Strings)
	{
		TArray<TSharedPtr<FJsonValue>> Values;
		for (const FString& String : Strings)
		{
			Values.Add(MakeShared<FJsonValueString>(String));
		}
		return Values;
	}

	bool IsPlayInEditorRunning();
	// Reads an optional vector as ParseVectorParam does (absent, short or of another kind: InOutVector stays),
	// except that a component given as anything but a number is an error instead of 0.
	bool ReadVectorParam(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, FVector& InOutVector, FString& OutError);
	// The terrain's component when it is the editor's kind; null otherwise.
	UMeshPartitionEditorComponent* GetEditorComponent(const AMeshPartition* Terrain);
	// The location of the actor's root component; the zero vector without one.
	FVector RootLocation(const AActor* Actor);
}
