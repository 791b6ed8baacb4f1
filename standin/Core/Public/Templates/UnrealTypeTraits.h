// Stand-in for the engine's Templates/UnrealTypeTraits.h: the type traits our code and the containers use.
#pragma once

#include "CoreTypes.h"

#include <type_traits>

template <typename T> struct TIsArithmetic { static constexpr bool Value = std::is_arithmetic_v<T>; };
template <typename T> struct TIsIntegral { static constexpr bool Value = std::is_integral_v<T>; };
template <typename T> struct TIsFloatingPoint { static constexpr bool Value = std::is_floating_point_v<T>; };
template <typename T> struct TIsPointer { static constexpr bool Value = std::is_pointer_v<T>; };
template <typename T> struct TIsEnum { static constexpr bool Value = std::is_enum_v<T>; };
template <typename T> struct TIsEnumClass { static constexpr bool Value = std::is_enum_v<T> && !std::is_convertible_v<T, int>; };
template <typename T> struct TIsPODType { static constexpr bool Value = std::is_trivial_v<T> && std::is_standard_layout_v<T>; };
template <typename T> struct TIsFundamentalType { static constexpr bool Value = std::is_fundamental_v<T>; };
template <typename T> struct TIsFunction { static constexpr bool Value = std::is_function_v<T>; };
template <typename T> struct TIsConst { static constexpr bool Value = std::is_const_v<T>; };
template <typename T> struct TIsVoidType { static constexpr bool Value = std::is_void_v<T>; };
template <typename T> struct TIsReferenceType { static constexpr bool Value = std::is_reference_v<T>; };
template <typename T> struct TIsLValueReferenceType { static constexpr bool Value = std::is_lvalue_reference_v<T>; };
template <typename T> struct TIsRValueReferenceType { static constexpr bool Value = std::is_rvalue_reference_v<T>; };
template <typename T> struct TIsTriviallyDestructible { static constexpr bool Value = std::is_trivially_destructible_v<T>; };
template <typename T> struct TIsTriviallyCopyConstructible { static constexpr bool Value = std::is_trivially_copy_constructible_v<T>; };
template <typename T> struct TIsTriviallyCopyAssignable { static constexpr bool Value = std::is_trivially_copy_assignable_v<T>; };
template <typename T> struct TIsTrivial { static constexpr bool Value = std::is_trivial_v<T>; };
template <typename T> struct TIsZeroConstructType { static constexpr bool Value = std::is_enum_v<T> || std::is_arithmetic_v<T> || std::is_pointer_v<T>; };
template <typename A, typename B> struct TIsSame { static constexpr bool Value = std::is_same_v<A, B>; };
template <typename A, typename B> struct TAreTypesEqual { static constexpr bool Value = std::is_same_v<A, B>; };
template <typename Derived, typename Base> struct TIsDerivedFrom { static constexpr bool Value = std::is_base_of_v<Base, Derived>; };
template <typename From, typename To> struct TIsConvertible { static constexpr bool Value = std::is_convertible_v<From, To>; };
template <typename T, typename... Args> struct TIsConstructible { static constexpr bool Value = std::is_constructible_v<T, Args...>; };

template <typename T> struct TRemoveReference { using Type = std::remove_reference_t<T>; };
template <typename T> struct TRemoveCV { using Type = std::remove_cv_t<T>; };
template <typename T> struct TRemoveConst { using Type = std::remove_const_t<T>; };
template <typename T> struct TRemovePointer { using Type = std::remove_pointer_t<T>; };
template <typename T> struct TDecay { using Type = std::decay_t<T>; };
template <bool bPredicate, typename T = void> struct TEnableIf { };
template <typename T> struct TEnableIf<true, T> { using Type = T; };
template <bool bPredicate, typename TrueType, typename FalseType> struct TChooseClass { using Result = std::conditional_t<bPredicate, TrueType, FalseType>; };

template <typename... Types> struct TAnd { static constexpr bool Value = (Types::Value && ...); };
template <typename... Types> struct TOr { static constexpr bool Value = (Types::Value || ...); };
template <typename Type> struct TNot { static constexpr bool Value = !Type::Value; };

// How a value is best passed to a function: small trivially copyable values by value.
template <typename T>
struct TCallTraits
{
	using ValueType = T;
	using ParamType = std::conditional_t<std::is_arithmetic_v<T> || std::is_pointer_v<T> || std::is_enum_v<T>, const T, const T&>;
	using ConstPointerType = const T*;
	using Reference = T&;
	using ConstReference = const T&;
};

// Marks containers whose elements lie contiguously in memory (TArray, TArrayView, C arrays, std::initializer_list).
template <typename T> struct TIsContiguousContainer { static constexpr bool Value = false; };
template <typename T> struct TIsContiguousContainer<const T> : TIsContiguousContainer<T> { };
template <typename T> struct TIsContiguousContainer<volatile T> : TIsContiguousContainer<T> { };
template <typename T> struct TIsContiguousContainer<T&> : TIsContiguousContainer<T> { };
template <typename T> struct TIsContiguousContainer<T&&> : TIsContiguousContainer<T> { };
template <typename T, size_t N> struct TIsContiguousContainer<T[N]> { static constexpr bool Value = true; };

template <typename T> struct TIsTArray { static constexpr bool Value = false; };
