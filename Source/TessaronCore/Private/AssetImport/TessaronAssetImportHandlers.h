#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronActionTypes.h"

// The handlers of the nineteen `import` actions, registered by FTessaronAssetImportActions::Register.
namespace TessaronAssetImport::Handlers
{
	using FHandlerFunction = FTessaronActionResult (*)(const TSharedPtr<FJsonObject>&);

	// Catalogue searches; the job ends with the hits as JSON.
	FTessaronActionResult HandleSearchSketchfab(const TSharedPtr<FJsonObject>& Params);
	FTessaronActionResult HandleSearchPolyHaven(const TSharedPtr<FJsonObject>& Params);
	FTessaronActionResult HandleSearchAmbientCg(const TSharedPtr<FJsonObject>& Params);
	FTessaronActionResult HandleSearchQuaternius(const TSharedPtr<FJsonObject>& Params);
	FTessaronActionResult HandleSearchFab(const TSharedPtr<FJsonObject>& Params);
	FTessaronActionResult HandleSearchVRoid(const TSharedPtr<FJsonObject>& Params);
	FTessaronActionResult HandleListVRoidModels(const TSharedPtr<FJsonObject>& Params);

	// Downloads by id; the job ends with the imported assets (or the resolved size for Fab).
	FTessaronActionResult HandleSketchfabDownload(const TSharedPtr<FJsonObject>& Params);
	FTessaronActionResult HandlePolyHavenDownload(const TSharedPtr<FJsonObject>& Params);
	FTessaronActionResult HandleAmbientCgDownload(const TSharedPtr<FJsonObject>& Params);
	FTessaronActionResult HandleQuaterniusDownload(const TSharedPtr<FJsonObject>& Params);
	FTessaronActionResult HandleFabDownload(const TSharedPtr<FJsonObject>& Params);

	// Local files, archives and plain URLs.
	FTessaronActionResult HandlePackZip(const TSharedPtr<FJsonObject>& Params);
	FTessaronActionResult HandleFromFolder(const TSharedPtr<FJsonObject>& Params);
	FTessaronActionResult HandleFromZip(const TSharedPtr<FJsonObject>& Params);
	FTessaronActionResult HandleFromUrl(const TSharedPtr<FJsonObject>& Params);

	// The Epic sign-in behind the Fab library.
	FTessaronActionResult HandleFabLogin(const TSharedPtr<FJsonObject>& Params);
	FTessaronActionResult HandleFabAuthStatus(const TSharedPtr<FJsonObject>& Params);
	FTessaronActionResult HandleFabLogout(const TSharedPtr<FJsonObject>& Params);
}
