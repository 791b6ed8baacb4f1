// Stand-in for the engine's Delegates/Delegate.h: single-cast TDelegate and TMulticastDelegate.
#pragma once

#include "CoreTypes.h"
#include "Delegates/IDelegateInstance.h"
#include "Misc/AssertionMacros.h"
#include "Templates/Function.h"
#include "Templates/SharedPointer.h"
#include "Templates/Tuple.h"
#include "Templates/UnrealTemplate.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

struct FDefaultDelegateUserPolicy
{
};

// Multicast delegates declared with DECLARE_TS_MULTICAST_DELEGATE*; the stand-in locks every multicast list anyway.
struct FDefaultTSDelegateUserPolicy
{
};

template <typename DelegateSignature, typename UserPolicy = FDefaultDelegateUserPolicy> class TDelegate;
template <typename DelegateSignature, typename UserPolicy = FDefaultDelegateUserPolicy> class TMulticastDelegate;

namespace StandIn
{
	// Overload priority for the weak-object hook below: higher wins.
	template <int N>
	struct TDelegatePriority : TDelegatePriority<N - 1>
	{
	};
	template <>
	struct TDelegatePriority<0>
	{
	};
}

// Hook for weak lambdas and UObject bindings: returns a check that tells whether the object still lives,
// or an empty function when nothing is known (the object is then trusted, like a raw binding). The UObject
// layer adds `std::function<bool()> StandInDelegateLivenessCheck(const UObject*, StandIn::TDelegatePriority<1>)`,
// which argument-dependent lookup finds for any UObject-derived class.
inline std::function<bool()> StandInDelegateLivenessCheck(const void*, StandIn::TDelegatePriority<0>)
{
	return nullptr;
}

namespace StandIn::Private
{
	// How a binding knows whether its object is still there.
	struct FDelegateWatch
	{
		bool bWeak = false;
		std::weak_ptr<const void> Weak;      // shared-pointer bindings
		std::function<bool()> IsAliveCheck;  // weak-object bindings

		bool IsAlive() const
		{
			if (bWeak)
			{
				return !Weak.expired();
			}
			return !IsAliveCheck || IsAliveCheck();
		}

		// Keeps a shared-pointer object alive for the duration of a call; sets bAlive.
		std::shared_ptr<const void> Pin(bool& bAlive) const
		{
			if (bWeak)
			{
				std::shared_ptr<const void> Pinned = Weak.lock();
				bAlive = Pinned != nullptr;
				return Pinned;
			}
			bAlive = !IsAliveCheck || IsAliveCheck();
			return nullptr;
		}
	};

	template <typename UserClass>
	FDelegateWatch MakeObjectWatch(UserClass* Object)
	{
		FDelegateWatch Watch;
		Watch.IsAliveCheck = StandInDelegateLivenessCheck(Object, StandIn::TDelegatePriority<1>{});
		if (!Watch.IsAliveCheck)
		{
			if constexpr (requires { Object->AsWeak(); })
			{
				// Objects shared through TSharedFromThis can still be watched without the UObject layer.
				if (Object->DoesSharedInstanceExist())
				{
					Watch.bWeak = true;
					Watch.Weak = Object->AsWeak().Pin().GetStdSharedPtr();
				}
			}
		}
		return Watch;
	}

	// One binding: the callable plus what it is bound to.
	template <typename RetType, typename... ParamTypes>
	class TDelegateInstance final : public IDelegateInstance
	{
	public:
		TDelegateInstance(TFunction<RetType(ParamTypes...)> InCallable, const void* InBoundObject, FDelegateWatch InWatch)
			: Handle(FDelegateHandle::GenerateNewHandle)
			, BoundObject(InBoundObject)
			, Watch(std::move(InWatch))
			, Callable(std::move(InCallable))
		{
		}

