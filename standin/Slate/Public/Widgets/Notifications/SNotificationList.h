// Stand-in for the engine's Widgets/Notifications/SNotificationList.h: the description of a toast notification and the item it becomes.
#pragma once

#include "CoreMinimal.h"
#include "Misc/Attribute.h"
#include "Widgets/SWidget.h"

struct FSlateBrush;

class SNotificationItem : public SWidget
{
public:
	enum ECompletionState
	{
		CS_None,
		CS_Pending,
		CS_Success,
		CS_Fail,
	};

	virtual void SetText(const TAttribute<FText>& InText) = 0;
	virtual void SetSubText(const TAttribute<FText>& InSubText) = 0;
	virtual void SetCompletionState(ECompletionState State) = 0;
	virtual ECompletionState GetCompletionState() const = 0;
	virtual void SetExpireDuration(float Duration) = 0;
	virtual void SetFadeOutDuration(float Duration) = 0;
	virtual void ExpireAndFadeout() = 0;
	virtual void Fadeout() = 0;
	virtual void Pulse(const struct FLinearColor& GlowColor) {}
};

struct FNotificationButtonInfo
{
	FNotificationButtonInfo(const FText& InText, const FText& InToolTip, FSimpleDelegate InCallback,
		SNotificationItem::ECompletionState InVisibleInState = SNotificationItem::CS_Pending)
		: Text(InText)
		, ToolTip(InToolTip)
		, Callback(InCallback)
		, VisibleInState(InVisibleInState)
	{
	}

	FText Text;
	FText ToolTip;
	FSimpleDelegate Callback;
	// The completion state in which the button shows.
	SNotificationItem::ECompletionState VisibleInState;
};

struct FNotificationInfo
{
	FNotificationInfo(const FText& InText)
		: Text(InText)
	{
	}

	TAttribute<FText> Text;
	TAttribute<FText> SubText;
	TArray<FNotificationButtonInfo> ButtonDetails;
	const FSlateBrush* Image = nullptr;
	float FadeInDuration = 0.5f;
	float FadeOutDuration = 2.0f;
	float ExpireDuration = 1.0f;
	bool bUseThrobber = false;
	bool bUseSuccessFailIcons = true;
	bool bUseLargeFont = true;
	float WidthOverride = 0.0f;
	bool bFireAndForget = true;
	TAttribute<FText> HyperlinkText;
	FSimpleDelegate Hyperlink;
	bool bAllowThrottleWhenFrameRateIsLow = true;
};
