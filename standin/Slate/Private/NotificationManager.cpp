#include "Framework/Notifications/NotificationManager.h"

#include "Framework/Application/SlateApplication.h"
#include "StandIn/Clock.h"
#include "StandIn/Notifications.h"

#include <mutex>

namespace
{
	class SRecordedNotificationItem : public SNotificationItem
	{
	public:
		void SetText(const TAttribute<FText>& InText) override { Text = InText; }
		void SetSubText(const TAttribute<FText>& InSubText) override { SubText = InSubText; }
		void SetCompletionState(ECompletionState State) override { CompletionState = State; }
		ECompletionState GetCompletionState() const override { return CompletionState; }
		void SetExpireDuration(float Duration) override { ExpireDuration = Duration; }
		void SetFadeOutDuration(float Duration) override { FadeOutDuration = Duration; }
		void ExpireAndFadeout() override { bExpired = true; }
		void Fadeout() override { bExpired = true; }

		TAttribute<FText> Text;
		TAttribute<FText> SubText;
		ECompletionState CompletionState = CS_None;
		float ExpireDuration = 0.0f;
		float FadeOutDuration = 0.0f;
		bool bFireAndForget = true;
		double ShownAt = 0.0;
		bool bExpired = false;

		// A fire-and-forget item goes by itself once its expire duration has passed on the clock.
		bool HasExpired() const
		{
			return bExpired || (bFireAndForget && StandIn::ClockSeconds() - ShownAt >= ExpireDuration);
		}
	};

	struct FState
	{
		std::mutex Mutex;
		TArray<StandIn::FRecordedNotification> Notifications;
	};

	FState& State()
	{
		static FState* Instance = new FState();
		return *Instance;
	}
}

FSlateNotificationManager& FSlateNotificationManager::Get()
{
	static FSlateNotificationManager Instance;
	return Instance;
}

TSharedPtr<SNotificationItem> FSlateNotificationManager::AddNotification(const FNotificationInfo& Info)
{
	if (!FSlateApplication::IsInitialized())
	{
		return nullptr;
	}
	TSharedRef<SRecordedNotificationItem> Item = MakeShared<SRecordedNotificationItem>();
	Item->Text = Info.Text;
	Item->SubText = Info.SubText;
	Item->ExpireDuration = Info.ExpireDuration;
	Item->FadeOutDuration = Info.FadeOutDuration;
	Item->bFireAndForget = Info.bFireAndForget;
	Item->ShownAt = StandIn::ClockSeconds();
	FState& S = State();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	S.Notifications.Add(StandIn::FRecordedNotification{Info, Item});
	return Item;
}

namespace StandIn
{
	TArray<const FNotificationButtonInfo*> FRecordedNotification::GetVisibleButtons() const
	{
		TArray<const FNotificationButtonInfo*> Visible;
		for (const FNotificationButtonInfo& Button : Info.ButtonDetails)
		{
			if (Button.VisibleInState == Item->GetCompletionState())
			{
				Visible.Add(&Button);
			}
		}
		return Visible;
	}

	bool FRecordedNotification::ClickButton(const FString& Label) const
	{
		for (const FNotificationButtonInfo* Button : GetVisibleButtons())
		{
			if (Button->Text.ToString() == Label)
			{
				Button->Callback.ExecuteIfBound();
				return true;
			}
		}
		return false;
	}

	float FRecordedNotification::GetFadeOutDuration() const
	{
		return static_cast<const SRecordedNotificationItem&>(*Item).FadeOutDuration;
	}

	bool FRecordedNotification::IsExpired() const
	{
		return static_cast<const SRecordedNotificationItem&>(*Item).HasExpired();
	}

	TArray<FRecordedNotification> GetNotifications()
	{
		FState& S = State();
		std::lock_guard<std::mutex> Lock(S.Mutex);
		return S.Notifications;
	}

	void ResetNotifications()
	{
		FState& S = State();
		std::lock_guard<std::mutex> Lock(S.Mutex);
		S.Notifications.Reset();
	}
}
