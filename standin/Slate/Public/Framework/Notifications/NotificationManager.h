// Stand-in for the engine's Framework/Notifications/NotificationManager.h: shows toast notifications (here: records them).
#pragma once

#include "CoreMinimal.h"
#include "Widgets/Notifications/SNotificationList.h"

class FSlateNotificationManager
{
public:
	static FSlateNotificationManager& Get();

	// Adds a notification; null when the UI cannot show one (no Slate application).
	TSharedPtr<SNotificationItem> AddNotification(const FNotificationInfo& Info);
};
