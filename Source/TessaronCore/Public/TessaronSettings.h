#pragma once

#include "CoreMinimal.h"

// Placeholder until the settings class arrives with its tool presets; until then every namespace is exposed.
class UTessaronSettings
{
public:
	static UTessaronSettings* Get()
	{
		static UTessaronSettings Settings;
		return &Settings;
	}

	bool IsNamespaceExposed(const FString& Namespace) const
	{
		return true;
	}
};
