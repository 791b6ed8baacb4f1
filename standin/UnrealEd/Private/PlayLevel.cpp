// Play in editor: the play world is a copy of the editor world's level in a "UEDPIE_<N>_" package, made on
// the editor tick after a request and thrown away when the session ends.
#include "Containers/Ticker.h"
#include "Editor.h"
#include "Engine/Engine.h"
#include "Engine/Level.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "StandIn/Objects.h"
#include "StandIn/PackageFiles.h"
#include "StandIn/PlaySession.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UObjectHash.h"
#include "UObject/UnrealType.h"

DEFINE_LOG_CATEGORY_STATIC(LogPlayLevel, Log, All);

FEditorDelegates::FOnPIEEvent FEditorDelegates::PreBeginPIE;
FEditorDelegates::FOnPIEEvent FEditorDelegates::BeginPIE;
FEditorDelegates::FOnPIEEvent FEditorDelegates::PostPIEStarted;
FEditorDelegates::FOnPIEEvent FEditorDelegates::PrePIEEnded;
FEditorDelegates::FOnPIEEvent FEditorDelegates::EndPIE;

namespace PlayLevel
{
	constexpr int32 PlayInstance = 0;

	// Rewrites references to objects inside the editor world so they name the same objects in the play world.
	struct FPathMap
	{
		FString From;
		FString To;

		FString Map(const FString& Text) const { return Text.Replace(*From, *To, ESearchCase::IgnoreCase); }
	};

	void CopyPropertyValues(const UObject* Source, UObject* Target, const FPathMap& Paths)
	{
		for (TFieldIterator<FProperty> It(Source->GetClass()); It; ++It)
		{
			const FProperty* Property = *It;
			if (!Property->ShouldPort() || Property->HasAnyPropertyFlags(CPF_Transient | CPF_DuplicateTransient))
			{
				continue;
			}
			for (int32 Index = 0; Index < Property->ArrayDim; ++Index)
			{
				const void* From = Property->ContainerPtrToValuePtr<void>(Source, Index);
				FString Text;
				Property->ExportTextItem_Direct(Text, From, From, const_cast<UObject*>(Source), PPF_None);
				Property->ImportText_Direct(*Paths.Map(Text), Property->ContainerPtrToValuePtr<void>(Target, Index), Target, PPF_None);
			}
		}
	}

	// The object at the mapped path, made (of the same class and name) when its outer's constructor did not.
	UObject* FindOrMakeCopy(const UObject* Source, const FPathMap& Paths)
	{
		if (UObject* Existing = StaticFindObject(nullptr, nullptr, *Paths.Map(Source->GetPathName())))
		{
			return Existing;
		}
		UObject* Outer = StaticFindObject(nullptr, nullptr, *Paths.Map(Source->GetOuter()->GetPathName()));
		return Outer ? StaticConstructObject(Source->GetClass(), Outer, Source->GetFName(), Source->GetFlags() & ~RF_Transactional) : nullptr;
	}

	UWorld* DuplicateForPlay(UWorld* EditorWorld)
	{
		const FString SourcePackage = EditorWorld->GetPackage()->GetName();
		const FString PlayPackageName = UWorld::ConvertToPIEPackageName(SourcePackage, PlayInstance);
		UPackage* Package = CreatePackage(*PlayPackageName);
		Package->SetPackageFlags(PKG_PlayInEditor);
		// Never saved and never an asset.
		Package->SetFlags(RF_Transient);
		UWorld* World = UWorld::CreateWorld(EWorldType::PIE, false, EditorWorld->GetFName(), Package, false);
		if (!World || !EditorWorld->PersistentLevel || !World->PersistentLevel)
		{
			return World;
		}

		const FString Inside = TEXT(".") + EditorWorld->GetName() + TEXT(":");
		const FPathMap Paths{SourcePackage + Inside, PlayPackageName + Inside};
		TArray<TPair<const UObject*, UObject*>> Copies;
		for (AActor* Source : EditorWorld->PersistentLevel->Actors)
		{
			if (!IsValid(Source))
			{
				continue;
			}
			FActorSpawnParameters Params;
			Params.Name = Source->GetFName();
			Params.NameMode = ESpawnActorNameMode::Requested;
			Params.ObjectFlags = RF_NoFlags;
			AActor* Copy = World->SpawnActor(Source->GetClass(), static_cast<const FTransform*>(nullptr), Params);
			if (!Copy)
			{
				continue;
			}
			const FString& Label = Source->GetActorLabel(false);
			if (!Label.IsEmpty())
			{
				Copy->SetActorLabel(Label, false);
			}
			Copies.Add({Source, Copy});

			TArray<UObject*> Inner;
			GetObjectsWithOuter(Source, Inner, true);
			// Outers before what they hold.
			Inner.Sort([](const UObject& A, const UObject& B) { return StandIn::GetConstructionSerial(&A) < StandIn::GetConstructionSerial(&B); });
			for (UObject* Part : Inner)
			{
				if (IsValid(Part))
				{
					if (UObject* PartCopy = FindOrMakeCopy(Part, Paths))
					{
						Copies.Add({Part, PartCopy});
					}
				}
			}
		}
		// Values last, so references between actors find their copies.
		for (const TPair<const UObject*, UObject*>& Pair : Copies)
		{
			CopyPropertyValues(Pair.Key, Pair.Value, Paths);
		}
		return World;
	}
}

