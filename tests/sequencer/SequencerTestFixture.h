// A project of its own with a running editor, an empty Sequencer editor and the `sequencer` handlers at hand.
#pragma once

#include "world_test_helpers.h"

#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "LevelSequence.h"
#include "LevelSequenceEditorBlueprintLibrary.h"
#include "MovieScene.h"
#include "TessaronSequencerActions.h"
#include "TessaronTestUtils.h"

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
		}

		void TearDown() override
		{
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

		static std::string Message(const FTessaronActionResult& Result) { return Utf8(Result.ErrorMessage); }
	};
}