		FDelegateHandle GetHandle() const override { return Handle; }
		bool IsSafeToExecute() const override { return Watch.IsAlive(); }
		bool HasSameObject(const void* InUserObject) const override { return BoundObject != nullptr && BoundObject == InUserObject; }
		const void* GetObjectForTimerManager() const override { return BoundObject; }
		const void* GetBoundObject() const { return BoundObject; }

		RetType Execute(ParamTypes... Params) const
		{
			bool bAlive = false;
			const std::shared_ptr<const void> Pinned = Watch.Pin(bAlive);
			checkf(bAlive, TEXT("Executing a delegate whose bound object no longer exists"));
			return Callable(static_cast<ParamTypes&&>(Params)...);
		}

		bool ExecuteIfSafe(ParamTypes... Params) const
		{
			bool bAlive = false;
			const std::shared_ptr<const void> Pinned = Watch.Pin(bAlive);
			if (!bAlive)
			{
				return false;
			}
			(void)Callable(static_cast<ParamTypes&&>(Params)...);
			return true;
		}

	private:
		FDelegateHandle Handle;
		const void* BoundObject;
		FDelegateWatch Watch;
		TFunction<RetType(ParamTypes...)> Callable;
	};

	template <bool bConst, typename UserClass, typename FuncType>
	struct TMemFunPtrType;

	template <typename UserClass, typename RetType, typename... ArgTypes>
	struct TMemFunPtrType<false, UserClass, RetType(ArgTypes...)>
	{
		using Type = RetType (UserClass::*)(ArgTypes...);
	};

	template <typename UserClass, typename RetType, typename... ArgTypes>
	struct TMemFunPtrType<true, UserClass, RetType(ArgTypes...)>
	{
		using Type = RetType (UserClass::*)(ArgTypes...) const;
	};
}

template <typename RetValType, typename... ParamTypes, typename UserPolicy>
class TDelegate<RetValType(ParamTypes...), UserPolicy>
{
	using FInstance = StandIn::Private::TDelegateInstance<RetValType, ParamTypes...>;
	using FWatch = StandIn::Private::FDelegateWatch;
	template <typename, typename> friend class TMulticastDelegate;

public:
	using FuncType = RetValType(ParamTypes...);
	using RetValType_ = RetValType;

	template <typename... VarTypes>
	using TFuncPtr = RetValType (*)(ParamTypes..., std::decay_t<VarTypes>...);

	template <bool bConst, typename UserClass, typename... VarTypes>
	using TMethodPtr = typename StandIn::Private::TMemFunPtrType<bConst, UserClass, RetValType(ParamTypes..., std::decay_t<VarTypes>...)>::Type;

	TDelegate() = default;
	TDelegate(std::nullptr_t) {}
	TDelegate(const TDelegate& Other) { CopyFrom(Other); }
	TDelegate(TDelegate&&) noexcept = default;
	TDelegate& operator=(const TDelegate& Other)
	{
		if (this != &Other)
		{
			CopyFrom(Other);
		}
		return *this;
	}
	TDelegate& operator=(TDelegate&&) noexcept = default;

	// ---- Creating ----

	template <typename... VarTypes>
	[[nodiscard]] static TDelegate CreateStatic(TFuncPtr<VarTypes...> InFunc, VarTypes&&... Vars)
	{
		TDelegate Result;
		Result.BindStatic(InFunc, static_cast<VarTypes&&>(Vars)...);
		return Result;
	}

	template <typename FunctorType, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateLambda(FunctorType&& InFunctor, VarTypes&&... Vars)
	{
		TDelegate Result;
		Result.BindLambda(static_cast<FunctorType&&>(InFunctor), static_cast<VarTypes&&>(Vars)...);
		return Result;
	}

	template <typename UserClass, typename FunctorType, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateWeakLambda(UserClass* InUserObject, FunctorType&& InFunctor, VarTypes&&... Vars)
	{
		TDelegate Result;
		Result.BindWeakLambda(InUserObject, static_cast<FunctorType&&>(InFunctor), static_cast<VarTypes&&>(Vars)...);
		return Result;
	}

