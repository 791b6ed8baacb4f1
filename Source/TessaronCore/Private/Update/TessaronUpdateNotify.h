#pragma once

#include "CoreMinimal.h"

// The two kinds of editor notification that the update subsystem shows.
namespace TessaronUpdateNotify
{
	struct FButton
	{
		FText Label;
		// May be unbound: the button then only dismisses the notification.
		TFunction<void()> Action;
	};

	// A plain toast in the normal font that expires after Seconds.
	void ShowUpdateToast(const FText& Text, float Seconds);
	// A notification with a title, sub-text and buttons that stays until a button is pressed; pressing one
	// first dismisses it, then runs its action.
	void ShowUpdateButtonNotification(const FText& Title, const FText& SubText, TArray<FButton> Buttons);
}
