// Stand-in for the engine's Templates/Function.h: TFunction (copyable), TUniqueFunction (move-only), TFunctionRef.
#pragma once

#include "CoreTypes.h"
#include "Misc/AssertionMacros.h"
#include "Templates/UnrealTemplate.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

template <typename FuncType> class TFunction;
template <typename FuncType> class TUniqueFunction;
template <typename FuncType> class TFunctionRef;

namespace StandIn::Private
{
	template <typename T> struct TIsFunctionWrapper : std::false_type { };
	template <typename F> struct TIsFunctionWrapper<TFunction<F>> : std::true_type { };
	template <typename F> struct TIsFunctionWrapper<TUniqueFunction<F>> : std::true_type { };
	template <typename F> struct TIsFunctionWrapper<TFunctionRef<F>> : std::true_type { };

	// A callable that means "nothing bound": null function pointers and unset wrappers.
	template <typename CallableType>
	bool IsNullCallable(const CallableType& Callable)
	{
		if constexpr (std::is_pointer_v<CallableType> || std::is_member_pointer_v<CallableType>)
		{
			return Callable == nullptr;
		}
		else if constexpr (requires { Callable.IsSet(); })
		{
			return !Callable.IsSet();
		}
		else
		{
			return false;
		}
	}

	template <typename ReturnType, typename... ParamTypes>
	struct IFunctionCallable
	{
		virtual ~IFunctionCallable() = default;
		virtual ReturnType Call(ParamTypes... Params) = 0;
		virtual IFunctionCallable* Clone() const = 0;
	};

	template <typename CallableType, bool bCopyable, typename ReturnType, typename... ParamTypes>
	struct TFunctionCallable final : IFunctionCallable<ReturnType, ParamTypes...>
	{
		template <typename ArgType>
		explicit TFunctionCallable(ArgType&& InCallable)
			: Callable(static_cast<ArgType&&>(InCallable))
		{
		}

		ReturnType Call(ParamTypes... Params) override
		{
			if constexpr (std::is_void_v<ReturnType>)
			{
				std::invoke(Callable, static_cast<ParamTypes&&>(Params)...);
			}
			else
			{
				return std::invoke(Callable, static_cast<ParamTypes&&>(Params)...);
			}
		}

		IFunctionCallable<ReturnType, ParamTypes...>* Clone() const override
		{
			if constexpr (bCopyable)
			{
				return new TFunctionCallable(Callable);
			}
			else
			{
				return nullptr;
			}
		}

		CallableType Callable;
	};

	template <bool bCopyable, typename ReturnType, typename... ParamTypes>
	class TFunctionStorage
	{
	public:
		TFunctionStorage() = default;

		template <typename FunctorType>
		void Bind(FunctorType&& Functor)
		{
			using DecayedType = std::decay_t<FunctorType>;
			if (IsNullCallable(Functor))
			{
				Callable.reset();
				return;
			}
			Callable.reset(new TFunctionCallable<DecayedType, bCopyable, ReturnType, ParamTypes...>(static_cast<FunctorType&&>(Functor)));
		}

		void CopyFrom(const TFunctionStorage& Other)
		{
			Callable.reset(Other.Callable ? Other.Callable->Clone() : nullptr);
		}

		ReturnType Call(ParamTypes... Params) const
		{
			checkf(Callable != nullptr, TEXT("Attempting to call an unbound TFunction!"));
			return Callable->Call(static_cast<ParamTypes&&>(Params)...);
		}

		bool IsSet() const { return Callable != nullptr; }
		void Reset() { Callable.reset(); }

	private:
		std::unique_ptr<IFunctionCallable<ReturnType, ParamTypes...>> Callable;
	};

	template <typename FunctorType, typename ReturnType, typename... ParamTypes>
	inline constexpr bool TIsCompatibleFunctor = std::is_invocable_v<std::decay_t<FunctorType>&, ParamTypes...>
		&& (std::is_void_v<ReturnType> || std::is_invocable_r_v<ReturnType, std::decay_t<FunctorType>&, ParamTypes...>);
}

template <typename ReturnType, typename... ParamTypes>
class TFunction<ReturnType(ParamTypes...)>
{
public:
	TFunction() = default;
	TFunction(std::nullptr_t) {}

	template <typename FunctorType>
		requires(!std::is_same_v<std::decay_t<FunctorType>, TFunction> && StandIn::Private::TIsCompatibleFunctor<FunctorType, ReturnType, ParamTypes...>)
	TFunction(FunctorType&& Functor)
	{
		static_assert(std::is_copy_constructible_v<std::decay_t<FunctorType>>, "TFunction needs a copyable callable; use TUniqueFunction for move-only ones");
		Storage.Bind(static_cast<FunctorType&&>(Functor));
	}