	template <typename UserClass, ESPMode Mode, typename FunctorType, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateSPLambda(const TSharedRef<UserClass, Mode>& InUserObjectRef, FunctorType&& InFunctor, VarTypes&&... Vars)
	{
		TDelegate Result;
		Result.BindSPLambda(InUserObjectRef, static_cast<FunctorType&&>(InFunctor), static_cast<VarTypes&&>(Vars)...);
		return Result;
	}

	template <typename UserClass, typename FunctorType, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateSPLambda(UserClass* InUserObject, FunctorType&& InFunctor, VarTypes&&... Vars)
	{
		TDelegate Result;
		Result.BindSPLambda(InUserObject, static_cast<FunctorType&&>(InFunctor), static_cast<VarTypes&&>(Vars)...);
		return Result;
	}

	template <typename UserClass, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateRaw(UserClass* InUserObject, TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		TDelegate Result;
		Result.BindRaw(InUserObject, InFunc, static_cast<VarTypes&&>(Vars)...);
		return Result;
	}

	template <typename UserClass, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateRaw(const UserClass* InUserObject, TMethodPtr<true, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		TDelegate Result;
		Result.BindRaw(InUserObject, InFunc, static_cast<VarTypes&&>(Vars)...);
		return Result;
	}

	template <typename UserClass, ESPMode Mode, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateSP(const TSharedRef<UserClass, Mode>& InUserObjectRef, TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		TDelegate Result;
		Result.BindSP(InUserObjectRef, InFunc, static_cast<VarTypes&&>(Vars)...);
		return Result;
	}

	template <typename UserClass, ESPMode Mode, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateSP(const TSharedRef<UserClass, Mode>& InUserObjectRef, TMethodPtr<true, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		TDelegate Result;
		Result.BindSP(InUserObjectRef, InFunc, static_cast<VarTypes&&>(Vars)...);
		return Result;
	}

	template <typename UserClass, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateSP(UserClass* InUserObject, TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		TDelegate Result;
		Result.BindSP(InUserObject, InFunc, static_cast<VarTypes&&>(Vars)...);
		return Result;
	}

	template <typename UserClass, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateSP(const UserClass* InUserObject, TMethodPtr<true, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		TDelegate Result;
		Result.BindSP(InUserObject, InFunc, static_cast<VarTypes&&>(Vars)...);
		return Result;
	}

	template <typename UserClass, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateThreadSafeSP(const TSharedRef<UserClass, ESPMode::ThreadSafe>& InUserObjectRef, TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		return CreateSP(InUserObjectRef, InFunc, static_cast<VarTypes&&>(Vars)...);
	}

	template <typename UserClass, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateThreadSafeSP(const TSharedRef<UserClass, ESPMode::ThreadSafe>& InUserObjectRef, TMethodPtr<true, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		return CreateSP(InUserObjectRef, InFunc, static_cast<VarTypes&&>(Vars)...);
	}

	template <typename UserClass, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateThreadSafeSP(UserClass* InUserObject, TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		return CreateSP(InUserObject, InFunc, static_cast<VarTypes&&>(Vars)...);
	}

	template <typename UserClass, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateThreadSafeSP(const UserClass* InUserObject, TMethodPtr<true, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		return CreateSP(InUserObject, InFunc, static_cast<VarTypes&&>(Vars)...);
	}

	template <typename UserClass, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateUObject(UserClass* InUserObject, TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		TDelegate Result;
		Result.BindUObject(InUserObject, InFunc, static_cast<VarTypes&&>(Vars)...);
		return Result;
	}

	template <typename UserClass, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateUObject(const UserClass* InUserObject, TMethodPtr<true, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		TDelegate Result;
		Result.BindUObject(InUserObject, InFunc, static_cast<VarTypes&&>(Vars)...);
		return Result;
	}

	// ---- Binding ----

