// What CollectGarbage frees: objects marked garbage (a deleted or replaced asset, a destroyed actor) and what is
// inside them, once nothing keeps them; what keeps one: a property or reported reference of an object that is
// not garbage, the root set, a strong pointer, the undo buffer. IsReferenced and ForceReplaceReferences walk the
// same references.
#include "world_test_helpers.h"

#include "AssetImportTask.h"
#include "Components/StaticMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "Engine/Texture2D.h"
#include "Materials/MaterialInstanceConstant.h"
#include "ObjectTools.h"
#include "ScopedTransaction.h"
#include "StandIn/Objects.h"
#include "UObject/StrongObjectPtr.h"
#include "UObject/UnrealType.h"
#include "UObject/WeakObjectPtrTemplates.h"

#include <functional>
#include <memory>

using namespace WorldTest;

namespace
{
	class GarbageCollection : public FWorldTest
	{
	protected:
		template <typename T>
		static T* Asset(const FString& Package)
		{
			return NewObject<T>(CreatePackage(*Package), FName(*FPackageName::GetShortName(Package)), RF_Public | RF_Standalone | RF_Transactional);
		}
	};

	const FMaterialParameterInfo BaseColor(TEXT("BaseColor"));
}

TEST_F(GarbageCollection, FreesGarbageThatNothingKeeps)
{
	// Each row builds a few objects under a folder of its own and names the one to watch; what keeps it lives
	// in Holders until the collection is over.
	struct FHolders
	{
		TStrongObjectPtr<UObject> Strong;
		TUniquePtr<FScopedTransaction> Transaction;
		UObject* Rooted = nullptr;
	};
	struct FCase
	{
		const char* Name;
		std::function<UObject*(const FString& Folder, FHolders& Holders)> Make;
		bool bFreed;
		// Freed once the root, the strong pointer and the undo buffer let go.
		bool bFreedOnceLetGo;
	};
	const FCase Cases[] = {
		{"a deleted asset nothing refers to", [](const FString& Folder, FHolders&) -> UObject*
			{
				UStaticMesh* Mesh = Asset<UStaticMesh>(Folder / TEXT("SM_Gone"));
				Mesh->MarkAsGarbage();
				return Mesh;
			}, true, true},
		{"an object inside a deleted asset", [](const FString& Folder, FHolders&) -> UObject*
			{
				UStaticMesh* Mesh = Asset<UStaticMesh>(Folder / TEXT("SM_Outer"));
				UTexture2D* Inner = NewObject<UTexture2D>(Mesh, TEXT("Inner"));
				Mesh->MarkAsGarbage();
				return Inner;
			}, true, true},
		{"a deleted texture a material instance still uses", [](const FString& Folder, FHolders&) -> UObject*
			{
				UTexture2D* Texture = Asset<UTexture2D>(Folder / TEXT("T_Used"));
				Asset<UMaterialInstanceConstant>(Folder / TEXT("MI_User"))->SetTextureParameterValueEditorOnly(BaseColor, Texture);
				Texture->MarkAsGarbage();
				return Texture;
			}, false, false},
		{"a deleted mesh an import task lists (a reference its class reports)", [](const FString& Folder, FHolders&) -> UObject*
			{
				UStaticMesh* Mesh = Asset<UStaticMesh>(Folder / TEXT("SM_Listed"));
				NewObject<UAssetImportTask>()->Result.Add(Mesh);
				Mesh->MarkAsGarbage();
				return Mesh;
			}, false, false},
		{"a deleted texture used by a deleted material instance", [](const FString& Folder, FHolders&) -> UObject*
			{
				UTexture2D* Texture = Asset<UTexture2D>(Folder / TEXT("T_Both"));
				UMaterialInstanceConstant* Instance = Asset<UMaterialInstanceConstant>(Folder / TEXT("MI_Both"));
				Instance->SetTextureParameterValueEditorOnly(BaseColor, Texture);
				Texture->MarkAsGarbage();
				Instance->MarkAsGarbage();
				return Texture;
			}, true, true},
		{"a deleted texture a kept deleted material instance uses", [](const FString& Folder, FHolders&) -> UObject*
			{
				UTexture2D* Texture = Asset<UTexture2D>(Folder / TEXT("T_Chain"));
				UMaterialInstanceConstant* Instance = Asset<UMaterialInstanceConstant>(Folder / TEXT("MI_Chain"));
				Instance->SetTextureParameterValueEditorOnly(BaseColor, Texture);
				NewObject<UAssetImportTask>()->Result.Add(Instance);
				Texture->MarkAsGarbage();
				Instance->MarkAsGarbage();
				return Texture;
			}, false, false},
		{"a rooted deleted asset", [](const FString& Folder, FHolders& Holders) -> UObject*
			{
				UStaticMesh* Mesh = Asset<UStaticMesh>(Folder / TEXT("SM_Rooted"));
				Mesh->AddToRoot();
				Holders.Rooted = Mesh;
				Mesh->MarkAsGarbage();
				return Mesh;
			}, false, true},
		{"a deleted asset a strong pointer holds", [](const FString& Folder, FHolders& Holders) -> UObject*
			{
				UStaticMesh* Mesh = Asset<UStaticMesh>(Folder / TEXT("SM_Held"));
				Holders.Strong.Reset(Mesh);
				Mesh->MarkAsGarbage();
				return Mesh;
			}, false, true},
		{"a deleted asset the undo buffer recorded", [](const FString& Folder, FHolders& Holders) -> UObject*
			{
				Holders.Transaction = MakeUnique<FScopedTransaction>(FText::FromString(TEXT("Delete")));
				UStaticMesh* Mesh = Asset<UStaticMesh>(Folder / TEXT("SM_Undoable"));
				Mesh->Modify();
				Mesh->MarkAsGarbage();
				return Mesh;
			}, false, true},
		{"an asset nothing refers to that is not garbage", [](const FString& Folder, FHolders&) -> UObject*
			{
				return Asset<UStaticMesh>(Folder / TEXT("SM_Alone"));
			}, false, false},
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FHolders Holders;
		const TWeakObjectPtr<UObject> Watched = Case.Make(FString::Printf(TEXT("/Game/GC/Case%d"), Index++), Holders);
		// Asked even if garbage: what is watched here is whether the collector freed it.
		ASSERT_TRUE(Watched.IsValid(true));
		const int32 FreedBefore = StandIn::GetFreedObjectCount();
		CollectGarbage(GARBAGE_COLLECTION_KEEPFLAGS);
		EXPECT_EQ(!Watched.IsValid(true), Case.bFreed);
		EXPECT_EQ(StandIn::GetFreedObjectCount() > FreedBefore, Case.bFreed);
		if (Holders.Rooted)
		{
			Holders.Rooted->RemoveFromRoot();
		}
		Holders.Transaction.Reset();
		GEditor->ResetTransaction(FText::GetEmpty());
		Holders.Strong.Reset();
		CollectGarbage(GARBAGE_COLLECTION_KEEPFLAGS);
		EXPECT_EQ(!Watched.IsValid(true), Case.bFreedOnceLetGo);
	}
}

