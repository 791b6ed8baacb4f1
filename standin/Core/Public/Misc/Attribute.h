// Stand-in for the engine's Misc/Attribute.h: TAttribute, a value given directly or read from a getter each time.
#pragma once

#include "CoreTypes.h"
#include "Templates/Function.h"
#include "Templates/UnrealTemplate.h"

template <typename ObjectType>
class TAttribute
{
public:
	TAttribute() = default;
	TAttribute(const ObjectType& InValue)
		: Value(InValue)
		, bIsSet(true)
	{
	}
	template <typename OtherType>
		requires(std::is_constructible_v<ObjectType, const OtherType&> && !std::is_same_v<std::decay_t<OtherType>, TAttribute>)
	TAttribute(const OtherType& InValue)
		: Value(InValue)
		, bIsSet(true)
	{
	}

	static TAttribute Create(TFunction<ObjectType()> InGetter)
	{
		TAttribute Attribute;
		Attribute.Getter = MoveTemp(InGetter);
		Attribute.bIsSet = true;
		return Attribute;
	}
	template <typename F>
	static TAttribute CreateLambda(F&& Functor)
	{
		return Create(TFunction<ObjectType()>(Forward<F>(Functor)));
	}

	bool IsSet() const { return bIsSet; }
	bool IsBound() const { return (bool)Getter; }
	const ObjectType& Get() const
	{
		if (Getter)
		{
			Value = Getter();
		}
		return Value;
	}
	const ObjectType& Get(const ObjectType& DefaultValue) const { return bIsSet ? Get() : DefaultValue; }
	void Set(const ObjectType& InValue)
	{
		Getter = nullptr;
		Value = InValue;
		bIsSet = true;
	}

private:
	mutable ObjectType Value{};
	TFunction<ObjectType()> Getter;
	bool bIsSet = false;
};
