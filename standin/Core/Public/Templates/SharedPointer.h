// Stand-in for the engine's Templates/SharedPointer.h: TSharedPtr, TSharedRef, TWeakPtr, TSharedFromThis and helpers.
#pragma once

#include "CoreTypes.h"
#include "Misc/AssertionMacros.h"
#include "Templates/TypeHash.h"
#include "Templates/UnrealTemplate.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// Reference counting is always atomic here (std::shared_ptr); the mode is accepted for signature compatibility.
enum class ESPMode : uint8
{
	NotThreadSafe = 0,
	ThreadSafe = 1,
	Fast = ThreadSafe,
};

template <class ObjectType, ESPMode Mode = ESPMode::ThreadSafe> class TSharedRef;
template <class ObjectType, ESPMode Mode = ESPMode::ThreadSafe> class TSharedPtr;
template <class ObjectType, ESPMode Mode = ESPMode::ThreadSafe> class TWeakPtr;
template <class ObjectType, ESPMode Mode = ESPMode::ThreadSafe> class TSharedFromThis;

namespace SharedPointerInternals
{
	// What MakeShareable returns: a raw pointer (and optional deleter) waiting to be owned.
	template <class ObjectType>
	struct TRawPtrProxy
	{
		ObjectType* Object;
		std::function<void(ObjectType*)> Deleter;

		explicit TRawPtrProxy(ObjectType* InObject)
			: Object(InObject)
		{
		}

		template <class DeleterType>
		TRawPtrProxy(ObjectType* InObject, DeleterType&& InDeleter)
			: Object(InObject)
			, Deleter(static_cast<DeleterType&&>(InDeleter))
		{
		}

		std::shared_ptr<ObjectType> MakeStdShared() const
		{
			if (Deleter)
			{
				return std::shared_ptr<ObjectType>(Object, Deleter);
			}
			return std::shared_ptr<ObjectType>(Object);
		}
	};

	// Access to the std::shared_ptr inside the wrappers, for the casts and conversions.
	struct FAccess
	{
		template <class PointerType>
		static const auto& Get(const PointerType& Pointer)
		{
			return Pointer.Storage;
		}
	};
}

template <class ObjectType, ESPMode Mode>
class TSharedRef
{
	template <class, ESPMode> friend class TSharedRef;
	template <class, ESPMode> friend class TSharedPtr;
	template <class, ESPMode> friend class TWeakPtr;
	template <class, ESPMode> friend class TSharedFromThis;
	friend struct SharedPointerInternals::FAccess;

public:
	using ElementType = ObjectType;

	// Never null: no default constructor.
	TSharedRef() = delete;

	template <class OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	explicit TSharedRef(OtherType* InObject)
		: Storage(InObject)
	{
		checkf(InObject != nullptr, TEXT("TSharedRef must not be constructed from a null pointer"));
	}

	template <class OtherType, class DeleterType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedRef(OtherType* InObject, DeleterType&& InDeleter)
		: Storage(InObject, static_cast<DeleterType&&>(InDeleter))
	{
		checkf(InObject != nullptr, TEXT("TSharedRef must not be constructed from a null pointer"));
	}

	template <class OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedRef(const SharedPointerInternals::TRawPtrProxy<OtherType>& Proxy)
		: Storage(Proxy.MakeStdShared())
	{
		checkf(Proxy.Object != nullptr, TEXT("MakeShareable(nullptr) cannot become a TSharedRef"));
	}

	// Moving copies: a moved-from reference must still point at its object, never at null.
	TSharedRef(const TSharedRef&) = default;
	TSharedRef(TSharedRef&& Other)
		: Storage(Other.Storage)
	{
	}
	TSharedRef& operator=(const TSharedRef&) = default;
	TSharedRef& operator=(TSharedRef&& Other)
	{
		Storage = Other.Storage;
		return *this;
	}

	template <class OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedRef(const TSharedRef<OtherType, Mode>& Other)
		: Storage(Other.Storage)
	{
	}