TEST_F(GarbageCollection, AWeakPointerToGarbageReadsAsNullUnlessAskedEvenIfGarbage)
{
	// A deleted asset stays in memory until it is collected; code holding a weak pointer to it must see it gone,
	// as the engine's weak pointers say, while the undo buffer, which brings it back, still reaches it.
	enum class EFate
	{
		Live,
		Deleted,
		DeletedThenBroughtBack,
		Freed,
	};
	struct FCase
	{
		const char* Name;
		EFate Fate;
		bool bValid;
		bool bValidEvenIfGarbage;
		bool bStale;
		bool bStaleNotCountingGarbage;
	};
	const FCase Cases[] = {
		{"a live asset", EFate::Live, true, true, false, false},
		{"a deleted asset not yet collected", EFate::Deleted, false, true, true, false},
		{"a deleted asset brought back by an undo", EFate::DeletedThenBroughtBack, true, true, false, false},
		{"a freed asset", EFate::Freed, false, false, true, true},
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		UStaticMesh* Mesh = Asset<UStaticMesh>(FString::Printf(TEXT("/Game/Weak/SM_Case%d"), Index++));
		const TWeakObjectPtr<UStaticMesh> Weak(Mesh);
		if (Case.Fate != EFate::Live)
		{
			Mesh->MarkAsGarbage();
		}
		if (Case.Fate == EFate::DeletedThenBroughtBack)
		{
			Mesh->ClearGarbage();
		}
		if (Case.Fate == EFate::Freed)
		{
			CollectGarbage(GARBAGE_COLLECTION_KEEPFLAGS);
		}
		EXPECT_EQ(Weak.IsValid(), Case.bValid);
		EXPECT_EQ(Weak.Get() != nullptr, Case.bValid);
		EXPECT_EQ(Weak.IsValid(true), Case.bValidEvenIfGarbage);
		EXPECT_EQ(Weak.Get(true) != nullptr, Case.bValidEvenIfGarbage);
		EXPECT_EQ(Weak.IsStale(), Case.bStale);
		EXPECT_EQ(Weak.IsStale(false), Case.bStaleNotCountingGarbage);
	}
}