	template <typename... VarTypes>
	void BindStatic(TFuncPtr<VarTypes...> InFunc, VarTypes&&... Vars)
	{
		check(InFunc != nullptr);
		Bind(WithPayload(InFunc, static_cast<VarTypes&&>(Vars)...), nullptr, FWatch());
	}

	template <typename FunctorType, typename... VarTypes>
	void BindLambda(FunctorType&& InFunctor, VarTypes&&... Vars)
	{
		Bind(WithPayload(static_cast<FunctorType&&>(InFunctor), static_cast<VarTypes&&>(Vars)...), nullptr, FWatch());
	}

	// Runs the lambda only while InUserObject is alive (as far as the liveness hook can tell).
	template <typename UserClass, typename FunctorType, typename... VarTypes>
	void BindWeakLambda(UserClass* InUserObject, FunctorType&& InFunctor, VarTypes&&... Vars)
	{
		Bind(WithPayload(static_cast<FunctorType&&>(InFunctor), static_cast<VarTypes&&>(Vars)...), InUserObject, StandIn::Private::MakeObjectWatch(InUserObject));
	}

	template <typename UserClass, ESPMode Mode, typename FunctorType, typename... VarTypes>
	void BindSPLambda(const TSharedRef<UserClass, Mode>& InUserObjectRef, FunctorType&& InFunctor, VarTypes&&... Vars)
	{
		Bind(WithPayload(static_cast<FunctorType&&>(InFunctor), static_cast<VarTypes&&>(Vars)...), &InUserObjectRef.Get(), WeakWatch(InUserObjectRef));
	}

	template <typename UserClass, typename FunctorType, typename... VarTypes>
	void BindSPLambda(UserClass* InUserObject, FunctorType&& InFunctor, VarTypes&&... Vars)
	{
		BindSPLambda(StaticCastSharedRef<UserClass>(InUserObject->AsShared()), static_cast<FunctorType&&>(InFunctor), static_cast<VarTypes&&>(Vars)...);
	}

	template <typename UserClass, typename... VarTypes>
	void BindRaw(UserClass* InUserObject, TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		check(InUserObject != nullptr && InFunc != nullptr);
		Bind(WithObjectPayload(InUserObject, InFunc, static_cast<VarTypes&&>(Vars)...), InUserObject, FWatch());
	}

	template <typename UserClass, typename... VarTypes>
	void BindRaw(const UserClass* InUserObject, TMethodPtr<true, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		check(InUserObject != nullptr && InFunc != nullptr);
		Bind(WithObjectPayload(InUserObject, InFunc, static_cast<VarTypes&&>(Vars)...), InUserObject, FWatch());
	}

	// Holds only a weak reference: the delegate never keeps the object alive and unbinds when it dies.
	template <typename UserClass, ESPMode Mode, typename... VarTypes>
	void BindSP(const TSharedRef<UserClass, Mode>& InUserObjectRef, TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		check(InFunc != nullptr);
		UserClass* Object = &InUserObjectRef.Get();
		Bind(WithObjectPayload(Object, InFunc, static_cast<VarTypes&&>(Vars)...), Object, WeakWatch(InUserObjectRef));
	}

	template <typename UserClass, ESPMode Mode, typename... VarTypes>
	void BindSP(const TSharedRef<UserClass, Mode>& InUserObjectRef, TMethodPtr<true, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		check(InFunc != nullptr);
		const UserClass* Object = &InUserObjectRef.Get();
		Bind(WithObjectPayload(Object, InFunc, static_cast<VarTypes&&>(Vars)...), Object, WeakWatch(InUserObjectRef));
	}

	template <typename UserClass, typename... VarTypes>
	void BindSP(UserClass* InUserObject, TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		BindSP(StaticCastSharedRef<UserClass>(InUserObject->AsShared()), InFunc, static_cast<VarTypes&&>(Vars)...);
	}

	template <typename UserClass, typename... VarTypes>
	void BindSP(const UserClass* InUserObject, TMethodPtr<true, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		BindSP(StaticCastSharedRef<const UserClass>(InUserObject->AsShared()), InFunc, static_cast<VarTypes&&>(Vars)...);
	}