void UEditorEngine::RequestPlaySession(const FRequestPlaySessionParams& InParams)
{
	PlaySessionRequest = InParams;
	QueuePlayWorldTick();
}

void UEditorEngine::CancelRequestPlaySession()
{
	PlaySessionRequest.Reset();
}

void UEditorEngine::RequestEndPlayMap()
{
	if (PlayWorld)
	{
		bRequestEndPlayMapQueued = true;
		QueuePlayWorldTick();
	}
}

void UEditorEngine::QueuePlayWorldTick()
{
	if (bPlayWorldTickQueued)
	{
		return;
	}
	bPlayWorldTickQueued = true;
	// What the editor's own tick does with queued requests.
	FTSTicker::GetCoreTicker().AddTicker(TEXT("PlayInEditor"), 0.0f, [](float) {
		if (UEditorEngine* Editor = GEditor)
		{
			Editor->bPlayWorldTickQueued = false;
			if (Editor->bRequestEndPlayMapQueued)
			{
				Editor->EndPlayMap();
			}
			Editor->StartQueuedPlaySessionRequest();
		}
		return false;
	});
}

void UEditorEngine::StartQueuedPlaySessionRequest()
{
	if (!PlaySessionRequest.IsSet())
	{
		return;
	}
	const FRequestPlaySessionParams Params = PlaySessionRequest.GetValue();
	PlaySessionRequest.Reset();
	UWorld* EditorWorld = GetEditorWorldContext().World();
	if (PlayWorld || !EditorWorld)
	{
		UE_LOG(LogPlayLevel, Warning, TEXT("Play session request ignored: %s"), PlayWorld ? TEXT("a session is already running") : TEXT("no editor world"));
		return;
	}
	const bool bSimulating = Params.bSimulateInEditor;
	FEditorDelegates::PreBeginPIE.Broadcast(bSimulating);
	FEditorDelegates::BeginPIE.Broadcast(bSimulating);
	UWorld* World = PlayLevel::DuplicateForPlay(EditorWorld);
	if (!World)
	{
		UE_LOG(LogPlayLevel, Error, TEXT("Could not create the play world for %s"), *EditorWorld->GetPathName());
		return;
	}
	FWorldContext& Context = CreateNewWorldContext(EWorldType::PIE);
	Context.PIEInstance = PlayLevel::PlayInstance;
	Context.PIEPrefix = FString::Printf(TEXT("UEDPIE_%d_"), PlayLevel::PlayInstance);
	Context.SetCurrentWorld(World);
	PlayWorld = World;
	UE_LOG(LogPlayLevel, Log, TEXT("PIE: play world %s started"), *World->GetPathName());
	FEditorDelegates::PostPIEStarted.Broadcast(bSimulating);
}

void UEditorEngine::EndPlayMap()
{
	bRequestEndPlayMapQueued = false;
	UWorld* World = PlayWorld;
	if (!World)
	{
		return;
	}
	FEditorDelegates::PrePIEEnded.Broadcast(false);
	FEditorDelegates::EndPIE.Broadcast(false);
	World->bIsTearingDown = true;
	DestroyWorldContext(World);
	PlayWorld = nullptr;
	UE_LOG(LogPlayLevel, Log, TEXT("PIE: play world %s ended"), *World->GetPathName());
	// Its objects become garbage and the package name is free for the next session.
	StandIn::DiscardPackage(World->GetPackage());
}

FWorldContext* UEditorEngine::GetPIEWorldContext(int32 WorldPIEInstance)
{
	for (FWorldContext& Context : WorldList)
	{
		if (Context.WorldType == EWorldType::PIE && Context.PIEInstance == WorldPIEInstance)
		{
			return &Context;
		}
	}
	return nullptr;
}

namespace StandIn
{
	UWorld* StartPlaySession()
	{
		if (!GEditor)
		{
			return nullptr;
		}
		if (!GEditor->PlayWorld)
		{
			GEditor->RequestPlaySession(FRequestPlaySessionParams());
			GEditor->StartQueuedPlaySessionRequest();
		}
		return GEditor->PlayWorld;
	}

	void EndPlaySession()
	{
		if (GEditor)
		{
			GEditor->CancelRequestPlaySession();
			GEditor->EndPlayMap();
		}
	}
}
