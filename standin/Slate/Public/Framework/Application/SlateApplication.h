// Stand-in for the engine's Framework/Application/SlateApplication.h: the UI application. It keeps the
// top-level windows, the users' keyboard focus and the modifier keys, and routes the key, character and
// pointer events it is given: every event is recorded (StandIn/SlateInput.h); a button pressed and released
// with the left mouse button under the pointer is clicked; characters reach the focused text box.
#pragma once

#include "CoreMinimal.h"
#include "GenericPlatform/GenericApplication.h"
#include "GenericPlatform/GenericWindow.h"
#include "Input/Events.h"

class SWidget;
class SWindow;
class SButton;

class FSlateApplication
{
public:
	// True unless a test said otherwise (StandIn::SetSlateApplicationInitialized).
	static bool IsInitialized();
	static FSlateApplication& Get();

	// Whether the application is in the foreground. A headless editor never is (StandIn::SetSlateApplicationActive).
	bool IsActive() const;
	FModifierKeysState GetModifierKeys() const;

	TSharedRef<SWindow> AddWindow(TSharedRef<SWindow> InSlateWindow, const bool bShowImmediately = true);
	void RequestDestroyWindow(TSharedRef<SWindow> WindowToDestroy);
	// The most recently added window that is still open; null when none is.
	TSharedPtr<SWindow> GetActiveTopLevelWindow() const;

	TSharedPtr<SWidget> GetUserFocusedWidget(uint32 UserIndex) const;
	bool SetUserFocus(uint32 UserIndex, const TSharedPtr<SWidget>& WidgetToFocus);
	void ClearUserFocus(uint32 UserIndex);

	bool ProcessKeyDownEvent(const FKeyEvent& InKeyEvent);
	bool ProcessKeyUpEvent(const FKeyEvent& InKeyEvent);
	bool ProcessKeyCharEvent(const FCharacterEvent& InCharacterEvent);
	bool ProcessMouseMoveEvent(const FPointerEvent& MouseEvent, bool bIsSynthetic = false);
	bool ProcessMouseButtonDownEvent(const TSharedPtr<FGenericWindow>& PlatformWindow, const FPointerEvent& InMouseEvent);
	bool ProcessMouseButtonUpEvent(const FPointerEvent& MouseEvent);
	bool ProcessMouseWheelOrGestureEvent(const FPointerEvent& InWheelEvent, const FPointerEvent* InGestureEvent);

	// Stand-in only: the deepest visible widget of the open windows (the latest window first) whose cached
	// geometry holds the screen point.
	TSharedPtr<SWidget> FindWidgetAtForStandIn(const FVector2D& ScreenPosition) const;
	// Stand-in only: the open top-level windows, oldest first.
	const TArray<TSharedRef<SWindow>>& GetWindowsForStandIn() const { return Windows; }

private:
	FSlateApplication() = default;

	TArray<TSharedRef<SWindow>> Windows;
	TWeakPtr<SWidget> PressedWidget;
};

namespace StandIn
{
	void SetSlateApplicationInitialized(bool bInitialized);
	// Off by default: the stand-in editor has no foreground window.
	void SetSlateApplicationActive(bool bActive);
	// The modifier keys the platform reports as held (none by default).
	void SetSlateModifierKeys(const FModifierKeysState& ModifierKeys);
	// Closes every window and forgets the focus and the pressed widget.
	void ResetSlateApplication();
	// The open top-level windows, oldest first.
	TArray<TSharedRef<SWindow>> GetOpenSlateWindows();
	// Depth-first search of a window's content for the button labelled Label; null when there is none.
	TSharedPtr<SButton> FindButtonInWindow(const TSharedRef<SWindow>& Window, const FString& Label);
}
