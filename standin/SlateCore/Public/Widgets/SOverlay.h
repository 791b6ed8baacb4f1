// Stand-in for the engine's Widgets/SOverlay.h: children stacked in one area, later ones above earlier ones.
#pragma once

#include "CoreMinimal.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/SWidget.h"

class SOverlay : public SWidget
{
public:
	SLATE_BEGIN_ARGS(SOverlay) {}
	SLATE_END_ARGS()

	void Construct(const FArguments& InArgs) {}

	class FOverlaySlot
	{
	public:
		explicit FOverlaySlot(SOverlay& InOwner) : Owner(InOwner) {}
		FOverlaySlot& operator[](TSharedRef<SWidget> InWidget)
		{
			Owner.Children.Add(InWidget);
			return *this;
		}

	private:
		SOverlay& Owner;
	};

	FOverlaySlot AddSlot() { return FOverlaySlot(*this); }
	int32 GetNumWidgets() const { return Children.Num(); }

	TArray<TSharedRef<SWidget>> GetChildWidgetsForStandIn() const override { return Children; }

private:
	TArray<TSharedRef<SWidget>> Children;
};