	template <typename UserClass, typename... VarTypes>
	void BindThreadSafeSP(const TSharedRef<UserClass, ESPMode::ThreadSafe>& InUserObjectRef, TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		BindSP(InUserObjectRef, InFunc, static_cast<VarTypes&&>(Vars)...);
	}

	template <typename UserClass, typename... VarTypes>
	void BindThreadSafeSP(const TSharedRef<UserClass, ESPMode::ThreadSafe>& InUserObjectRef, TMethodPtr<true, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		BindSP(InUserObjectRef, InFunc, static_cast<VarTypes&&>(Vars)...);
	}

	template <typename UserClass, typename... VarTypes>
	void BindThreadSafeSP(UserClass* InUserObject, TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		BindSP(InUserObject, InFunc, static_cast<VarTypes&&>(Vars)...);
	}

	template <typename UserClass, typename... VarTypes>
	void BindThreadSafeSP(const UserClass* InUserObject, TMethodPtr<true, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		BindSP(InUserObject, InFunc, static_cast<VarTypes&&>(Vars)...);
	}

	template <typename UserClass, typename... VarTypes>
	void BindUObject(UserClass* InUserObject, TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		check(InUserObject != nullptr && InFunc != nullptr);
		Bind(WithObjectPayload(InUserObject, InFunc, static_cast<VarTypes&&>(Vars)...), InUserObject, StandIn::Private::MakeObjectWatch(InUserObject));
	}

	template <typename UserClass, typename... VarTypes>
	void BindUObject(const UserClass* InUserObject, TMethodPtr<true, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		check(InUserObject != nullptr && InFunc != nullptr);
		Bind(WithObjectPayload(InUserObject, InFunc, static_cast<VarTypes&&>(Vars)...), InUserObject, StandIn::Private::MakeObjectWatch(InUserObject));
	}

	// ---- State and execution ----

	[[nodiscard]] bool IsBound() const { return Instance != nullptr && Instance->IsSafeToExecute(); }
	[[nodiscard]] bool IsBoundToObject(const void* InUserObject) const { return Instance != nullptr && Instance->HasSameObject(InUserObject); }
	[[nodiscard]] FDelegateHandle GetHandle() const { return Instance ? Instance->GetHandle() : FDelegateHandle(); }
	[[nodiscard]] const void* GetObjectForTimerManager() const { return Instance ? Instance->GetObjectForTimerManager() : nullptr; }
	void Unbind() { Instance.reset(); }
	void Reset() { Instance.reset(); }

	RetValType Execute(ParamTypes... Params) const
	{
		checkf(Instance != nullptr, TEXT("Execute called on an unbound delegate"));
		// Hold the instance: the call may rebind or unbind this delegate.
		const std::shared_ptr<const FInstance> Keep = Instance;
		return Keep->Execute(static_cast<ParamTypes&&>(Params)...);
	}

	// Calls the binding when it is still valid; returns whether it ran.
	bool ExecuteIfBound(ParamTypes... Params) const
		requires std::is_void_v<RetValType>
	{
		const std::shared_ptr<const FInstance> Keep = Instance;
		return Keep != nullptr && Keep->ExecuteIfSafe(static_cast<ParamTypes&&>(Params)...);
	}

private:
	template <typename UserClass, ESPMode Mode>
	static FWatch WeakWatch(const TSharedRef<UserClass, Mode>& Ref)
	{
		FWatch Watch;
		Watch.bWeak = true;
		Watch.Weak = Ref.GetStdSharedPtr();
		return Watch;
	}

	template <typename CallableType, typename... VarTypes>
	static TFunction<RetValType(ParamTypes...)> WithPayload(CallableType&& Callable, VarTypes&&... Vars)
	{
		return [Callable = std::decay_t<CallableType>(static_cast<CallableType&&>(Callable)), Payload = TTuple<std::decay_t<VarTypes>...>(static_cast<VarTypes&&>(Vars)...)](ParamTypes... Params) mutable -> RetValType
		{
			return Payload.ApplyAfter(Callable, static_cast<ParamTypes&&>(Params)...);
		};
	}

