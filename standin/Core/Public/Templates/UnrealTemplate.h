// Stand-in for the engine's Templates/UnrealTemplate.h: move/forward helpers, Swap, Exchange and small utilities.
#pragma once

#include "CoreTypes.h"
#include "Templates/UnrealTypeTraits.h"

#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <utility>

enum EInPlace
{
	InPlace
};

// Like std::move, but refuses rvalues and const objects, where a "move" would silently copy.
template <typename T>
FORCEINLINE constexpr std::remove_reference_t<T>&& MoveTemp(T&& Obj) noexcept
{
	using CastType = std::remove_reference_t<T>;
	static_assert(std::is_lvalue_reference_v<T>, "MoveTemp called on an rvalue");
	static_assert(!std::is_const_v<CastType>, "MoveTemp called on a const object");
	return static_cast<CastType&&>(Obj);
}

template <typename T>
FORCEINLINE constexpr std::remove_reference_t<T>&& MoveTempIfPossible(T&& Obj) noexcept
{
	return static_cast<std::remove_reference_t<T>&&>(Obj);
}

template <typename T>
FORCEINLINE constexpr T CopyTemp(T& Val)
{
	return const_cast<const T&>(Val);
}

template <typename T>
FORCEINLINE constexpr T CopyTemp(const T& Val)
{
	return Val;
}

template <typename T>
FORCEINLINE constexpr T&& CopyTemp(T&& Val)
{
	return static_cast<T&&>(Val);
}

template <typename T>
FORCEINLINE constexpr T&& Forward(std::remove_reference_t<T>& Obj) noexcept
{
	return static_cast<T&&>(Obj);
}

template <typename T>
FORCEINLINE constexpr T&& Forward(std::remove_reference_t<T>&& Obj) noexcept
{
	return static_cast<T&&>(Obj);
}

template <typename T>
FORCEINLINE constexpr void Swap(T& A, T& B)
{
	T Temp = static_cast<T&&>(A);
	A = static_cast<T&&>(B);
	B = static_cast<T&&>(Temp);
}

template <typename T>
FORCEINLINE void Exchange(T& A, T& B)
{
	Swap(A, B);
}

template <typename T, typename U = T>
FORCEINLINE constexpr T ExchangeValue(T& Target, U&& NewValue)
{
	T Old = static_cast<T&&>(Target);
	Target = static_cast<U&&>(NewValue);
	return Old;
}

template <typename T>
FORCEINLINE constexpr const T& AsConst(T& Ref)
{
	return Ref;
}

template <typename T>
void AsConst(const T&& Ref) = delete;

template <typename T>
FORCEINLINE constexpr T ImplicitConv(std::type_identity_t<T> Obj)
{
	return Obj;
}

template <typename T>
std::add_rvalue_reference_t<T> DeclVal() noexcept;

// Free GetData/GetNum for anything contiguous: containers and C arrays.
template <typename T, size_t N>
constexpr T* GetData(T (&Container)[N])
{
	return Container;
}

template <typename T, size_t N>
constexpr int32 GetNum(T (&Container)[N])
{
	return static_cast<int32>(N);
}

template <typename T>
constexpr const T* GetData(std::initializer_list<T> List)
{
	return List.begin();
}

template <typename T>
constexpr int32 GetNum(std::initializer_list<T> List)
{
	return static_cast<int32>(List.size());
}

template <typename ContainerType>
constexpr auto GetData(ContainerType&& Container) -> decltype(Container.GetData())
{
	return Container.GetData();
}

template <typename ContainerType>
constexpr auto GetNum(ContainerType&& Container) -> decltype(static_cast<int32>(Container.Num()))
{
	return static_cast<int32>(Container.Num());
}

template <typename T> struct TIsContiguousContainer<std::initializer_list<T>> { static constexpr bool Value = true; };

// Sets a variable for the lifetime of the guard and restores the old value afterwards.
template <typename RefType, typename AssignedType = RefType>
struct TGuardValue
{
	[[nodiscard]] TGuardValue(RefType& ReferenceValue, const AssignedType& NewValue)
		: RefValue(ReferenceValue)
		, OldValue(ReferenceValue)
	{
		RefValue = NewValue;
	}
	~TGuardValue()
	{
		RefValue = OldValue;
	}
	TGuardValue(const TGuardValue&) = delete;
	TGuardValue& operator=(const TGuardValue&) = delete;

	const AssignedType& operator*() const
	{
		return OldValue;
	}

private:
	RefType& RefValue;
	AssignedType OldValue;
};

class FNoncopyable
{
protected:
	FNoncopyable() = default;
	~FNoncopyable() = default;

private:
	FNoncopyable(const FNoncopyable&) = delete;
	FNoncopyable& operator=(const FNoncopyable&) = delete;
};

class TNonCopyable : public FNoncopyable
{
};

#define UE_NONCOPYABLE(TypeName) \
	TypeName(TypeName&&) = delete; \
	TypeName(const TypeName&) = delete; \
	TypeName& operator=(const TypeName&) = delete; \
	TypeName& operator=(TypeName&&) = delete;

#define ARRAY_COUNT(Array) UE_ARRAY_COUNT(Array)
#define STRUCT_OFFSET(Struct, Member) offsetof(Struct, Member)
