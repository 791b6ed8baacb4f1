// Stand-in for the engine's Math/Range.h and Math/RangeBound.h: ranges whose bounds are inclusive,
// exclusive or open.
#pragma once

#include "CoreTypes.h"

namespace ERangeBoundTypes
{
	enum Type
	{
		Exclusive,
		Inclusive,
		Open
	};
}

template <typename ElementType>
class TRangeBound
{
public:
	TRangeBound() : Type(ERangeBoundTypes::Open), Value() {}
	TRangeBound(const ElementType& InValue) : Type(ERangeBoundTypes::Inclusive), Value(InValue) {}

	static TRangeBound Exclusive(const ElementType& InValue)
	{
		TRangeBound Bound(InValue);
		Bound.Type = ERangeBoundTypes::Exclusive;
		return Bound;
	}
	static TRangeBound Inclusive(const ElementType& InValue) { return TRangeBound(InValue); }
	static TRangeBound Open() { return TRangeBound(); }

	const ElementType& GetValue() const { return Value; }
	void SetValue(const ElementType& InValue) { Value = InValue; }
	bool IsClosed() const { return Type != ERangeBoundTypes::Open; }
	bool IsExclusive() const { return Type == ERangeBoundTypes::Exclusive; }
	bool IsInclusive() const { return Type == ERangeBoundTypes::Inclusive; }
	bool IsOpen() const { return Type == ERangeBoundTypes::Open; }

	friend bool operator==(const TRangeBound& A, const TRangeBound& B)
	{
		return A.Type == B.Type && (A.IsOpen() || A.Value == B.Value);
	}

private:
	ERangeBoundTypes::Type Type;
	ElementType Value;
};

template <typename ElementType>
class TRange
{
public:
	using BoundsType = TRangeBound<ElementType>;

	TRange() = default;
	// A single value: [A, A].
	explicit TRange(const ElementType& A) : LowerBound(BoundsType::Inclusive(A)), UpperBound(BoundsType::Inclusive(A)) {}
	// [A, B).
	TRange(const ElementType& A, const ElementType& B) : LowerBound(BoundsType::Inclusive(A)), UpperBound(BoundsType::Exclusive(B)) {}
	TRange(const BoundsType& InLowerBound, const BoundsType& InUpperBound) : LowerBound(InLowerBound), UpperBound(InUpperBound) {}

	static TRange All() { return TRange(BoundsType::Open(), BoundsType::Open()); }
	static TRange Empty() { return TRange(BoundsType::Exclusive(ElementType()), BoundsType::Exclusive(ElementType())); }

	BoundsType GetLowerBound() const { return LowerBound; }
	BoundsType GetUpperBound() const { return UpperBound; }
	const ElementType& GetLowerBoundValue() const { return LowerBound.GetValue(); }
	const ElementType& GetUpperBoundValue() const { return UpperBound.GetValue(); }
	bool HasLowerBound() const { return LowerBound.IsClosed(); }
	bool HasUpperBound() const { return UpperBound.IsClosed(); }
	void SetLowerBound(const BoundsType& Bound) { LowerBound = Bound; }
	void SetUpperBound(const BoundsType& Bound) { UpperBound = Bound; }
	void SetLowerBoundValue(const ElementType& InValue) { LowerBound.SetValue(InValue); }
	void SetUpperBoundValue(const ElementType& InValue) { UpperBound.SetValue(InValue); }

	bool Contains(const ElementType& Element) const
	{
		const bool bAboveLower = LowerBound.IsOpen() || LowerBound.GetValue() < Element || (LowerBound.IsInclusive() && LowerBound.GetValue() == Element);
		const bool bBelowUpper = UpperBound.IsOpen() || Element < UpperBound.GetValue() || (UpperBound.IsInclusive() && UpperBound.GetValue() == Element);
		return bAboveLower && bBelowUpper;
	}

	friend bool operator==(const TRange& A, const TRange& B) { return A.LowerBound == B.LowerBound && A.UpperBound == B.UpperBound; }

private:
	BoundsType LowerBound;
	BoundsType UpperBound;
};
