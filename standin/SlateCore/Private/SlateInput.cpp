#include "StandIn/SlateInput.h"

#include "HAL/CriticalSection.h"
#include "Misc/ScopeLock.h"
#include "Widgets/SWidget.h"

namespace StandInSlateInput
{
	struct FState
	{
		FCriticalSection Lock;
		TMap<int32, TWeakPtr<SWidget>> Focus;
		TArray<StandIn::FRecordedInputEvent> Events;
	};

	FState& State()
	{
		static FState* Instance = new FState();
		return *Instance;
	}

	bool IsBelow(const SWidget& Ancestor, const SWidget* Target)
	{
		for (const TSharedRef<SWidget>& Child : Ancestor.GetChildWidgetsForStandIn())
		{
			if (&Child.Get() == Target || IsBelow(Child.Get(), Target))
			{
				return true;
			}
		}
		return false;
	}
}

namespace StandIn
{
	TSharedPtr<SWidget> GetSlateUserFocus(int32 UserIndex)
	{
		StandInSlateInput::FState& State = StandInSlateInput::State();
		FScopeLock ScopeLock(&State.Lock);
		const TWeakPtr<SWidget>* Found = State.Focus.Find(UserIndex);
		return Found ? Found->Pin() : TSharedPtr<SWidget>();
	}

	void SetSlateUserFocus(int32 UserIndex, const TSharedPtr<SWidget>& Widget)
	{
		StandInSlateInput::FState& State = StandInSlateInput::State();
		FScopeLock ScopeLock(&State.Lock);
		State.Focus.Add(UserIndex, Widget);
	}

	void RecordInputEvent(const FRecordedInputEvent& Event)
	{
		StandInSlateInput::FState& State = StandInSlateInput::State();
		FScopeLock ScopeLock(&State.Lock);
		State.Events.Add(Event);
	}

	TArray<FRecordedInputEvent> GetRecordedInputEvents()
	{
		StandInSlateInput::FState& State = StandInSlateInput::State();
		FScopeLock ScopeLock(&State.Lock);
		return State.Events;
	}

	void ClearRecordedInputEvents()
	{
		StandInSlateInput::FState& State = StandInSlateInput::State();
		FScopeLock ScopeLock(&State.Lock);
		State.Events.Reset();
	}
}

bool SWidget::HasUserFocus(int32 UserIndex) const
{
	return StandIn::GetSlateUserFocus(UserIndex).Get() == this;
}

bool SWidget::HasUserFocusedDescendants(int32 UserIndex) const
{
	const TSharedPtr<SWidget> Focused = StandIn::GetSlateUserFocus(UserIndex);
	return Focused.IsValid() && Focused.Get() != this && StandInSlateInput::IsBelow(*this, Focused.Get());
}
