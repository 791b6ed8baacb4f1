// Stand-in for the engine's Layout/Visibility.h: whether a widget is drawn, takes space and is hit-tested.
#pragma once

#include "CoreTypes.h"

struct EVisibility
{
	static const EVisibility Visible;
	static const EVisibility Collapsed;
	static const EVisibility Hidden;
	static const EVisibility HitTestInvisible;
	static const EVisibility SelfHitTestInvisible;
	// Only as a filter: accepts every visibility.
	static const EVisibility All;

	EVisibility() : Value(EValue::Visible) {}

	bool operator==(const EVisibility& Other) const { return Value == Other.Value; }
	bool operator!=(const EVisibility& Other) const { return Value != Other.Value; }

	// Drawn (hit-testable or not); Hidden and Collapsed are not.
	bool IsVisible() const { return Value != EValue::Hidden && Value != EValue::Collapsed; }

	// Whether a widget of InVisibility passes the filter: All accepts everything, Visible every drawn widget,
	// any other filter only its own value.
	static bool DoesVisibilityPassFilter(const EVisibility InVisibility, const EVisibility InVisibilityFilter)
	{
		if (InVisibilityFilter.Value == EValue::All)
		{
			return true;
		}
		if (InVisibilityFilter.Value == EValue::Visible)
		{
			return InVisibility.IsVisible();
		}
		return InVisibility == InVisibilityFilter;
	}

private:
	enum class EValue : uint8
	{
		Visible,
		Collapsed,
		Hidden,
		HitTestInvisible,
		SelfHitTestInvisible,
		All,
	};

	explicit EVisibility(EValue InValue) : Value(InValue) {}

	EValue Value;
};

inline const EVisibility EVisibility::Visible(EVisibility::EValue::Visible);
inline const EVisibility EVisibility::Collapsed(EVisibility::EValue::Collapsed);
inline const EVisibility EVisibility::Hidden(EVisibility::EValue::Hidden);
inline const EVisibility EVisibility::HitTestInvisible(EVisibility::EValue::HitTestInvisible);
inline const EVisibility EVisibility::SelfHitTestInvisible(EVisibility::EValue::SelfHitTestInvisible);
inline const EVisibility EVisibility::All(EVisibility::EValue::All);