	template <typename ObjectType, typename MethodType, typename... VarTypes>
	static TFunction<RetValType(ParamTypes...)> WithObjectPayload(ObjectType* Object, MethodType Method, VarTypes&&... Vars)
	{
		return [Object, Method, Payload = TTuple<std::decay_t<VarTypes>...>(static_cast<VarTypes&&>(Vars)...)](ParamTypes... Params) mutable -> RetValType
		{
			return Payload.ApplyAfter(Method, Object, static_cast<ParamTypes&&>(Params)...);
		};
	}

	void Bind(TFunction<RetValType(ParamTypes...)> Callable, const void* BoundObject, FWatch Watch)
	{
		Instance = std::make_shared<FInstance>(std::move(Callable), BoundObject, std::move(Watch));
	}

	// A copy owns its own callable (and payload), as the engine's delegate copies do.
	void CopyFrom(const TDelegate& Other)
	{
		Instance = Other.Instance ? std::make_shared<FInstance>(*Other.Instance) : nullptr;
	}

	std::shared_ptr<const FInstance> Instance;
};

template <typename... ParamTypes, typename UserPolicy>
class TMulticastDelegate<void(ParamTypes...), UserPolicy>
{
	using FInstance = StandIn::Private::TDelegateInstance<void, ParamTypes...>;

	struct FEntry
	{
		explicit FEntry(std::shared_ptr<const FInstance> InInstance)
			: Instance(std::move(InInstance))
		{
		}

		std::shared_ptr<const FInstance> Instance;
		std::atomic<bool> bRemoved{false};
	};

public:
	using FDelegate = TDelegate<void(ParamTypes...), UserPolicy>;

	TMulticastDelegate() = default;

	TMulticastDelegate(const TMulticastDelegate& Other)
	{
		CopyFrom(Other);
	}

	TMulticastDelegate& operator=(const TMulticastDelegate& Other)
	{
		if (this != &Other)
		{
			CopyFrom(Other);
		}
		return *this;
	}

	~TMulticastDelegate() = default;

	// Adds a copy of the delegate; an unbound delegate is not added and yields an invalid handle.
	FDelegateHandle Add(const FDelegate& InNewDelegate)
	{
		if (!InNewDelegate.IsBound())
		{
			return FDelegateHandle();
		}
		FDelegate Copy(InNewDelegate);
		return AddInstance(Copy.Instance);
	}

	FDelegateHandle Add(FDelegate&& InNewDelegate)
	{
		if (!InNewDelegate.IsBound())
		{
			return FDelegateHandle();
		}
		std::shared_ptr<const FInstance> Instance = std::move(InNewDelegate.Instance);
		return AddInstance(std::move(Instance));
	}