	[[nodiscard]] ObjectType& Get() const { return *Storage; }
	[[nodiscard]] ObjectType& operator*() const { return *Storage; }
	[[nodiscard]] ObjectType* operator->() const { return Storage.get(); }

	[[nodiscard]] TSharedPtr<ObjectType, Mode> ToSharedPtr() const { return TSharedPtr<ObjectType, Mode>(Storage); }
	[[nodiscard]] TWeakPtr<ObjectType, Mode> ToWeakPtr() const { return TWeakPtr<ObjectType, Mode>(*this); }

	[[nodiscard]] int32 GetSharedReferenceCount() const { return static_cast<int32>(Storage.use_count()); }
	[[nodiscard]] bool IsUnique() const { return Storage.use_count() == 1; }
	[[nodiscard]] bool IsValid() const { return true; }

	template <class OtherType, ESPMode OtherMode>
	[[nodiscard]] bool operator==(const TSharedRef<OtherType, OtherMode>& Other) const { return Storage.get() == Other.Storage.get(); }
	template <class OtherType, ESPMode OtherMode>
	[[nodiscard]] bool operator==(const TSharedPtr<OtherType, OtherMode>& Other) const { return Storage.get() == Other.Get(); }
	template <class OtherType, ESPMode OtherMode>
	[[nodiscard]] bool operator<(const TSharedRef<OtherType, OtherMode>& Other) const { return Storage.get() < Other.Storage.get(); }

	friend uint32 GetTypeHash(const TSharedRef& Ref) { return PointerHash(Ref.Storage.get()); }

	// For StandIn code that needs the underlying std::shared_ptr.
	[[nodiscard]] const std::shared_ptr<ObjectType>& GetStdSharedPtr() const { return Storage; }
	[[nodiscard]] static TSharedRef FromStdSharedPtr(std::shared_ptr<ObjectType> Shared)
	{
		check(Shared != nullptr);
		return TSharedRef(std::move(Shared), 0);
	}

private:
	TSharedRef(std::shared_ptr<ObjectType> InStorage, int)
		: Storage(std::move(InStorage))
	{
	}

	std::shared_ptr<ObjectType> Storage;
};

template <class ObjectType, ESPMode Mode>
class TSharedPtr
{
	template <class, ESPMode> friend class TSharedRef;
	template <class, ESPMode> friend class TSharedPtr;
	template <class, ESPMode> friend class TWeakPtr;
	friend struct SharedPointerInternals::FAccess;

public:
	using ElementType = ObjectType;

	TSharedPtr() = default;
	TSharedPtr(std::nullptr_t) {}

	template <class OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	explicit TSharedPtr(OtherType* InObject)
		: Storage(InObject)
	{
	}

	template <class OtherType, class DeleterType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedPtr(OtherType* InObject, DeleterType&& InDeleter)
		: Storage(InObject, static_cast<DeleterType&&>(InDeleter))
	{
	}

	template <class OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedPtr(const SharedPointerInternals::TRawPtrProxy<OtherType>& Proxy)
		: Storage(Proxy.Object ? Proxy.MakeStdShared() : std::shared_ptr<OtherType>())
	{
	}

	TSharedPtr(const TSharedPtr&) = default;
	TSharedPtr(TSharedPtr&&) = default;
	TSharedPtr& operator=(const TSharedPtr&) = default;
	TSharedPtr& operator=(TSharedPtr&&) = default;

	template <class OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedPtr(const TSharedPtr<OtherType, Mode>& Other)
		: Storage(Other.Storage)
	{
	}

	template <class OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedPtr(TSharedPtr<OtherType, Mode>&& Other)
		: Storage(std::move(Other.Storage))
	{
	}

	template <class OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedPtr(const TSharedRef<OtherType, Mode>& Other)
		: Storage(Other.Storage)
	{
	}

	TSharedPtr& operator=(std::nullptr_t)
	{
		Storage.reset();
		return *this;
	}

	template <class OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedPtr& operator=(const SharedPointerInternals::TRawPtrProxy<OtherType>& Proxy)
	{
		*this = TSharedPtr(Proxy);
		return *this;
	}

