// Stand-in for the engine's Widgets/SWindow.h: a top-level window, its place on the screen and the OS window
// behind it (none for a window that only exists in Slate).
#pragma once

#include "CoreMinimal.h"
#include "GenericPlatform/GenericWindow.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/SCompoundWidget.h"
#include "Widgets/SNullWidget.h"

// How the window's size is decided.
enum class ESizingRule : uint8
{
	FixedSize,
	Autosized,
	UserSized,
};

class SWindow : public SCompoundWidget
{
public:
	SLATE_BEGIN_ARGS(SWindow) : _SizingRule(ESizingRule::UserSized), _SupportsMaximize(true), _SupportsMinimize(true) {}
		SLATE_ARGUMENT(FText, Title)
		SLATE_ARGUMENT(FVector2D, ScreenPosition)
		SLATE_ARGUMENT(FVector2D, ClientSize)
		SLATE_ARGUMENT(ESizingRule, SizingRule)
		SLATE_ARGUMENT(bool, SupportsMaximize)
		SLATE_ARGUMENT(bool, SupportsMinimize)
	SLATE_END_ARGS()

	void Construct(const FArguments& InArgs)
	{
		Title = InArgs._Title;
		ScreenPosition = InArgs._ScreenPosition;
		ClientSize = InArgs._ClientSize;
		SizingRule = InArgs._SizingRule;
	}

	ESizingRule GetSizingRule() const { return SizingRule; }
	// Raises the window above the others (counted here, for tests).
	void BringToFront(bool bForce = false) { ++BringToFrontCount; }
	int32 GetBringToFrontCountForStandIn() const { return BringToFrontCount; }

	FVector2D GetPositionInScreen() const { return ScreenPosition; }
	FVector2D GetClientSizeInScreen() const { return ClientSize; }
	FText GetTitle() const { return Title; }
	TSharedPtr<FGenericWindow> GetNativeWindow() const { return NativeWindow; }
	void SetContent(TSharedRef<SWidget> InContent) { ChildSlotWidget = InContent; }
	TSharedRef<SWidget> GetContent() const { return ChildSlotWidget.IsValid() ? ChildSlotWidget.ToSharedRef() : SNullWidget::NullWidget; }

	// Stand-in only: the OS window a real editor would have made (null: a window without one).
	void SetNativeWindowForStandIn(const TSharedPtr<FGenericWindow>& InNativeWindow) { NativeWindow = InNativeWindow; }

private:
	FText Title;
	FVector2D ScreenPosition = FVector2D(0.0, 0.0);
	FVector2D ClientSize = FVector2D(0.0, 0.0);
	TSharedPtr<FGenericWindow> NativeWindow;
	ESizingRule SizingRule = ESizingRule::UserSized;
	int32 BringToFrontCount = 0;
};
