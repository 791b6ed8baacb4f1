// Stand-in for the engine's Widgets/SWidget.h: the base of widgets. Nothing is drawn; widgets keep what they were built with.
#pragma once

#include "CoreMinimal.h"
#include "Layout/Geometry.h"
#include "Layout/Visibility.h"
#include "Misc/Attribute.h"

class FArrangedChildren;

class SWidget : public TSharedFromThis<SWidget>
{
public:
	SWidget() = default;
	virtual ~SWidget() = default;

	SWidget(const SWidget&) = delete;
	SWidget& operator=(const SWidget&) = delete;

	// The widget's class name ("SButton").
	FName GetType() const { return WidgetType; }
	FString GetTypeAsString() const { return WidgetType.ToString(); }

	bool IsEnabled() const { return EnabledState.Get(true); }
	void SetEnabled(const TAttribute<bool>& InEnabledState) { EnabledState = InEnabledState; }
	void SetToolTipText(const TAttribute<FText>& InToolTipText) { ToolTipText = InToolTipText; }

	EVisibility GetVisibility() const { return Visibility.Get(EVisibility::Visible); }
	void SetVisibility(TAttribute<EVisibility> InVisibility) { Visibility = MoveTemp(InVisibility); }

	// Layout pass: children first (collapsed ones are skipped), then this widget caches its desired size.
	void SlatePrepass(float InLayoutScaleMultiplier = 1.0f);
	// The size cached by the last SlatePrepass; zero before the first.
	FVector2D GetDesiredSize() const { return DesiredSize; }
	// The children this widget places inside AllottedGeometry, filtered by ArrangedChildren's visibility filter.
	void ArrangeChildren(const FGeometry& AllottedGeometry, FArrangedChildren& ArrangedChildren, bool bUpdateAttributes = false) const;

	// The geometry of the last layout; zero-sized until the widget has been laid out.
	const FGeometry& GetCachedGeometry() const { return CachedGeometry; }
	const FGeometry& GetTickSpaceGeometry() const { return CachedGeometry; }
	// Whether a widget below this one (not this one) holds the focus of that Slate user.
	bool HasUserFocusedDescendants(int32 UserIndex) const;
	bool HasUserFocus(int32 UserIndex) const;

	// Stand-in only: where the widget was laid out (the stand-in draws nothing, so tests and play sessions say).
	void SetCachedGeometryForStandIn(const FGeometry& InGeometry) { CachedGeometry = InGeometry; }
	// Stand-in only: the tooltip text the widget was given.
	FText GetToolTipTextForStandIn() const { return ToolTipText.Get(FText()); }
	// Stand-in only: the widgets this one holds.
	virtual TArray<TSharedRef<SWidget>> GetChildWidgetsForStandIn() const { return {}; }

	// Set by SNew from the base arguments every widget takes.
	void SWidgetConstruct(FName InType, const TAttribute<FText>& InToolTipText, const TAttribute<bool>& InEnabledState)
	{
		WidgetType = InType;
		ToolTipText = InToolTipText;
		EnabledState = InEnabledState;
	}

protected:
	// Zero unless a widget says otherwise.
	virtual FVector2D ComputeDesiredSize(float LayoutScaleMultiplier) const { return FVector2D(0.0, 0.0); }
	// Places nothing unless a widget says otherwise.
	virtual void OnArrangeChildren(const FGeometry& AllottedGeometry, FArrangedChildren& ArrangedChildren) const {}

private:
	TAttribute<EVisibility> Visibility;
	FGeometry CachedGeometry;
	FVector2D DesiredSize = FVector2D(0.0, 0.0);
	FName WidgetType;
	TAttribute<FText> ToolTipText;
	TAttribute<bool> EnabledState;
};
