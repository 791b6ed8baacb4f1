#pragma once

#include "CoreMinimal.h"
#include "IDetailCustomization.h"

// The Project Settings page of UTessaronSettings: the engine's default layout, plus a "Check for Updates"
// button in the Auto-Update category. The page edits the class default object, and the default details
// view drops call-in-editor buttons for archetypes, hence a customization.
class FTessaronSettingsCustomization : public IDetailCustomization
{
public:
	static TSharedRef<IDetailCustomization> MakeInstance();

	virtual void CustomizeDetails(IDetailLayoutBuilder& DetailBuilder) override;
	virtual void CustomizeDetails(const TSharedPtr<IDetailLayoutBuilder>& DetailBuilder) override;
};
