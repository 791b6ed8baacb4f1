// Stand-in for the engine's Widgets/SWidget.h: the base of widgets. Nothing is drawn; widgets keep what they were built with.
#pragma once

#include "CoreMinimal.h"
#include "Misc/Attribute.h"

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

private:
	FName WidgetType;
	TAttribute<FText> ToolTipText;
	TAttribute<bool> EnabledState;
};
