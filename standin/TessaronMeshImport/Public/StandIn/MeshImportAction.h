// Stand-in only: mesh.import_mesh, which a module of the plug-in outside this repository registers in a real
// editor. It imports .obj, .glb, .gltf and .fbx files as static meshes (skeletal meshes and their skeleton
// with import_as_skeletal) into a /Game folder and answers the object paths it made.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"

namespace StandIn::MeshImport
{
	// Registers mesh.import_mesh unless the namespace already has it; Unregister takes out only its own.
	void Register();
	void Unregister();
	// Every request the action received, in order, as JSON text (tests).
	TArray<FString> GetRequests();
	void ResetRequests();
}