	TFunction(const TFunction& Other) { Storage.CopyFrom(Other.Storage); }
	TFunction(TFunction&&) noexcept = default;

	TFunction& operator=(const TFunction& Other)
	{
		if (this != &Other)
		{
			Storage.CopyFrom(Other.Storage);
		}
		return *this;
	}
	TFunction& operator=(TFunction&&) noexcept = default;

	TFunction& operator=(std::nullptr_t)
	{
		Storage.Reset();
		return *this;
	}

	ReturnType operator()(ParamTypes... Params) const { return Storage.Call(static_cast<ParamTypes&&>(Params)...); }

	[[nodiscard]] bool IsSet() const { return Storage.IsSet(); }
	explicit operator bool() const { return Storage.IsSet(); }
	void Reset() { Storage.Reset(); }

	friend bool operator==(const TFunction& Func, std::nullptr_t) { return !Func.IsSet(); }

private:
	StandIn::Private::TFunctionStorage<true, ReturnType, ParamTypes...> Storage;
};

template <typename ReturnType, typename... ParamTypes>
class TUniqueFunction<ReturnType(ParamTypes...)>
{
public:
	TUniqueFunction() = default;
	TUniqueFunction(std::nullptr_t) {}

	template <typename FunctorType>
		requires(!std::is_same_v<std::decay_t<FunctorType>, TUniqueFunction> && StandIn::Private::TIsCompatibleFunctor<FunctorType, ReturnType, ParamTypes...>)
	TUniqueFunction(FunctorType&& Functor)
	{
		Storage.Bind(static_cast<FunctorType&&>(Functor));
	}

	TUniqueFunction(const TUniqueFunction&) = delete;
	TUniqueFunction& operator=(const TUniqueFunction&) = delete;
	TUniqueFunction(TUniqueFunction&&) noexcept = default;
	TUniqueFunction& operator=(TUniqueFunction&&) noexcept = default;

	TUniqueFunction& operator=(std::nullptr_t)
	{
		Storage.Reset();
		return *this;
	}

	ReturnType operator()(ParamTypes... Params) const { return Storage.Call(static_cast<ParamTypes&&>(Params)...); }

	[[nodiscard]] bool IsSet() const { return Storage.IsSet(); }
	explicit operator bool() const { return Storage.IsSet(); }
	void Reset() { Storage.Reset(); }

	friend bool operator==(const TUniqueFunction& Func, std::nullptr_t) { return !Func.IsSet(); }

private:
	StandIn::Private::TFunctionStorage<false, ReturnType, ParamTypes...> Storage;
};

// Non-owning view of a callable; the callable must outlive the reference.
template <typename ReturnType, typename... ParamTypes>
class TFunctionRef<ReturnType(ParamTypes...)>
{
public:
	template <typename FunctorType>
		requires(!std::is_same_v<std::decay_t<FunctorType>, TFunctionRef> && StandIn::Private::TIsCompatibleFunctor<FunctorType, ReturnType, ParamTypes...>)
	TFunctionRef(FunctorType&& Functor)
	{
		using DecayedType = std::decay_t<FunctorType>;
		if constexpr (std::is_function_v<std::remove_pointer_t<DecayedType>> && std::is_pointer_v<DecayedType>)
		{
			checkf(Functor != nullptr, TEXT("Cannot bind a null function pointer to a TFunctionRef"));
			Target.Function = reinterpret_cast<void (*)()>(static_cast<DecayedType>(Functor));
			Thunk = [](const FTarget& InTarget, ParamTypes&&... Params) -> ReturnType
			{
				return static_cast<ReturnType>(std::invoke(reinterpret_cast<DecayedType>(InTarget.Function), static_cast<ParamTypes&&>(Params)...));
			};
		}
		else
		{
			Target.Object = const_cast<void*>(static_cast<const void*>(std::addressof(Functor)));
			using StoredType = std::remove_reference_t<FunctorType>;
			Thunk = [](const FTarget& InTarget, ParamTypes&&... Params) -> ReturnType
			{
				return static_cast<ReturnType>(std::invoke(*static_cast<StoredType*>(InTarget.Object), static_cast<ParamTypes&&>(Params)...));
			};
		}
	}

	TFunctionRef(const TFunctionRef&) = default;
	TFunctionRef& operator=(const TFunctionRef&) = delete;

	ReturnType operator()(ParamTypes... Params) const { return Thunk(Target, static_cast<ParamTypes&&>(Params)...); }

private:
	union FTarget
	{
		void* Object;
		void (*Function)();
	};

	FTarget Target{};
	ReturnType (*Thunk)(const FTarget&, ParamTypes&&...) = nullptr;
};