	[[nodiscard]] TSharedRef<ObjectType, Mode> ToSharedRef() const
	{
		checkf(IsValid(), TEXT("ToSharedRef called on a null TSharedPtr"));
		return TSharedRef<ObjectType, Mode>(Storage, 0);
	}

	[[nodiscard]] TWeakPtr<ObjectType, Mode> ToWeakPtr() const { return TWeakPtr<ObjectType, Mode>(*this); }

	[[nodiscard]] ObjectType* Get() const { return Storage.get(); }
	[[nodiscard]] bool IsValid() const { return Storage != nullptr; }
	explicit operator bool() const { return Storage != nullptr; }

	[[nodiscard]] std::add_lvalue_reference_t<ObjectType> operator*() const
	{
		check(IsValid());
		return *Storage;
	}

	[[nodiscard]] ObjectType* operator->() const
	{
		check(IsValid());
		return Storage.get();
	}

	void Reset() { Storage.reset(); }

	[[nodiscard]] int32 GetSharedReferenceCount() const { return static_cast<int32>(Storage.use_count()); }
	[[nodiscard]] bool IsUnique() const { return Storage.use_count() == 1; }

	template <class OtherType, ESPMode OtherMode>
	[[nodiscard]] bool operator==(const TSharedPtr<OtherType, OtherMode>& Other) const { return Get() == Other.Get(); }
	template <class OtherType, ESPMode OtherMode>
	[[nodiscard]] bool operator==(const TSharedRef<OtherType, OtherMode>& Other) const { return Get() == &Other.Get(); }
	[[nodiscard]] bool operator==(std::nullptr_t) const { return Storage == nullptr; }
	template <class OtherType, ESPMode OtherMode>
	[[nodiscard]] bool operator<(const TSharedPtr<OtherType, OtherMode>& Other) const { return Get() < Other.Get(); }

	friend uint32 GetTypeHash(const TSharedPtr& Ptr) { return PointerHash(Ptr.Storage.get()); }

	[[nodiscard]] const std::shared_ptr<ObjectType>& GetStdSharedPtr() const { return Storage; }
	[[nodiscard]] static TSharedPtr FromStdSharedPtr(std::shared_ptr<ObjectType> Shared) { return TSharedPtr(std::move(Shared)); }

private:
	explicit TSharedPtr(std::shared_ptr<ObjectType> InStorage)
		: Storage(std::move(InStorage))
	{
	}

	std::shared_ptr<ObjectType> Storage;
};

template <class ObjectType, ESPMode Mode>
class TWeakPtr
{
	template <class, ESPMode> friend class TWeakPtr;
	template <class, ESPMode> friend class TSharedFromThis;
	friend struct SharedPointerInternals::FAccess;

public:
	using ElementType = ObjectType;

	TWeakPtr() = default;
	TWeakPtr(std::nullptr_t) {}

	template <class OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TWeakPtr(const TSharedRef<OtherType, Mode>& Ref)
		: Storage(Ref.Storage)
		, RawObject(Ref.Storage.get())
	{
	}

	template <class OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TWeakPtr(const TSharedPtr<OtherType, Mode>& Ptr)
		: Storage(Ptr.Storage)
		, RawObject(Ptr.Storage.get())
	{
	}

	template <class OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TWeakPtr(const TWeakPtr<OtherType, Mode>& Other)
		: Storage(Other.Storage)
		, RawObject(Other.RawObject)
	{
	}

	TWeakPtr(const TWeakPtr&) = default;
	TWeakPtr(TWeakPtr&& Other) noexcept
		: Storage(std::move(Other.Storage))
		, RawObject(std::exchange(Other.RawObject, nullptr))
	{
	}
	TWeakPtr& operator=(const TWeakPtr&) = default;
	TWeakPtr& operator=(TWeakPtr&& Other) noexcept
	{
		Storage = std::move(Other.Storage);
		RawObject = std::exchange(Other.RawObject, nullptr);
		return *this;
	}

	TWeakPtr& operator=(std::nullptr_t)
	{
		Reset();
		return *this;
	}

