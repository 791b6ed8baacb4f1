// Stand-in for the engine's PropertyEditorDelegates.h: the factory delegate of detail customizations.
#pragma once

#include "CoreMinimal.h"
#include "IDetailCustomization.h"

DECLARE_DELEGATE_RetVal(TSharedRef<IDetailCustomization>, FOnGetDetailCustomizationInstance)
