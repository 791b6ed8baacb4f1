// Stand-in for the engine's IDetailCustomization.h: a class's custom layout in the details panel.
#pragma once

#include "CoreMinimal.h"

class IDetailLayoutBuilder;

class IDetailCustomization : public TSharedFromThis<IDetailCustomization>
{
public:
	virtual ~IDetailCustomization() = default;

	virtual void CustomizeDetails(IDetailLayoutBuilder& DetailBuilder) = 0;
	virtual void CustomizeDetails(const TSharedPtr<IDetailLayoutBuilder>& DetailBuilder) { CustomizeDetails(*DetailBuilder); }
};