	[[nodiscard]] TSharedPtr<ObjectType, Mode> Pin() const { return TSharedPtr<ObjectType, Mode>(Storage.lock()); }
	[[nodiscard]] bool IsValid() const { return !Storage.expired(); }
	[[nodiscard]] bool IsStale() const { return RawObject != nullptr && Storage.expired(); }

	void Reset()
	{
		Storage.reset();
		RawObject = nullptr;
	}

	[[nodiscard]] bool HasSameObject(const void* InOtherPtr) const { return Pin().Get() == InOtherPtr; }

	template <class OtherType, ESPMode OtherMode>
	[[nodiscard]] bool operator==(const TWeakPtr<OtherType, OtherMode>& Other) const { return Pin().Get() == Other.Pin().Get(); }
	[[nodiscard]] bool operator==(std::nullptr_t) const { return !IsValid(); }

	// Hashes by the address it was made from, so the hash holds after the object dies.
	friend uint32 GetTypeHash(const TWeakPtr& Ptr) { return PointerHash(Ptr.RawObject); }

private:
	explicit TWeakPtr(std::weak_ptr<ObjectType> InStorage, ObjectType* InRaw)
		: Storage(std::move(InStorage))
		, RawObject(InRaw)
	{
	}

	std::weak_ptr<ObjectType> Storage;
	ObjectType* RawObject = nullptr;
};

// Lets an object hand out shared references to itself once a shared pointer owns it.
template <class ObjectType, ESPMode Mode>
class TSharedFromThis : public std::enable_shared_from_this<ObjectType>
{
public:
	[[nodiscard]] TSharedRef<ObjectType, Mode> AsShared()
	{
		std::shared_ptr<ObjectType> Shared = this->weak_from_this().lock();
		checkf(Shared != nullptr, TEXT("AsShared called on an object no shared pointer owns (or during its construction/destruction)"));
		return TSharedRef<ObjectType, Mode>(std::move(Shared), 0);
	}

	[[nodiscard]] TSharedRef<const ObjectType, Mode> AsShared() const
	{
		std::shared_ptr<const ObjectType> Shared = this->weak_from_this().lock();
		checkf(Shared != nullptr, TEXT("AsShared called on an object no shared pointer owns (or during its construction/destruction)"));
		return TSharedRef<const ObjectType, Mode>(std::move(Shared), 0);
	}

	[[nodiscard]] TWeakPtr<ObjectType, Mode> AsWeak()
	{
		std::weak_ptr<ObjectType> Weak = this->weak_from_this();
		return TWeakPtr<ObjectType, Mode>(Weak, Weak.expired() ? nullptr : static_cast<ObjectType*>(this));
	}

	[[nodiscard]] TWeakPtr<const ObjectType, Mode> AsWeak() const
	{
		std::weak_ptr<const ObjectType> Weak = this->weak_from_this();
		return TWeakPtr<const ObjectType, Mode>(Weak, Weak.expired() ? nullptr : static_cast<const ObjectType*>(this));
	}

	[[nodiscard]] bool DoesSharedInstanceExist() const { return !this->weak_from_this().expired(); }

protected:
	TSharedFromThis() = default;
	TSharedFromThis(const TSharedFromThis&) {}
	TSharedFromThis& operator=(const TSharedFromThis&) { return *this; }
	~TSharedFromThis() = default;

	// SharedThis(this) from a derived class: a reference typed as the derived class.
	template <class OtherType>
	[[nodiscard]] static TSharedRef<OtherType, Mode> SharedThis(OtherType* ThisPtr)
	{
		return StaticCastSharedRef<OtherType>(ThisPtr->AsShared());
	}

	template <class OtherType>
	[[nodiscard]] static TSharedRef<const OtherType, Mode> SharedThis(const OtherType* ThisPtr)
	{
		return StaticCastSharedRef<const OtherType>(ThisPtr->AsShared());
	}

	template <class, ESPMode> friend class TSharedRef;
};

