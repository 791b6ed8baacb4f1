#include "Update/TessaronUpdateNotify.h"

#include "Framework/Notifications/NotificationManager.h"
#include "Widgets/Notifications/SNotificationList.h"

namespace TessaronUpdateNotify
{
	void ShowUpdateToast(const FText& Text, float Seconds)
	{
		FNotificationInfo Info(Text);
		Info.ExpireDuration = Seconds;
		Info.bUseLargeFont = false;
		Info.bUseThrobber = false;
		Info.bUseSuccessFailIcons = false;
		FSlateNotificationManager::Get().AddNotification(Info);
	}

	void ShowUpdateButtonNotification(const FText& Title, const FText& SubText, TArray<FButton> Buttons)
	{
		FNotificationInfo Info(Title);
		Info.SubText = SubText;
		Info.bFireAndForget = false;
		Info.WidthOverride = 460.0f;
		Info.bUseLargeFont = false;
		Info.bUseThrobber = false;
		Info.bUseSuccessFailIcons = false;
		// The item exists only once the manager made it; the buttons reach it through this holder.
		TSharedRef<TWeakPtr<SNotificationItem>> ItemHolder = MakeShared<TWeakPtr<SNotificationItem>>();
		for (FButton& Button : Buttons)
		{
			TFunction<void()> Action = MoveTemp(Button.Action);
			Info.ButtonDetails.Add(FNotificationButtonInfo(Button.Label, FText::GetEmpty(),
				FSimpleDelegate::CreateLambda([ItemHolder, Action]()
				{
					if (TSharedPtr<SNotificationItem> Item = ItemHolder->Pin())
					{
						Item->SetFadeOutDuration(0.3f);
						Item->Fadeout();
					}
					if (Action)
					{
						Action();
					}
				}),
				SNotificationItem::CS_None));
		}
		TSharedPtr<SNotificationItem> Item = FSlateNotificationManager::Get().AddNotification(Info);
		*ItemHolder = Item;
		if (Item.IsValid())
		{
			Item->SetCompletionState(SNotificationItem::CS_None);
		}
	}
}
