#include "Framework/Application/SlateApplication.h"

#include "StandIn/SlateInput.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Input/SEditableTextBox.h"
#include "Widgets/SWindow.h"

#include <atomic>

namespace StandInSlateApplication
{
	std::atomic<bool> GInitialized{true};
	std::atomic<bool> GActive{false};
	FModifierKeysState GModifierKeys;

	TArray<FString> ModifierNames(const FModifierKeysState& State)
	{
		TArray<FString> Names;
		const TPair<bool, const TCHAR*> Flags[] = {
			{State.IsLeftControlDown(), TEXT("LeftControl")}, {State.IsRightControlDown(), TEXT("RightControl")},
			{State.IsLeftShiftDown(), TEXT("LeftShift")}, {State.IsRightShiftDown(), TEXT("RightShift")},
			{State.IsLeftAltDown(), TEXT("LeftAlt")}, {State.IsRightAltDown(), TEXT("RightAlt")},
			{State.IsLeftCommandDown(), TEXT("LeftCommand")}, {State.IsRightCommandDown(), TEXT("RightCommand")},
			{State.AreCapsLocked(), TEXT("CapsLock")}};
		for (const TPair<bool, const TCHAR*>& Flag : Flags)
		{
			if (Flag.Key)
			{
				Names.Add(Flag.Value);
			}
		}
		return Names;
	}

	StandIn::FRecordedInputEvent MakeRecord(const TCHAR* Kind, const FInputEvent& Event)
	{
		StandIn::FRecordedInputEvent Record;
		Record.Route = TEXT("slate");
		Record.Kind = Kind;
		Record.Modifiers = ModifierNames(Event.GetModifierKeys());
		return Record;
	}

	StandIn::FRecordedInputEvent MakePointerRecord(const TCHAR* Kind, const FPointerEvent& Event)
	{
		StandIn::FRecordedInputEvent Record = MakeRecord(Kind, Event);
		Record.Key = Event.GetEffectingButton().ToString();
		if (Record.Key == TEXT("None"))
		{
			Record.Key.Reset();
		}
		Record.Position = FVector2D(Event.GetScreenSpacePosition());
		Record.LastPosition = FVector2D(Event.GetLastScreenSpacePosition());
		Record.WheelDelta = Event.GetWheelDelta();
		for (const FKey& Button : Event.GetPressedButtons())
		{
			Record.PressedButtons.Add(Button.ToString());
		}
		return Record;
	}

	bool Contains(const FGeometry& Geometry, const FVector2D& Point)
	{
		const FVector2D Size = Geometry.GetAbsoluteSize();
		const FVector2D Origin = Geometry.GetAbsolutePosition();
		return Size.X > 0 && Size.Y > 0 && Point.X >= Origin.X && Point.Y >= Origin.Y && Point.X < Origin.X + Size.X && Point.Y < Origin.Y + Size.Y;
	}

	bool IsHitTestable(const SWidget& Widget)
	{
		return Widget.GetVisibility() == EVisibility::Visible;
	}

	bool ChildrenHitTestable(const SWidget& Widget)
	{
		return Widget.GetVisibility() == EVisibility::Visible || Widget.GetVisibility() == EVisibility::SelfHitTestInvisible;
	}

	// The widgets from Widget down to the deepest hit-testable one whose geometry holds the point (later
	// children are above earlier ones); empty when nothing is hit.
	bool FindHitPath(const TSharedRef<SWidget>& Widget, const FVector2D& Point, TArray<TSharedRef<SWidget>>& OutPath)
	{
		if (ChildrenHitTestable(*Widget))
		{
			TArray<TSharedRef<SWidget>> Children = Widget->GetChildWidgetsForStandIn();
			for (int32 Index = Children.Num() - 1; Index >= 0; --Index)
			{
				if (FindHitPath(Children[Index], Point, OutPath))
				{
					OutPath.Insert(Widget, 0);
					return true;
				}
			}
		}
		if (IsHitTestable(*Widget) && Contains(Widget->GetCachedGeometry(), Point))
		{
			OutPath.Insert(Widget, 0);
			return true;
		}
		return false;
	}

	TArray<TSharedRef<SWidget>> HitPathInWindows(const TArray<TSharedRef<SWindow>>& Windows, const FVector2D& Point)
	{
		TArray<TSharedRef<SWidget>> Path;
		for (int32 Index = Windows.Num() - 1; Index >= 0 && Path.IsEmpty(); --Index)
		{
			FindHitPath(Windows[Index], Point, Path);
		}
		return Path;
	}