template <class ObjectType, ESPMode Mode = ESPMode::ThreadSafe, typename... ArgTypes>
[[nodiscard]] TSharedRef<ObjectType, Mode> MakeShared(ArgTypes&&... Args)
{
	return TSharedRef<ObjectType, Mode>::FromStdSharedPtr(std::make_shared<ObjectType>(static_cast<ArgTypes&&>(Args)...));
}

template <class ObjectType>
[[nodiscard]] SharedPointerInternals::TRawPtrProxy<ObjectType> MakeShareable(ObjectType* InObject)
{
	return SharedPointerInternals::TRawPtrProxy<ObjectType>(InObject);
}

template <class ObjectType, class DeleterType>
[[nodiscard]] SharedPointerInternals::TRawPtrProxy<ObjectType> MakeShareable(ObjectType* InObject, DeleterType&& InDeleter)
{
	return SharedPointerInternals::TRawPtrProxy<ObjectType>(InObject, static_cast<DeleterType&&>(InDeleter));
}

template <class CastToType, class CastFromType, ESPMode Mode>
[[nodiscard]] TSharedRef<CastToType, Mode> StaticCastSharedRef(const TSharedRef<CastFromType, Mode>& InRef)
{
	return TSharedRef<CastToType, Mode>::FromStdSharedPtr(std::static_pointer_cast<CastToType>(InRef.GetStdSharedPtr()));
}

template <class CastToType, class CastFromType, ESPMode Mode>
[[nodiscard]] TSharedPtr<CastToType, Mode> StaticCastSharedPtr(const TSharedPtr<CastFromType, Mode>& InPtr)
{
	return TSharedPtr<CastToType, Mode>::FromStdSharedPtr(std::static_pointer_cast<CastToType>(InPtr.GetStdSharedPtr()));
}

template <class CastToType, class CastFromType, ESPMode Mode>
[[nodiscard]] TSharedRef<CastToType, Mode> ConstCastSharedRef(const TSharedRef<CastFromType, Mode>& InRef)
{
	return TSharedRef<CastToType, Mode>::FromStdSharedPtr(std::const_pointer_cast<CastToType>(InRef.GetStdSharedPtr()));
}

template <class CastToType, class CastFromType, ESPMode Mode>
[[nodiscard]] TSharedPtr<CastToType, Mode> ConstCastSharedPtr(const TSharedPtr<CastFromType, Mode>& InPtr)
{
	return TSharedPtr<CastToType, Mode>::FromStdSharedPtr(std::const_pointer_cast<CastToType>(InPtr.GetStdSharedPtr()));
}

template <class CastToType, class CastFromType, ESPMode Mode>
[[nodiscard]] TWeakPtr<CastToType, Mode> StaticCastWeakPtr(const TWeakPtr<CastFromType, Mode>& InWeak)
{
	return TWeakPtr<CastToType, Mode>(StaticCastSharedPtr<CastToType>(InWeak.Pin()));
}

template <class ObjectType, ESPMode Mode>
[[nodiscard]] bool operator==(const TSharedPtr<ObjectType, Mode>& Ptr, const ObjectType* Raw)
{
	return Ptr.Get() == Raw;
}

template <class ObjectType, ESPMode Mode>
[[nodiscard]] bool operator==(const TSharedRef<ObjectType, Mode>& Ref, const ObjectType* Raw)
{
	return &Ref.Get() == Raw;
}

// SharedThis(this) as a free function, for code outside the class's own members.
template <class ObjectType>
[[nodiscard]] auto SharedThis(ObjectType* ThisPtr)
{
	return StaticCastSharedRef<ObjectType>(ThisPtr->AsShared());
}

template <typename T>
struct TIsTSharedRef
{
	static constexpr bool Value = false;
};

template <class ObjectType, ESPMode Mode>
struct TIsTSharedRef<TSharedRef<ObjectType, Mode>>
{
	static constexpr bool Value = true;
};

template <typename T>
struct TIsTSharedPtr
{
	static constexpr bool Value = false;
};

template <class ObjectType, ESPMode Mode>
struct TIsTSharedPtr<TSharedPtr<ObjectType, Mode>>
{
	static constexpr bool Value = true;
};