	template <typename... VarTypes>
	FDelegateHandle AddStatic(typename FDelegate::template TFuncPtr<VarTypes...> InFunc, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateStatic(InFunc, static_cast<VarTypes&&>(Vars)...));
	}

	template <typename FunctorType, typename... VarTypes>
	FDelegateHandle AddLambda(FunctorType&& InFunctor, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateLambda(static_cast<FunctorType&&>(InFunctor), static_cast<VarTypes&&>(Vars)...));
	}

	template <typename UserClass, typename FunctorType, typename... VarTypes>
	FDelegateHandle AddWeakLambda(UserClass* InUserObject, FunctorType&& InFunctor, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateWeakLambda(InUserObject, static_cast<FunctorType&&>(InFunctor), static_cast<VarTypes&&>(Vars)...));
	}

	template <typename UserClass, ESPMode Mode, typename FunctorType, typename... VarTypes>
	FDelegateHandle AddSPLambda(const TSharedRef<UserClass, Mode>& InUserObjectRef, FunctorType&& InFunctor, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateSPLambda(InUserObjectRef, static_cast<FunctorType&&>(InFunctor), static_cast<VarTypes&&>(Vars)...));
	}

	template <typename UserClass, typename FunctorType, typename... VarTypes>
	FDelegateHandle AddSPLambda(UserClass* InUserObject, FunctorType&& InFunctor, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateSPLambda(InUserObject, static_cast<FunctorType&&>(InFunctor), static_cast<VarTypes&&>(Vars)...));
	}

	template <typename UserClass, typename... VarTypes>
	FDelegateHandle AddRaw(UserClass* InUserObject, typename FDelegate::template TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateRaw(InUserObject, InFunc, static_cast<VarTypes&&>(Vars)...));
	}

	template <typename UserClass, typename... VarTypes>
	FDelegateHandle AddRaw(const UserClass* InUserObject, typename FDelegate::template TMethodPtr<true, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateRaw(InUserObject, InFunc, static_cast<VarTypes&&>(Vars)...));
	}

	template <typename UserClass, ESPMode Mode, typename... VarTypes>
	FDelegateHandle AddSP(const TSharedRef<UserClass, Mode>& InUserObjectRef, typename FDelegate::template TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateSP(InUserObjectRef, InFunc, static_cast<VarTypes&&>(Vars)...));
	}

	template <typename UserClass, ESPMode Mode, typename... VarTypes>
	FDelegateHandle AddSP(const TSharedRef<UserClass, Mode>& InUserObjectRef, typename FDelegate::template TMethodPtr<true, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateSP(InUserObjectRef, InFunc, static_cast<VarTypes&&>(Vars)...));
	}

	template <typename UserClass, typename... VarTypes>
	FDelegateHandle AddSP(UserClass* InUserObject, typename FDelegate::template TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateSP(InUserObject, InFunc, static_cast<VarTypes&&>(Vars)...));
	}

	template <typename UserClass, typename... VarTypes>
	FDelegateHandle AddSP(const UserClass* InUserObject, typename FDelegate::template TMethodPtr<true, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateSP(InUserObject, InFunc, static_cast<VarTypes&&>(Vars)...));
	}

	template <typename UserClass, typename... VarTypes>
	FDelegateHandle AddThreadSafeSP(const TSharedRef<UserClass, ESPMode::ThreadSafe>& InUserObjectRef, typename FDelegate::template TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateSP(InUserObjectRef, InFunc, static_cast<VarTypes&&>(Vars)...));
	}

	template <typename UserClass, typename... VarTypes>
	FDelegateHandle AddThreadSafeSP(UserClass* InUserObject, typename FDelegate::template TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateSP(InUserObject, InFunc, static_cast<VarTypes&&>(Vars)...));
	}

	template <typename UserClass, typename... VarTypes>
	FDelegateHandle AddUObject(UserClass* InUserObject, typename FDelegate::template TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateUObject(InUserObject, InFunc, static_cast<VarTypes&&>(Vars)...));
	}

	template <typename UserClass, typename... VarTypes>
	FDelegateHandle AddUObject(const UserClass* InUserObject, typename FDelegate::template TMethodPtr<true, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateUObject(InUserObject, InFunc, static_cast<VarTypes&&>(Vars)...));
	}

	// Returns whether a binding with this handle was found and removed.
	bool Remove(FDelegateHandle Handle)
	{
		if (!Handle.IsValid())
		{
			return false;
		}
		std::lock_guard<std::mutex> Lock(Mutex);
		for (auto It = Entries.begin(); It != Entries.end(); ++It)
		{
			if ((*It)->Instance->GetHandle() == Handle)
			{
				(*It)->bRemoved = true; // a broadcast in progress skips it from now on
				Entries.erase(It);
				return true;
			}
		}
		return false;
	}

	// Removes every binding to UserObject; returns how many went.
	int32 RemoveAll(const void* InUserObject)
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		int32 NumRemoved = 0;
		for (auto It = Entries.begin(); It != Entries.end();)
		{
			if ((*It)->Instance->HasSameObject(InUserObject))
			{
				(*It)->bRemoved = true;
				It = Entries.erase(It);
				++NumRemoved;
			}
			else
			{
				++It;
			}
		}
		return NumRemoved;
	}

	void Clear()
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		for (const std::shared_ptr<FEntry>& Entry : Entries)
		{
			Entry->bRemoved = true;
		}
		Entries.clear();
	}

	[[nodiscard]] bool IsBound() const
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		for (const std::shared_ptr<FEntry>& Entry : Entries)
		{
			if (Entry->Instance->IsSafeToExecute())
			{
				return true;
			}
		}
		return false;
	}

	[[nodiscard]] bool IsBoundToObject(const void* InUserObject) const
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		for (const std::shared_ptr<FEntry>& Entry : Entries)
		{
			if (Entry->Instance->HasSameObject(InUserObject))
			{
				return true;
			}
		}
		return false;
	}

	// Calls every live binding, newest first as the engine does. Bindings added during the broadcast
	// wait for the next one; bindings removed during it are skipped if they have not run yet.
	void Broadcast(ParamTypes... Params) const
	{
		std::vector<std::shared_ptr<FEntry>> Snapshot;
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			Snapshot = Entries;
		}
		bool bSawDead = false;
		for (auto It = Snapshot.rbegin(); It != Snapshot.rend(); ++It)
		{
			if (!(*It)->bRemoved && !(*It)->Instance->ExecuteIfSafe(Params...))
			{
				bSawDead = true;
			}
		}
		if (bSawDead)
		{
			const_cast<TMulticastDelegate*>(this)->RemoveDeadEntries();
		}
	}

