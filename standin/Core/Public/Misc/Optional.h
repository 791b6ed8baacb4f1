// Stand-in for the engine's Misc/Optional.h: TOptional and NullOpt.
#pragma once

#include "CoreTypes.h"
#include "Misc/AssertionMacros.h"
#include "Templates/TypeHash.h"
#include "Templates/UnrealTemplate.h"

#include <optional>
#include <type_traits>

struct FNullOpt
{
	explicit constexpr FNullOpt(int) {}
};

inline constexpr FNullOpt NullOpt{0};

template <typename OptionalType>
class TOptional
{
public:
	using ElementType = OptionalType;

	constexpr TOptional() = default;
	constexpr TOptional(FNullOpt) {}

	constexpr TOptional(const OptionalType& InValue)
		: Storage(InValue)
	{
	}

	constexpr TOptional(OptionalType&& InValue)
		: Storage(static_cast<OptionalType&&>(InValue))
	{
	}

	template <typename... ArgTypes>
	explicit constexpr TOptional(EInPlace, ArgTypes&&... Args)
		: Storage(std::in_place, static_cast<ArgTypes&&>(Args)...)
	{
	}

	TOptional(const TOptional&) = default;
	TOptional(TOptional&&) = default;
	TOptional& operator=(const TOptional&) = default;
	TOptional& operator=(TOptional&&) = default;

	TOptional& operator=(const OptionalType& InValue)
	{
		Storage = InValue;
		return *this;
	}

	TOptional& operator=(OptionalType&& InValue)
	{
		Storage = static_cast<OptionalType&&>(InValue);
		return *this;
	}

	TOptional& operator=(FNullOpt)
	{
		Storage.reset();
		return *this;
	}

	template <typename... ArgTypes>
	OptionalType& Emplace(ArgTypes&&... Args)
	{
		return Storage.emplace(static_cast<ArgTypes&&>(Args)...);
	}

	void Reset() { Storage.reset(); }

	[[nodiscard]] constexpr bool IsSet() const { return Storage.has_value(); }
	constexpr explicit operator bool() const { return Storage.has_value(); }

	[[nodiscard]] OptionalType& GetValue()
	{
		checkf(IsSet(), TEXT("It is an error to call GetValue() on an unset TOptional. Please either check IsSet() or use Get(DefaultValue) instead."));
		return *Storage;
	}

	[[nodiscard]] const OptionalType& GetValue() const
	{
		checkf(IsSet(), TEXT("It is an error to call GetValue() on an unset TOptional. Please either check IsSet() or use Get(DefaultValue) instead."));
		return *Storage;
	}

	OptionalType* operator->() { return &GetValue(); }
	const OptionalType* operator->() const { return &GetValue(); }
	OptionalType& operator*() { return GetValue(); }
	const OptionalType& operator*() const { return GetValue(); }

	[[nodiscard]] const OptionalType& Get(const OptionalType& DefaultValue) const
	{
		return IsSet() ? *Storage : DefaultValue;
	}

	[[nodiscard]] OptionalType* GetPtrOrNull() { return IsSet() ? &*Storage : nullptr; }
	[[nodiscard]] const OptionalType* GetPtrOrNull() const { return IsSet() ? &*Storage : nullptr; }

	friend bool operator==(const TOptional& A, const TOptional& B)
	{
		if (A.IsSet() != B.IsSet())
		{
			return false;
		}
		return !A.IsSet() || *A.Storage == *B.Storage;
	}
	friend bool operator!=(const TOptional& A, const TOptional& B) { return !(A == B); }
	friend bool operator==(const TOptional& A, FNullOpt) { return !A.IsSet(); }
	friend bool operator!=(const TOptional& A, FNullOpt) { return A.IsSet(); }
	friend bool operator==(const TOptional& A, const OptionalType& B) { return A.IsSet() && *A.Storage == B; }
	friend bool operator!=(const TOptional& A, const OptionalType& B) { return !(A == B); }

	friend uint32 GetTypeHash(const TOptional& Optional)
	{
		return Optional.IsSet() ? GetTypeHash(*Optional.Storage) : 0;
	}

private:
	std::optional<OptionalType> Storage;
};

template <typename T>
[[nodiscard]] TOptional<std::decay_t<T>> MakeOptional(T&& Value)
{
	return TOptional<std::decay_t<T>>(static_cast<T&&>(Value));
}