	// The button a press at this point lands on: the hit widget or the nearest button that holds it.
	TSharedPtr<SButton> FindButton(const TArray<TSharedRef<SWidget>>& Path)
	{
		for (int32 Index = Path.Num() - 1; Index >= 0; --Index)
		{
			if (Path[Index]->GetType() == FName(TEXT("SButton")))
			{
				return StaticCastSharedRef<SButton>(Path[Index]);
			}
		}
		return nullptr;
	}
}

bool FSlateApplication::IsInitialized()
{
	return StandInSlateApplication::GInitialized.load();
}

FSlateApplication& FSlateApplication::Get()
{
	static FSlateApplication* Application = new FSlateApplication();
	return *Application;
}

bool FSlateApplication::IsActive() const
{
	return StandInSlateApplication::GActive.load();
}

FModifierKeysState FSlateApplication::GetModifierKeys() const
{
	return StandInSlateApplication::GModifierKeys;
}

TSharedRef<SWindow> FSlateApplication::AddWindow(TSharedRef<SWindow> InSlateWindow, const bool bShowImmediately)
{
	Windows.Remove(InSlateWindow);
	Windows.Add(InSlateWindow);
	return InSlateWindow;
}

void FSlateApplication::RequestDestroyWindow(TSharedRef<SWindow> WindowToDestroy)
{
	Windows.Remove(WindowToDestroy);
}

TSharedPtr<SWindow> FSlateApplication::GetActiveTopLevelWindow() const
{
	return Windows.Num() > 0 ? TSharedPtr<SWindow>(Windows.Last()) : nullptr;
}

TSharedPtr<SWidget> FSlateApplication::GetUserFocusedWidget(uint32 UserIndex) const
{
	return StandIn::GetSlateUserFocus(static_cast<int32>(UserIndex));
}

bool FSlateApplication::SetUserFocus(uint32 UserIndex, const TSharedPtr<SWidget>& WidgetToFocus)
{
	StandIn::SetSlateUserFocus(static_cast<int32>(UserIndex), WidgetToFocus);
	return true;
}

void FSlateApplication::ClearUserFocus(uint32 UserIndex)
{
	StandIn::SetSlateUserFocus(static_cast<int32>(UserIndex), nullptr);
}

bool FSlateApplication::ProcessKeyDownEvent(const FKeyEvent& InKeyEvent)
{
	StandIn::FRecordedInputEvent Record = StandInSlateApplication::MakeRecord(TEXT("key_down"), InKeyEvent);
	Record.Key = InKeyEvent.GetKey().ToString();
	StandIn::RecordInputEvent(Record);
	return GetUserFocusedWidget(InKeyEvent.GetUserIndex()).IsValid();
}

bool FSlateApplication::ProcessKeyUpEvent(const FKeyEvent& InKeyEvent)
{
	StandIn::FRecordedInputEvent Record = StandInSlateApplication::MakeRecord(TEXT("key_up"), InKeyEvent);
	Record.Key = InKeyEvent.GetKey().ToString();
	StandIn::RecordInputEvent(Record);
	return GetUserFocusedWidget(InKeyEvent.GetUserIndex()).IsValid();
}

bool FSlateApplication::ProcessKeyCharEvent(const FCharacterEvent& InCharacterEvent)
{
	StandIn::FRecordedInputEvent Record = StandInSlateApplication::MakeRecord(TEXT("char"), InCharacterEvent);
	Record.Character.AppendChar(InCharacterEvent.GetCharacter());
	StandIn::RecordInputEvent(Record);
	const TSharedPtr<SWidget> Focused = GetUserFocusedWidget(InCharacterEvent.GetUserIndex());
	if (Focused.IsValid() && Focused->GetType() == FName(TEXT("SEditableTextBox")))
	{
		StaticCastSharedPtr<SEditableTextBox>(Focused)->ReceiveCharacterForStandIn(InCharacterEvent.GetCharacter());
		return true;
	}
	return false;
}

bool FSlateApplication::ProcessMouseMoveEvent(const FPointerEvent& MouseEvent, bool bIsSynthetic)
{
	StandIn::RecordInputEvent(StandInSlateApplication::MakePointerRecord(TEXT("mouse_move"), MouseEvent));
	return true;
}

