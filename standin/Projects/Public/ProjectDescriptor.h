// Stand-in for the engine's ProjectDescriptor.h: the contents of a .uproject file.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "PluginReferenceDescriptor.h"

struct FProjectDescriptor
{
	int32 FileVersion = 3;
	FString EngineAssociation;
	FString Category;
	FString Description;
	TArray<FPluginReferenceDescriptor> Plugins;
	// The object the descriptor was read from: members the stand-in does not model (Modules, TargetPlatforms
	// and others) are written back unchanged.
	TSharedPtr<FJsonObject> CachedJson;

	// False, with a reason, when the file cannot be read or is not a project descriptor.
	bool Load(const FString& FileName, FText& OutFailReason);
	// Writes the descriptor (tab-indented JSON, as the editor does) through a temporary file.
	bool Save(const FString& FileName, FText& OutFailReason) const;

	bool Read(const FString& Text, FText& OutFailReason);
	FString ToJsonText() const;
};
