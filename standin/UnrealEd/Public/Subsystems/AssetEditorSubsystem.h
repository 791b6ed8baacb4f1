// Stand-in for the engine's Subsystems/AssetEditorSubsystem.h: opening and closing the editors of assets.
#pragma once

#include "CoreMinimal.h"
#include "EditorSubsystem.h"
#include "Templates/Function.h"

namespace EToolkitMode
{
	enum Type
	{
		Standalone,
		WorldCentric
	};
}

UCLASS()
class UNREALED_API UAssetEditorSubsystem : public UEditorSubsystem
{
	GENERATED_BODY()

public:
	UAssetEditorSubsystem() = default;

	// Opens the asset's editor; false when no editor handles the asset's class.
	bool OpenEditorForAsset(UObject* Asset, const EToolkitMode::Type ToolkitMode = EToolkitMode::Standalone);
	// Closes every editor showing the asset.
	void CloseAllEditorsForAsset(UObject* Asset);
	TArray<UObject*> GetAllEditedAssets();
};

namespace StandIn
{
	// The editor of an asset class, as an editor module registers it (subclasses use it too).
	struct FAssetEditorHandlers
	{
		TFunction<bool(UObject& Asset)> Open;
		TFunction<void(UObject& Asset)> Close;
		// The assets it has open.
		TFunction<TArray<UObject*>()> Edited;
	};
	UNREALED_API void RegisterAssetEditor(UClass* AssetClass, FAssetEditorHandlers Handlers);
}
