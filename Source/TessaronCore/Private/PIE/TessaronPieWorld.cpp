/*
 * Locates the running Play-In-Editor world and the actors in it, and builds the error for when
 * there is none. The lookups start from GetPIEWorld and keep no pointer between calls, so the
 * answer follows the session as it starts and ends.
 */
#include "TessaronPieWorld.h"

#include "Engine/Engine.h"
#include "Engine/World.h"
#include "EngineUtils.h"
#include "GameFramework/Actor.h"
#include "TessaronJsonUtils.h"

namespace Tessaron
{
	UWorld* GetPIEWorld()
	{
		if (!GEngine)
		{
			return nullptr;
		}
		// The first PIE context that has a world wins, even when several play instances run.
		for (const FWorldContext& Context : GEngine->GetWorldContexts())
		{
			if (Context.WorldType == EWorldType::PIE && Context.World() != nullptr)
			{
				return Context.World();
			}
		}
		return nullptr;
	}

	bool IsPIEActive()
	{
		return GetPIEWorld() != nullptr;
	}

	FTessaronActionResult MakePIERequiredError()
	{
		FTessaronActionResult Result = FTessaronActionResult::Error(
			TEXT("This action requires Play-In-Editor (PIE) to be running. Start PIE, then retry."), FTessaronJsonUtils::ErrPreconditionFailed);
		TSharedPtr<FJsonObject> Data = MakeShared<FJsonObject>();
		Data->SetStringField(TEXT("precondition"), TEXT("pie_active"));
		Data->SetStringField(TEXT("hint"), TEXT("Start Play-In-Editor, then retry"));
		Result.ErrorData = MakeShared<FJsonValueObject>(Data);
		return Result;
	}

	// Returns the first actor whose label, name or path matches, ignoring case. Duplicate labels
	// are not reported.
	AActor* FindActorInPIE(const FString& NameOrLabelOrPath)
	{
		UWorld* World = GetPIEWorld();
		if (!World)
		{
			return nullptr;
		}
		for (TActorIterator<AActor> It(World); It; ++It)
		{
			AActor* Actor = *It;
			if (Actor->GetActorLabel().Equals(NameOrLabelOrPath, ESearchCase::IgnoreCase)
				|| Actor->GetName().Equals(NameOrLabelOrPath, ESearchCase::IgnoreCase)
				|| Actor->GetPathName().Equals(NameOrLabelOrPath, ESearchCase::IgnoreCase))
			{
				return Actor;
			}
		}
		return nullptr;
	}
}
