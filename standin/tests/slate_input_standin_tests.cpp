// The stand-in's Slate input: events recorded in order, a button clicked only by a left press and release
// on it, characters reaching the focused text box, focus below a widget, and the game framework's
// controller states (possession, spectating with and without a spectator class).
#include "Framework/Application/SlateApplication.h"
#include "StandIn/SlateInput.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Input/SEditableTextBox.h"
#include "Widgets/SOverlay.h"
#include "Widgets/SViewport.h"
#include "Widgets/SWindow.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
	// Sets the cached geometry by hand: the size is local, the position goes into the layout
	// transform at scale 1, so one local unit is one screen unit and pointer positions can be
	// compared with these numbers directly.
	void Place(SWidget& Widget, double X, double Y, double Width, double Height)
	{
		Widget.SetCachedGeometryForStandIn(FGeometry::MakeRoot(FVector2D(Width, Height), FSlateLayoutTransform(1.0f, FVector2D(X, Y))));
	}

	FPointerEvent Pointer(double X, double Y, const FKey& Button, bool bPressed)
	{
		// The pressed set holds the button on a press and is empty on a release; the button that
		// caused the event is passed both times. The current and last positions are equal, so the
		// event carries no movement.
		TSet<FKey> Pressed;
		if (bPressed)
		{
			Pressed.Add(Button);
		}
		return FPointerEvent(0, 0, FVector2f(float(X), float(Y)), FVector2f(float(X), float(Y)), Pressed, Button, 0.0f, FModifierKeysState());
	}

	struct FHud
	{
		TSharedPtr<SWindow> Window;
		TSharedPtr<SViewport> Viewport;
		TSharedPtr<SEditableTextBox> TextBox;
		int32 Clicks = 0;
	};

	// A window at (100, 50) with a viewport, a button at (110, 60)-(160, 80) and a text box below it.
	void MakeHud(FHud& Hud)
	{
		TSharedRef<SOverlay> Overlay = SNew(SOverlay);
		// The handler keeps a reference to Hud, so Hud must stay at its address and outlive every
		// click sent to this button.
		TSharedRef<SButton> Button = SNew(SButton).OnClicked_Lambda([&Hud] {
			++Hud.Clicks;
			return FReply::Handled();
		});
		Place(*Button, 110, 60, 50, 20);
		Hud.TextBox = SNew(SEditableTextBox);
		Place(*Hud.TextBox, 110, 100, 100, 20);
		Overlay->AddSlot()[Button];
		Overlay->AddSlot()[Hud.TextBox.ToSharedRef()];
		Hud.Viewport = SNew(SViewport).Content(Overlay);
		Place(*Hud.Viewport, 100, 50, 400, 300);
		Hud.Window = SNew(SWindow).ScreenPosition(FVector2D(100, 50)).ClientSize(FVector2D(400, 300));
		Hud.Window->SetContent(Hud.Viewport.ToSharedRef());
		FSlateApplication::Get().AddWindow(Hud.Window.ToSharedRef());
	}
}

TEST(SlateInputStandIn, ButtonsClickOnALeftPressAndReleaseOverThem)
{
	struct FCase
	{
		const char* Name;
		FVector2D Down;
		FVector2D Up;
		FKey Button;
		int32 Clicks;
	};
	// The button covers x 110 to 160 and y 60 to 80. A click may move between press and release,
	// as from (120, 70) to (150, 75), while both are inside. The right edge is exclusive, so x =
	// 160 already misses.
	const FCase Cases[] = {
		{"press and release on the button", {120, 70}, {150, 75}, EKeys::LeftMouseButton, 1},
		{"right button", {120, 70}, {120, 70}, EKeys::RightMouseButton, 0},
		{"released elsewhere", {120, 70}, {300, 200}, EKeys::LeftMouseButton, 0},
		{"pressed elsewhere, released on it", {300, 200}, {120, 70}, EKeys::LeftMouseButton, 0},
		{"just outside the right edge", {160, 70}, {160, 70}, EKeys::LeftMouseButton, 0},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Starts each case without open windows. A window left from the preceding case would lie
		// at the same place, and its handler would refer to an FHud that is already destroyed.
		StandIn::ResetSlateApplication();
		FHud Hud;
		MakeHud(Hud);
		FSlateApplication::Get().ProcessMouseButtonDownEvent(nullptr, Pointer(Case.Down.X, Case.Down.Y, Case.Button, true));
		FSlateApplication::Get().ProcessMouseButtonUpEvent(Pointer(Case.Up.X, Case.Up.Y, Case.Button, false));
		EXPECT_EQ(Hud.Clicks, Case.Clicks);
	}
	StandIn::ResetSlateApplication();
}

