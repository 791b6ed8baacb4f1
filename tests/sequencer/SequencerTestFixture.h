// A project of its own with a running editor, an empty Sequencer editor and the `sequencer` actions registered.
#pragma once

#include "world_test_helpers.h"

#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "LevelSequence.h"
#include "LevelSequenceEditorBlueprintLibrary.h"
#include "MovieScene.h"
#include "TessaronSequencerActions.h"
#include "TessaronTestUtils.h"
#include "TessaronToolRegistry.h"

namespace SequencerTest
{
	using TessaronTest::Json;
	using TessaronTest::Text;
	using TessaronTest::Utf8;

	class FSequencerTest : public WorldTest::FWorldTest
	{
	protected:
		void SetUp() override
		{
			WorldTest::FWorldTest::SetUp();
			StandIn::Sequencer::Reset();
			FTessaronSequencerActions::RegisterActions();
		}

		void TearDown() override
		{
			FTessaronToolRegistry::Get().UnregisterNamespace(FTessaronSequencerActions::Namespace);
			StandIn::Sequencer::Reset();
			WorldTest::FWorldTest::TearDown();
		}

		static UWorld* World() { return FTessaronSequencerActions::GetEditorWorld(); }

		// A mesh actor with that label at a location and rotation.
		static AActor* PlaceMesh(const TCHAR* Label, const FVector& Location = FVector::ZeroVector, const FRotator& Rotation = FRotator::ZeroRotator)
		{
			AStaticMeshActor* Actor = World()->SpawnActor<AStaticMeshActor>(Location, Rotation);
			Actor->SetActorLabel(Label);
			return Actor;
		}

		// create_sequence with the given JSON parameters; the sequence made, or null.
		static ULevelSequence* Create(const char* ParamsJson, FTessaronActionResult* OutResult = nullptr)
		{
			const FTessaronActionResult Result = FTessaronSequencerActions::HandleCreateSequence(Json(ParamsJson));
			if (OutResult)
			{
				*OutResult = Result;
			}
			if (!Result.bSuccess)
			{
				return nullptr;
			}
			FString Error;
			return FTessaronSequencerActions::LoadSequence(Result.Result->GetStringField(TEXT("path")), Error);
		}

		// Runs a sequencer action as a client's call does: by name, through the tool registry's checks.
		static FTessaronActionResult Run(const TCHAR* Action, const TSharedPtr<FJsonObject>& Params)
		{
			return FTessaronToolRegistry::Get().ExecuteAction(FTessaronSequencerActions::Namespace, Action, Params);
		}

		static std::string Message(const FTessaronActionResult& Result) { return Utf8(Result.ErrorMessage); }
	};
}
