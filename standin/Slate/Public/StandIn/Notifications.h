// Stand-in only: the notifications that FSlateNotificationManager was asked to show, for tests.
#pragma once

#include "CoreMinimal.h"
#include "Widgets/Notifications/SNotificationList.h"

namespace StandIn
{
	struct FRecordedNotification
	{
		FNotificationInfo Info;
		TSharedRef<SNotificationItem> Item;

		FString GetText() const { return Info.Text.Get(FText::GetEmpty()).ToString(); }
		// The buttons shown in the item's current completion state.
		TArray<const FNotificationButtonInfo*> GetVisibleButtons() const;
		// Clicks a visible button by its label; false when no such button shows now.
		bool ClickButton(const FString& Label) const;
		// Expired or faded out by the code that showed it, or, for a fire-and-forget one, its expire
		// duration has passed on the stand-in clock.
		bool IsExpired() const;
		// The fade-out the item was given last (the info's, unless its code set another).
		float GetFadeOutDuration() const;
	};

	TArray<FRecordedNotification> GetNotifications();
	void ResetNotifications();
}
