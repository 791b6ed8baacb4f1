// Stand-in for the engine's Templates/UniquePtr.h: TUniquePtr, TDefaultDelete and MakeUnique.
#pragma once

#include "CoreTypes.h"
#include "Misc/AssertionMacros.h"
#include "Templates/TypeHash.h"
#include "Templates/UnrealTemplate.h"

#include <memory>
#include <type_traits>
#include <utility>

template <typename T>
struct TDefaultDelete : std::default_delete<T>
{
	TDefaultDelete() = default;

	template <typename U>
		requires std::is_convertible_v<U*, T*>
	TDefaultDelete(const TDefaultDelete<U>&)
	{
	}
};

template <typename T>
struct TDefaultDelete<T[]> : std::default_delete<T[]>
{
};

template <typename T, typename Deleter = TDefaultDelete<T>>
class TUniquePtr
{
	template <typename, typename> friend class TUniquePtr;

public:
	using ElementType = T;
	using PointerType = typename std::unique_ptr<T, Deleter>::pointer;

	TUniquePtr() = default;
	TUniquePtr(std::nullptr_t) {}

	template <typename U>
		requires std::is_convertible_v<U*, PointerType>
	explicit TUniquePtr(U* InPtr)
		: Storage(InPtr)
	{
	}

	template <typename U>
		requires std::is_convertible_v<U*, PointerType>
	TUniquePtr(U* InPtr, Deleter InDeleter)
		: Storage(InPtr, std::move(InDeleter))
	{
	}

	TUniquePtr(TUniquePtr&&) noexcept = default;
	TUniquePtr& operator=(TUniquePtr&&) noexcept = default;
	TUniquePtr(const TUniquePtr&) = delete;
	TUniquePtr& operator=(const TUniquePtr&) = delete;

	template <typename OtherT, typename OtherDeleter>
		requires(std::is_convertible_v<typename TUniquePtr<OtherT, OtherDeleter>::PointerType, PointerType> && !std::is_array_v<OtherT>)
	TUniquePtr(TUniquePtr<OtherT, OtherDeleter>&& Other)
		: Storage(std::move(Other.Storage))
	{
	}

	template <typename OtherT, typename OtherDeleter>
		requires(std::is_convertible_v<typename TUniquePtr<OtherT, OtherDeleter>::PointerType, PointerType> && !std::is_array_v<OtherT>)
	TUniquePtr& operator=(TUniquePtr<OtherT, OtherDeleter>&& Other)
	{
		Storage = std::move(Other.Storage);
		return *this;
	}

	TUniquePtr& operator=(std::nullptr_t)
	{
		Storage.reset();
		return *this;
	}

	[[nodiscard]] bool IsValid() const { return Storage != nullptr; }
	explicit operator bool() const { return Storage != nullptr; }
	[[nodiscard]] PointerType Get() const { return Storage.get(); }

	PointerType operator->() const
		requires(!std::is_array_v<T>)
	{
		check(Storage != nullptr);
		return Storage.get();
	}

	decltype(auto) operator*() const
		requires(!std::is_array_v<T>)
	{
		check(Storage != nullptr);
		return *Storage;
	}

	decltype(auto) operator[](SIZE_T Index) const
		requires std::is_array_v<T>
	{
		return Storage[Index];
	}

	[[nodiscard]] PointerType Release() { return Storage.release(); }

	void Reset(PointerType InPtr = nullptr) { Storage.reset(InPtr); }

	[[nodiscard]] Deleter& GetDeleter() { return Storage.get_deleter(); }
	[[nodiscard]] const Deleter& GetDeleter() const { return Storage.get_deleter(); }

	template <typename OtherT, typename OtherDeleter>
	[[nodiscard]] bool operator==(const TUniquePtr<OtherT, OtherDeleter>& Other) const { return Get() == Other.Get(); }
	[[nodiscard]] bool operator==(std::nullptr_t) const { return !IsValid(); }

	friend uint32 GetTypeHash(const TUniquePtr& Ptr) { return PointerHash(Ptr.Get()); }

private:
	std::unique_ptr<T, Deleter> Storage;
};

template <typename T, typename... ArgTypes>
	requires(!std::is_array_v<T>)
[[nodiscard]] TUniquePtr<T> MakeUnique(ArgTypes&&... Args)
{
	return TUniquePtr<T>(new T(static_cast<ArgTypes&&>(Args)...));
}

template <typename T>
	requires std::is_unbounded_array_v<T>
[[nodiscard]] TUniquePtr<T> MakeUnique(SIZE_T Size)
{
	using ElementType = std::remove_extent_t<T>;
	return TUniquePtr<T>(new ElementType[Size]());
}
