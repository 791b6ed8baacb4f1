// Stand-in for the engine's PluginReferenceDescriptor.h: one "Plugins" entry of a .uproject file.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"

// The kinds of build target (the engine declares this in Core).
enum class EBuildTargetType : uint8
{
	Unknown,
	Game,
	Server,
	Client,
	Editor,
	Program,
};

const TCHAR* LexToString(EBuildTargetType Type);
// False for an unknown name; matching ignores letter case.
bool LexTryParseString(EBuildTargetType& OutType, const TCHAR* Text);

struct FPluginReferenceDescriptor
{
	FString Name;
	bool bEnabled = false;
	bool bOptional = false;
	FString Description;
	FString MarketplaceURL;
	TArray<FString> PlatformAllowList;
	TArray<FString> PlatformDenyList;
	// Targets the plug-in is enabled for; empty means every target.
	TArray<EBuildTargetType> TargetAllowList;
	TArray<EBuildTargetType> TargetDenyList;
	// The object this entry was read from; its other members survive a save.
	TSharedPtr<FJsonObject> CachedJson;

	FPluginReferenceDescriptor(const FString& InName = FString(), bool bInEnabled = false)
		: Name(InName), bEnabled(bInEnabled)
	{
	}

	// Reads an entry; false (with a reason) when "Name" is missing.
	bool Read(const FJsonObject& Object, FText* OutFailReason = nullptr);
	// Writes the known members over a copy of CachedJson.
	TSharedRef<FJsonObject> ToJson() const;

	bool IsEnabledForTarget(EBuildTargetType TargetType) const;
};