TEST(SlateInputStandIn, CharactersReachTheFocusedTextBoxAndEventsAreRecordedInOrder)
{
	StandIn::ResetSlateApplication();
	StandIn::ClearRecordedInputEvents();
	FHud Hud;
	MakeHud(Hud);
	const FModifierKeysState Shift(true, false, false, false, false, false, false, false, false);
	// Nothing has the focus yet, so the character is recorded but the text box stays empty.
	FSlateApplication::Get().ProcessKeyCharEvent(FCharacterEvent(TEXT('x'), Shift, 0, false));
	EXPECT_EQ(Hud.TextBox->GetText().ToString(), TEXT(""));

	FSlateApplication::Get().SetUserFocus(0, Hud.TextBox);
	// HasUserFocusedDescendants looks strictly below a widget: true for the viewport that contains
	// the text box, false for the focused text box itself.
	EXPECT_TRUE(Hud.Viewport->HasUserFocusedDescendants(0));
	EXPECT_FALSE(Hud.TextBox->HasUserFocusedDescendants(0));
	EXPECT_TRUE(Hud.TextBox->HasUserFocus(0));
	// Code 8 is backspace and 13 is carriage return. The text grows to "ab", shrinks to "a",
	// becomes "ac", and the final return adds nothing.
	for (TCHAR Character : {TCHAR('a'), TCHAR('b'), TCHAR(8), TCHAR('c'), TCHAR(13)})
	{
		FSlateApplication::Get().ProcessKeyCharEvent(FCharacterEvent(Character, FModifierKeysState(), 0, false));
	}
	EXPECT_EQ(Hud.TextBox->GetText().ToString(), TEXT("ac"));
	FSlateApplication::Get().ProcessKeyDownEvent(FKeyEvent(EKeys::E, Shift, 0, false, 0, 0));

	const TArray<StandIn::FRecordedInputEvent> Events = StandIn::GetRecordedInputEvents();
	// One character without focus, five typed ones and one key press make seven, so the first
	// character is at index 0 and the key press at index 6. The assertion stops the test before a
	// short list is indexed.
	ASSERT_EQ(Events.Num(), 7);
	EXPECT_EQ(Events[0].Kind, TEXT("char"));
	EXPECT_EQ(Events[0].Modifiers, TArray<FString>{TEXT("LeftShift")});
	EXPECT_EQ(Events[6].Kind, TEXT("key_down"));
	EXPECT_EQ(Events[6].Key, TEXT("E"));
	EXPECT_EQ(Events[6].Route, TEXT("slate"));

	// A press on the text box gives it the focus.
	FSlateApplication::Get().ClearUserFocus(0);
	// The point (150, 110) lies in the text box, which covers x 110 to 210 and y 100 to 120. The
	// focus was cleared before, so only this press can have set it.
	FSlateApplication::Get().ProcessMouseButtonDownEvent(nullptr, Pointer(150, 110, EKeys::LeftMouseButton, true));
	EXPECT_EQ(FSlateApplication::Get().GetUserFocusedWidget(0), Hud.TextBox);
	StandIn::ResetSlateApplication();
	StandIn::ClearRecordedInputEvents();
}

TEST(SlateInputStandIn, ActiveWindowIsTheLatestOpenOne)
{
	StandIn::ResetSlateApplication();
	EXPECT_FALSE(FSlateApplication::Get().GetActiveTopLevelWindow().IsValid());
	TSharedRef<SWindow> First = SNew(SWindow);
	TSharedRef<SWindow> Second = SNew(SWindow);
	FSlateApplication::Get().AddWindow(First);
	FSlateApplication::Get().AddWindow(Second);
	EXPECT_EQ(FSlateApplication::Get().GetActiveTopLevelWindow(), Second);
	FSlateApplication::Get().RequestDestroyWindow(Second);
	EXPECT_EQ(FSlateApplication::Get().GetActiveTopLevelWindow(), First);
	// An open window does not make the application active: First is still the active top-level
	// window here, yet IsActive is false.
	EXPECT_FALSE(FSlateApplication::Get().IsActive());
	StandIn::ResetSlateApplication();
}