bool FSlateApplication::ProcessMouseButtonDownEvent(const TSharedPtr<FGenericWindow>& PlatformWindow, const FPointerEvent& InMouseEvent)
{
	StandIn::FRecordedInputEvent Record = StandInSlateApplication::MakePointerRecord(TEXT("mouse_down"), InMouseEvent);
	Record.bHadNativeWindow = PlatformWindow.IsValid();
	StandIn::RecordInputEvent(Record);

	const TArray<TSharedRef<SWidget>> Path = StandInSlateApplication::HitPathInWindows(Windows, FVector2D(InMouseEvent.GetScreenSpacePosition()));
	PressedWidget = StandInSlateApplication::FindButton(Path);
	if (!Path.IsEmpty() && Path.Last()->GetType() == FName(TEXT("SEditableTextBox")))
	{
		SetUserFocus(InMouseEvent.GetUserIndex(), Path.Last());
	}
	return !Path.IsEmpty();
}

bool FSlateApplication::ProcessMouseButtonUpEvent(const FPointerEvent& MouseEvent)
{
	StandIn::RecordInputEvent(StandInSlateApplication::MakePointerRecord(TEXT("mouse_up"), MouseEvent));

	const TSharedPtr<SWidget> Pressed = PressedWidget.Pin();
	const SWidget* PressedRaw = Pressed.Get();
	PressedWidget.Reset();
	if (!Pressed.IsValid() || MouseEvent.GetEffectingButton() != EKeys::LeftMouseButton)
	{
		return false;
	}
	const TSharedPtr<SButton> Released = StandInSlateApplication::FindButton(
		StandInSlateApplication::HitPathInWindows(Windows, FVector2D(MouseEvent.GetScreenSpacePosition())));
	return Released.Get() == PressedRaw && Released->SimulateClick().IsEventHandled();
}

bool FSlateApplication::ProcessMouseWheelOrGestureEvent(const FPointerEvent& InWheelEvent, const FPointerEvent* InGestureEvent)
{
	StandIn::RecordInputEvent(StandInSlateApplication::MakePointerRecord(TEXT("wheel"), InWheelEvent));
	return true;
}

TSharedPtr<SWidget> FSlateApplication::FindWidgetAtForStandIn(const FVector2D& ScreenPosition) const
{
	const TArray<TSharedRef<SWidget>> Path = StandInSlateApplication::HitPathInWindows(Windows, ScreenPosition);
	return Path.IsEmpty() ? nullptr : TSharedPtr<SWidget>(Path.Last());
}

namespace StandIn
{
	void SetSlateApplicationInitialized(bool bInitialized)
	{
		StandInSlateApplication::GInitialized.store(bInitialized);
	}

	void SetSlateApplicationActive(bool bActive)
	{
		StandInSlateApplication::GActive.store(bActive);
	}

	void SetSlateModifierKeys(const FModifierKeysState& ModifierKeys)
	{
		StandInSlateApplication::GModifierKeys = ModifierKeys;
	}

	void ResetSlateApplication()
	{
		FSlateApplication& Application = FSlateApplication::Get();
		while (TSharedPtr<SWindow> Window = Application.GetActiveTopLevelWindow())
		{
			Application.RequestDestroyWindow(Window.ToSharedRef());
		}
		for (int32 UserIndex = 0; UserIndex < 8; ++UserIndex)
		{
			Application.ClearUserFocus(UserIndex);
		}
	}
}

TArray<TSharedRef<SWindow>> StandIn::GetOpenSlateWindows()
{
	return FSlateApplication::Get().GetWindowsForStandIn();
}

namespace SlateApplicationButtonSearch
{
	TSharedPtr<SButton> FindIn(const TSharedRef<SWidget>& Widget, const FString& Label)
	{
		if (Widget->GetType() == FName(TEXT("SButton")))
		{
			TSharedRef<SButton> Button = StaticCastSharedRef<SButton>(Widget);
			if (Button->GetTextForStandIn().ToString() == Label)
			{
				return Button;
			}
		}
		for (const TSharedRef<SWidget>& Child : Widget->GetChildWidgetsForStandIn())
		{
			if (TSharedPtr<SButton> Found = FindIn(Child, Label))
			{
				return Found;
			}
		}
		return nullptr;
	}
}

TSharedPtr<SButton> StandIn::FindButtonInWindow(const TSharedRef<SWindow>& Window, const FString& Label)
{
	return SlateApplicationButtonSearch::FindIn(Window->GetContent(), Label);
}
