// Stand-in for the engine's Templates/Tuple.h: TTuple, TPair (Key/Value), MakeTuple, Tie and Get<N>.
#pragma once

#include "CoreTypes.h"
#include "Templates/TypeHash.h"
#include "Templates/UnrealTemplate.h"

#include <cstddef>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

template <typename... Types>
struct TTuple;

namespace StandIn::Private
{
	template <typename TupleType, typename FuncType, typename... ArgTypes, size_t... Indices>
	decltype(auto) TupleApplyAfter(TupleType&& Tuple, std::index_sequence<Indices...>, FuncType&& Func, ArgTypes&&... Args)
	{
		return std::invoke(static_cast<FuncType&&>(Func), static_cast<ArgTypes&&>(Args)..., static_cast<TupleType&&>(Tuple).template Get<Indices>()...);
	}

	template <typename TupleType, typename FuncType, typename... ArgTypes, size_t... Indices>
	decltype(auto) TupleApplyBefore(TupleType&& Tuple, std::index_sequence<Indices...>, FuncType&& Func, ArgTypes&&... Args)
	{
		return std::invoke(static_cast<FuncType&&>(Func), static_cast<TupleType&&>(Tuple).template Get<Indices>()..., static_cast<ArgTypes&&>(Args)...);
	}

	// Shared members of every tuple arity; Derived supplies Get<I>().
	template <typename Derived, typename... Types>
	struct TTupleCommon
	{
		static constexpr size_t NumElements = sizeof...(Types);

		// Calls Func(Args..., Elements...).
		template <typename FuncType, typename... ArgTypes>
		decltype(auto) ApplyAfter(FuncType&& Func, ArgTypes&&... Args) &
		{
			return TupleApplyAfter(static_cast<Derived&>(*this), std::index_sequence_for<Types...>(), static_cast<FuncType&&>(Func), static_cast<ArgTypes&&>(Args)...);
		}
		template <typename FuncType, typename... ArgTypes>
		decltype(auto) ApplyAfter(FuncType&& Func, ArgTypes&&... Args) const&
		{
			return TupleApplyAfter(static_cast<const Derived&>(*this), std::index_sequence_for<Types...>(), static_cast<FuncType&&>(Func), static_cast<ArgTypes&&>(Args)...);
		}
		template <typename FuncType, typename... ArgTypes>
		decltype(auto) ApplyAfter(FuncType&& Func, ArgTypes&&... Args) &&
		{
			return TupleApplyAfter(static_cast<Derived&&>(*this), std::index_sequence_for<Types...>(), static_cast<FuncType&&>(Func), static_cast<ArgTypes&&>(Args)...);
		}

		// Calls Func(Elements..., Args...).
		template <typename FuncType, typename... ArgTypes>
		decltype(auto) ApplyBefore(FuncType&& Func, ArgTypes&&... Args) &
		{
			return TupleApplyBefore(static_cast<Derived&>(*this), std::index_sequence_for<Types...>(), static_cast<FuncType&&>(Func), static_cast<ArgTypes&&>(Args)...);
		}
		template <typename FuncType, typename... ArgTypes>
		decltype(auto) ApplyBefore(FuncType&& Func, ArgTypes&&... Args) const&
		{
			return TupleApplyBefore(static_cast<const Derived&>(*this), std::index_sequence_for<Types...>(), static_cast<FuncType&&>(Func), static_cast<ArgTypes&&>(Args)...);
		}
		template <typename FuncType, typename... ArgTypes>
		decltype(auto) ApplyBefore(FuncType&& Func, ArgTypes&&... Args) &&
		{
			return TupleApplyBefore(static_cast<Derived&&>(*this), std::index_sequence_for<Types...>(), static_cast<FuncType&&>(Func), static_cast<ArgTypes&&>(Args)...);
		}

		// Structured bindings look for a member get<I>.
		template <size_t Index> decltype(auto) get() & { return static_cast<Derived&>(*this).template Get<Index>(); }
		template <size_t Index> decltype(auto) get() const& { return static_cast<const Derived&>(*this).template Get<Index>(); }
		template <size_t Index> decltype(auto) get() && { return static_cast<Derived&&>(*this).template Get<Index>(); }
	};

	template <typename T>
	struct TIsTTuple : std::false_type
	{
	};
	template <typename... Types>
	struct TIsTTuple<TTuple<Types...>> : std::true_type
	{
	};
}

template <typename... Types>
struct TTuple : StandIn::Private::TTupleCommon<TTuple<Types...>, Types...>
{
	TTuple() = default;
	TTuple(const TTuple&) = default;
	TTuple(TTuple&&) = default;
	TTuple& operator=(const TTuple&) = default;
	TTuple& operator=(TTuple&&) = default;