TEST_F(GarbageCollection, ReferencesAreFoundAndReplaced)
{
	// A component shows SM_Old; a material instance samples T_Used. IsReferenced names each referencer and the
	// property it refers through; ForceReplaceReferences points them at the new asset, as an undoable step.
	UStaticMesh* Old = Asset<UStaticMesh>(TEXT("/Game/Refs/SM_Old"));
	UStaticMesh* New = Asset<UStaticMesh>(TEXT("/Game/Refs/SM_New"));
	UStaticMeshComponent* Component = NewObject<UStaticMeshComponent>(Asset<UStaticMesh>(TEXT("/Game/Refs/SM_Holder")), TEXT("Shown"),
		RF_Transactional);
	Component->SetStaticMesh(Old);
	UStaticMesh* Unused = Asset<UStaticMesh>(TEXT("/Game/Refs/SM_Unused"));

	struct FCase
	{
		const char* Name;
		UObject* Target;
		bool bReferenced;
		UObject* Referencer;
	};
	const FCase Cases[] = {
		{"a mesh a component shows", Old, true, Component},
		{"a mesh nothing shows", Unused, false, nullptr},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FReferencerInformationList Found;
		UObject* Target = Case.Target;
		EXPECT_EQ(IsReferenced(Target, RF_NoFlags, EInternalObjectFlags::None, true, &Found), Case.bReferenced);
		if (!Case.Referencer)
		{
			EXPECT_TRUE(Found.ExternalReferences.IsEmpty());
			continue;
		}
		ASSERT_EQ(Found.ExternalReferences.Num(), 1);
		EXPECT_EQ(Found.ExternalReferences[0].Referencer, Case.Referencer);
		ASSERT_EQ(Found.ExternalReferences[0].ReferencingProperties.Num(), 1);
		EXPECT_EQ(Found.ExternalReferences[0].ReferencingProperties[0]->GetName(), TEXT("StaticMesh"));
	}

	Component->GetOutermost()->SetDirtyFlag(false);
	{
		FScopedTransaction Transaction(FText::FromString(TEXT("Replace")));
		TArray<UObject*> Olds = {Old};
		FReplaceRequest Request{New, Olds};
		TSet<UObject*> Within = {Component};
		ObjectTools::ForceReplaceReferences(MakeArrayView(&Request, 1), Within);
	}
	EXPECT_EQ(Component->GetStaticMesh(), New);
	EXPECT_TRUE(Component->GetOutermost()->IsDirty()) << "the referencer changed";
	UObject* Replaced = Old;
	EXPECT_FALSE(IsReferenced(Replaced, RF_NoFlags, EInternalObjectFlags::None, true));
	GEditor->UndoTransaction();
	EXPECT_EQ(Component->GetStaticMesh(), Old) << "the replacement is one undoable step";
	GEditor->ResetTransaction(FText::GetEmpty());
}
