// UAssetEditorSubsystem: hands an asset to the editor registered for its class.
#include "Subsystems/AssetEditorSubsystem.h"

#include "StandIn/Reflection.h"
#include "UObject/Class.h"

STANDIN_BEGIN_CLASS(UAssetEditorSubsystem, UEditorSubsystem, "/Script/UnrealEd")
STANDIN_END_CLASS()

namespace AssetEditorSubsystemRegistry
{
	struct FEntry
	{
		UClass* Class = nullptr;
		StandIn::FAssetEditorHandlers Handlers;
	};

	TArray<FEntry>& Entries()
	{
		static TArray<FEntry> Registered;
		return Registered;
	}

	const StandIn::FAssetEditorHandlers* Find(const UObject* Asset)
	{
		for (const FEntry& Entry : Entries())
		{
			if (Asset && Asset->IsA(Entry.Class))
			{
				return &Entry.Handlers;
			}
		}
		return nullptr;
	}
}

void StandIn::RegisterAssetEditor(UClass* AssetClass, FAssetEditorHandlers Handlers)
{
	AssetEditorSubsystemRegistry::Entries().Add({AssetClass, MoveTemp(Handlers)});
}

bool UAssetEditorSubsystem::OpenEditorForAsset(UObject* Asset, const EToolkitMode::Type ToolkitMode)
{
	const StandIn::FAssetEditorHandlers* Handlers = AssetEditorSubsystemRegistry::Find(Asset);
	return Handlers && Handlers->Open && Handlers->Open(*Asset);
}

void UAssetEditorSubsystem::CloseAllEditorsForAsset(UObject* Asset)
{
	const StandIn::FAssetEditorHandlers* Handlers = AssetEditorSubsystemRegistry::Find(Asset);
	if (Handlers && Handlers->Close)
	{
		Handlers->Close(*Asset);
	}
}

TArray<UObject*> UAssetEditorSubsystem::GetAllEditedAssets()
{
	TArray<UObject*> Result;
	for (const AssetEditorSubsystemRegistry::FEntry& Entry : AssetEditorSubsystemRegistry::Entries())
	{
		if (Entry.Handlers.Edited)
		{
			for (UObject* Asset : Entry.Handlers.Edited())
			{
				Result.AddUnique(Asset);
			}
		}
	}
	return Result;
}