	template <typename... ArgTypes>
		requires(sizeof...(ArgTypes) == sizeof...(Types) && sizeof...(Types) > 0 && (std::is_constructible_v<Types, ArgTypes&&> && ...)
			&& !(sizeof...(ArgTypes) == 1 && (StandIn::Private::TIsTTuple<std::remove_cvref_t<ArgTypes>>::value || ...)))
	explicit(!(std::is_convertible_v<ArgTypes&&, Types> && ...)) TTuple(ArgTypes&&... Args)
		: Storage(static_cast<ArgTypes&&>(Args)...)
	{
	}

	template <typename... OtherTypes>
		requires(sizeof...(OtherTypes) == sizeof...(Types) && (std::is_constructible_v<Types, const OtherTypes&> && ...) && !std::is_same_v<TTuple<OtherTypes...>, TTuple>)
	TTuple(const TTuple<OtherTypes...>& Other)
		: TTuple(Other, std::index_sequence_for<Types...>())
	{
	}

	template <typename... OtherTypes>
		requires(sizeof...(OtherTypes) == sizeof...(Types) && !std::is_same_v<TTuple<OtherTypes...>, TTuple>)
	TTuple& operator=(const TTuple<OtherTypes...>& Other)
	{
		[&]<size_t... Indices>(std::index_sequence<Indices...>) { ((std::get<Indices>(Storage) = Other.template Get<Indices>()), ...); }(std::index_sequence_for<Types...>());
		return *this;
	}

	template <size_t Index> decltype(auto) Get() & { return std::get<Index>(Storage); }
	template <size_t Index> decltype(auto) Get() const& { return std::get<Index>(Storage); }
	template <size_t Index> decltype(auto) Get() && { return std::get<Index>(static_cast<std::tuple<Types...>&&>(Storage)); }

	template <typename T> decltype(auto) Get() & { return std::get<T>(Storage); }
	template <typename T> decltype(auto) Get() const& { return std::get<T>(Storage); }

	friend bool operator==(const TTuple& A, const TTuple& B) { return A.Storage == B.Storage; }
	friend bool operator!=(const TTuple& A, const TTuple& B) { return !(A.Storage == B.Storage); }
	friend bool operator<(const TTuple& A, const TTuple& B) { return A.Storage < B.Storage; }

private:
	template <typename... OtherTypes, size_t... Indices>
	TTuple(const TTuple<OtherTypes...>& Other, std::index_sequence<Indices...>)
		: Storage(Other.template Get<Indices>()...)
	{
	}

	std::tuple<Types...> Storage{};
};

// Two-element tuples are the map pairs: their elements are the named members Key and Value.
template <typename KeyType, typename ValueType>
struct TTuple<KeyType, ValueType> : StandIn::Private::TTupleCommon<TTuple<KeyType, ValueType>, KeyType, ValueType>
{
	KeyType Key{};
	ValueType Value{};

	// Only where both halves can be default-built: libc++ asks this of a pair whose value has no default.
	TTuple() requires(std::is_default_constructible_v<KeyType> && std::is_default_constructible_v<ValueType>) = default;
	TTuple(const TTuple&) = default;
	TTuple(TTuple&&) = default;
	TTuple& operator=(const TTuple&) = default;
	TTuple& operator=(TTuple&&) = default;

	template <typename KeyArgType, typename ValueArgType>
		requires(std::is_constructible_v<KeyType, KeyArgType&&> && std::is_constructible_v<ValueType, ValueArgType&&>)
	explicit(!(std::is_convertible_v<KeyArgType&&, KeyType> && std::is_convertible_v<ValueArgType&&, ValueType>))
	TTuple(KeyArgType&& InKey, ValueArgType&& InValue)
		: Key(static_cast<KeyArgType&&>(InKey))
		, Value(static_cast<ValueArgType&&>(InValue))
	{
	}

	template <typename OtherKeyType, typename OtherValueType>
		requires(std::is_constructible_v<KeyType, const OtherKeyType&> && std::is_constructible_v<ValueType, const OtherValueType&>
			&& !std::is_same_v<TTuple<OtherKeyType, OtherValueType>, TTuple>)
	TTuple(const TTuple<OtherKeyType, OtherValueType>& Other)
		: Key(Other.Key)
		, Value(Other.Value)
	{
	}

	template <typename OtherKeyType, typename OtherValueType>
		requires(std::is_constructible_v<KeyType, OtherKeyType&&> && std::is_constructible_v<ValueType, OtherValueType&&>
			&& !std::is_same_v<TTuple<OtherKeyType, OtherValueType>, TTuple>)
	TTuple(TTuple<OtherKeyType, OtherValueType>&& Other)
		: Key(static_cast<OtherKeyType&&>(Other.Key))
		, Value(static_cast<OtherValueType&&>(Other.Value))
	{
	}

