// What every Blender action shares: which request keys stay in the editor, the timeout, turning mesh inputs
// into local files, the per-call job folder, and importing Blender's results into the project.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronOutputPath.h"

class UObject;

namespace BlenderActionUtils
{
	// A copy of Params without the keys the editor consumes itself (letter case ignored); values are shared.
	TESSARONBLENDER_API TSharedPtr<FJsonObject> FilterForwardedParams(const TSharedPtr<FJsonObject>& Params);
	// timeout_s (or the default), at most MaxSeconds, at least 1.
	TESSARONBLENDER_API double GetTimeoutSeconds(const TSharedPtr<FJsonObject>& Params, double DefaultSeconds, double MaxSeconds);
	// One input of a call as it was found: a file inside the project folder, or an asset still to be exported.
	struct FBlenderInput
	{
		FString File;
		UObject* Asset = nullptr;
		// As the client wrote it.
		FString Named;
	};
	// Finds each input of Params[Key]: files inside the project folder, /Game assets loaded. Writes nothing, so a
	// call refused after it (no Blender yet) leaves nothing behind.
	TESSARONBLENDER_API bool FindInputs(const TSharedPtr<FJsonObject>& Params, const FString& Key, bool bRequired, TArray<FBlenderInput>& OutInputs,
		FString& OutError);
	// Appends one local file per input: files as they are, assets exported to <JobDir>/in/<name>.glb. OutExports
	// (when given) gets the files it wrote, also those written before a failure.
	TESSARONBLENDER_API bool ExportInputs(const TArray<FBlenderInput>& Inputs, const FString& JobDir, TArray<FString>& OutFiles, FString& OutError,
		TArray<FString>* OutExports = nullptr);
	// FindInputs, then ExportInputs.
	TESSARONBLENDER_API bool ResolveInputs(const TSharedPtr<FJsonObject>& Params, const FString& Key, const FString& JobDir, bool bRequired,
		TArray<FString>& OutFiles, FString& OutError);
	TESSARONBLENDER_API UObject* LoadAssetByPath(const FString& Path);
	// <Saved>/Dravik/Blender/jobs/<action>_<time>_<guid6>, created with its parents.
	TESSARONBLENDER_API FString MakeJobDir(const FString& ActionName);
	// Takes back what a call made in its job folder when Blender never got the call: the exports it wrote there,
	// then its "in" folder and the job folder once they are empty. Nothing else is deleted: a folder that holds
	// anything more stays.
	TESSARONBLENDER_API void RemoveUnsentJobDir(const FString& JobDir, const TArray<FString>& Exports);
	// The options for mesh.import_mesh, or null when nothing is to be imported.
	TESSARONBLENDER_API TSharedPtr<FJsonObject> ParseImportOptions(const TSharedPtr<FJsonObject>& Params);
	// The request mesh.import_mesh receives for these files and options.
	TESSARONBLENDER_API TSharedPtr<FJsonObject> BuildImportRequest(const TArray<FString>& Files, const TSharedPtr<FJsonObject>& Options, bool bAsSkeletal);
	TESSARONBLENDER_API bool ImportMeshes(const TArray<FString>& Files, const TSharedPtr<FJsonObject>& Options, bool bAsSkeletal,
		TSharedPtr<FJsonObject>& OutResult, FString& OutError);
	// Maps are role -> image file, in order. False only when none was imported; OutWarning names what was
	// not imported or could not be saved.
	TESSARONBLENDER_API bool ImportBakedTextures(const TArray<TPair<FString, FString>>& Maps, const FString& DestinationFolder,
		TArray<FString>& OutTexturePaths, FString& OutWarning);
	// A disk path from a client, made absolute (a relative one counts from the project folder) and accepted only
	// when it lies inside the project folder: the user's linked folders on the way are followed, a link, FIFO or
	// device at its own name is refused with the reason, its advice fitting Use (a file Blender reads or writes).
	// Outside the project the error is the same whether or not the file exists.
	TESSARONBLENDER_API bool ConfineToProject(const FString& Path, Tessaron::OutputPath::EClientUse Use, FString& OutFullPath, FString& OutError);
}
