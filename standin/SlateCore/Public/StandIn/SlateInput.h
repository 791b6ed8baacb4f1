// Stand-in only: the Slate users' keyboard focus and the log of input events that reached Slate or a game
// viewport, in the order they arrived, so tests and the stand-in editor can show what a player would have done.
#pragma once

#include "CoreMinimal.h"

class SWidget;

namespace StandIn
{
	// The widget that holds the keyboard focus of a Slate user; null when none does.
	TSharedPtr<SWidget> GetSlateUserFocus(int32 UserIndex);
	void SetSlateUserFocus(int32 UserIndex, const TSharedPtr<SWidget>& Widget);

	struct FRecordedInputEvent
	{
		// "slate" (through the Slate application) or "game" (a game viewport client's InputKey).
		FString Route;
		// Slate: "key_down", "key_up", "char", "mouse_move", "mouse_down", "mouse_up", "wheel".
		// Game: "pressed", "released", "double_click", "repeat", "axis".
		FString Kind;
		// The key or button name; empty for moves and characters.
		FString Key;
		// The held modifier flags, named after their keys ("LeftControl", "LeftShift", ...), in that order.
		TArray<FString> Modifiers;
		FString Character;
		FVector2D Position = FVector2D(0.0, 0.0);
		FVector2D LastPosition = FVector2D(0.0, 0.0);
		TArray<FString> PressedButtons;
		float WheelDelta = 0.0f;
		// Mouse-button-down only: whether a native window came with the event.
		bool bHadNativeWindow = false;
	};

	void RecordInputEvent(const FRecordedInputEvent& Event);
	TArray<FRecordedInputEvent> GetRecordedInputEvents();
	void ClearRecordedInputEvents();
}