	template <typename OtherKeyType, typename OtherValueType>
		requires(!std::is_same_v<TTuple<OtherKeyType, OtherValueType>, TTuple>)
	TTuple& operator=(const TTuple<OtherKeyType, OtherValueType>& Other)
	{
		Key = Other.Key;
		Value = Other.Value;
		return *this;
	}

	template <size_t Index>
	decltype(auto) Get() &
	{
		static_assert(Index < 2, "TPair index out of range");
		if constexpr (Index == 0) { return static_cast<KeyType&>(Key); }
		else { return static_cast<ValueType&>(Value); }
	}
	template <size_t Index>
	decltype(auto) Get() const&
	{
		static_assert(Index < 2, "TPair index out of range");
		if constexpr (Index == 0) { return static_cast<const KeyType&>(Key); }
		else { return static_cast<const ValueType&>(Value); }
	}
	template <size_t Index>
	decltype(auto) Get() &&
	{
		static_assert(Index < 2, "TPair index out of range");
		if constexpr (Index == 0) { return static_cast<KeyType&&>(Key); }
		else { return static_cast<ValueType&&>(Value); }
	}

	friend bool operator==(const TTuple& A, const TTuple& B) { return A.Key == B.Key && A.Value == B.Value; }
	friend bool operator!=(const TTuple& A, const TTuple& B) { return !(A == B); }
	friend bool operator<(const TTuple& A, const TTuple& B)
	{
		if (A.Key < B.Key) { return true; }
		if (B.Key < A.Key) { return false; }
		return A.Value < B.Value;
	}
};

template <typename KeyType, typename ValueType>
using TPair = TTuple<KeyType, ValueType>;

template <typename... ArgTypes>
TTuple(ArgTypes...) -> TTuple<ArgTypes...>;

template <typename... ArgTypes>
[[nodiscard]] TTuple<std::decay_t<ArgTypes>...> MakeTuple(ArgTypes&&... Args)
{
	return TTuple<std::decay_t<ArgTypes>...>(static_cast<ArgTypes&&>(Args)...);
}

template <typename... ArgTypes>
[[nodiscard]] TTuple<ArgTypes&...> Tie(ArgTypes&... Args)
{
	return TTuple<ArgTypes&...>(Args...);
}

template <size_t Index, typename... Types>
decltype(auto) Get(TTuple<Types...>& Tuple)
{
	return Tuple.template Get<Index>();
}

template <size_t Index, typename... Types>
decltype(auto) Get(const TTuple<Types...>& Tuple)
{
	return Tuple.template Get<Index>();
}

template <size_t Index, typename... Types>
decltype(auto) Get(TTuple<Types...>&& Tuple)
{
	return static_cast<TTuple<Types...>&&>(Tuple).template Get<Index>();
}

template <typename TupleType>
struct TTupleArity;

template <typename... Types>
struct TTupleArity<TTuple<Types...>>
{
	static constexpr uint32 Value = sizeof...(Types);
};

template <typename... Types>
struct TTupleArity<const TTuple<Types...>> : TTupleArity<TTuple<Types...>>
{
};

template <size_t Index, typename TupleType>
struct TTupleElement;

template <size_t Index, typename... Types>
struct TTupleElement<Index, TTuple<Types...>>
{
	using Type = std::tuple_element_t<Index, std::tuple<Types...>>;
};

template <typename T>
struct TIsTuple
{
	static constexpr bool Value = StandIn::Private::TIsTTuple<std::remove_cv_t<T>>::value;
};

// Calls Func on each element in order.
template <typename FuncType, typename... Types>
void VisitTupleElements(FuncType&& Func, TTuple<Types...>& Tuple)
{
	[&]<size_t... Indices>(std::index_sequence<Indices...>) { (Func(Tuple.template Get<Indices>()), ...); }(std::index_sequence_for<Types...>());
}

template <typename FuncType, typename... Types>
void VisitTupleElements(FuncType&& Func, const TTuple<Types...>& Tuple)
{
	[&]<size_t... Indices>(std::index_sequence<Indices...>) { (Func(Tuple.template Get<Indices>()), ...); }(std::index_sequence_for<Types...>());
}

template <typename... Types>
[[nodiscard]] uint32 GetTypeHash(const TTuple<Types...>& Tuple)
{
	uint32 Hash = 0;
	VisitTupleElements([&Hash](const auto& Element) { Hash = HashCombineFast(Hash, GetTypeHash(Element)); }, Tuple);
	(void)Hash;
	return Hash;
}

template <typename... Types>
struct std::tuple_size<TTuple<Types...>> : std::integral_constant<size_t, sizeof...(Types)>
{
};

template <size_t Index, typename... Types>
struct std::tuple_element<Index, TTuple<Types...>>
{
	using type = std::tuple_element_t<Index, std::tuple<Types...>>;
};