private:
	FDelegateHandle AddInstance(std::shared_ptr<const FInstance> Instance)
	{
		const FDelegateHandle Handle = Instance->GetHandle();
		std::lock_guard<std::mutex> Lock(Mutex);
		RemoveDeadEntriesLocked();
		Entries.push_back(std::make_shared<FEntry>(std::move(Instance)));
		return Handle;
	}

	void RemoveDeadEntries()
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		RemoveDeadEntriesLocked();
	}

	void RemoveDeadEntriesLocked()
	{
		for (auto It = Entries.begin(); It != Entries.end();)
		{
			if (!(*It)->Instance->IsSafeToExecute())
			{
				(*It)->bRemoved = true;
				It = Entries.erase(It);
			}
			else
			{
				++It;
			}
		}
	}

	void CopyFrom(const TMulticastDelegate& Other)
	{
		std::vector<std::shared_ptr<FEntry>> Copied;
		{
			std::lock_guard<std::mutex> Lock(Other.Mutex);
			for (const std::shared_ptr<FEntry>& Entry : Other.Entries)
			{
				Copied.push_back(std::make_shared<FEntry>(std::make_shared<FInstance>(*Entry->Instance)));
			}
		}
		std::lock_guard<std::mutex> Lock(Mutex);
		for (const std::shared_ptr<FEntry>& Entry : Entries)
		{
			Entry->bRemoved = true;
		}
		Entries = std::move(Copied);
	}

	mutable std::mutex Mutex;
	std::vector<std::shared_ptr<FEntry>> Entries;
};

template <typename DelegateSignature>
using TTSMulticastDelegate = TMulticastDelegate<DelegateSignature, FDefaultTSDelegateUserPolicy>;

template <typename DelegateSignature>
using TTSDelegate = TDelegate<DelegateSignature, FDefaultTSDelegateUserPolicy>;

#include "Delegates/DelegateCombinations.h"

DECLARE_DELEGATE(FSimpleDelegate);
DECLARE_MULTICAST_DELEGATE(FSimpleMulticastDelegate);
DECLARE_TS_MULTICAST_DELEGATE(FTSSimpleMulticastDelegate);
