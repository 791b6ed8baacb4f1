// Stand-in for the engine's Async/Future.h: TFuture, TSharedFuture and TPromise.
#pragma once

#include "CoreTypes.h"
#include "Misc/AssertionMacros.h"
#include "Misc/DateTime.h"
#include "Misc/Timespan.h"
#include "Templates/Function.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

template <typename ResultType> class TFuture;
template <typename ResultType> class TSharedFuture;
template <typename ResultType> class TPromise;

namespace StandIn::Private
{
	struct FFutureVoid
	{
	};

	template <typename ResultType>
	using TFutureStorageType = std::conditional_t<std::is_void_v<ResultType>, FFutureVoid, ResultType>;

	// The state a promise and its future share: the result, a completion flag, and what runs on completion.
	template <typename ResultType>
	class TFutureState
	{
	public:
		using StorageType = TFutureStorageType<ResultType>;

		TFutureState() = default;

		explicit TFutureState(TUniqueFunction<void()>&& InCompletionCallback)
			: CompletionCallback(std::move(InCompletionCallback))
		{
		}

		bool IsComplete() const
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			return bComplete;
		}

		void Wait() const
		{
			std::unique_lock<std::mutex> Lock(Mutex);
			Completed.wait(Lock, [this] { return bComplete; });
		}

		// Real time: futures wait for real threads.
		bool WaitFor(double Seconds) const
		{
			std::unique_lock<std::mutex> Lock(Mutex);
			if (!(Seconds > 0.0))
			{
				return bComplete;
			}
			const auto Duration = std::chrono::duration<double>(Seconds < 1.0e9 ? Seconds : 1.0e9);
			return Completed.wait_for(Lock, Duration, [this] { return bComplete; });
		}

		template <typename... ArgTypes>
		void EmplaceResult(ArgTypes&&... Args)
		{
			TUniqueFunction<void()> Callback;
			TUniqueFunction<void()> Next;
			{
				std::lock_guard<std::mutex> Lock(Mutex);
				checkf(!bComplete, TEXT("The promise's value was already set"));
				Result.emplace(std::forward<ArgTypes>(Args)...);
				bComplete = true;
				Callback = std::move(CompletionCallback);
				Next = std::move(Continuation);
			}
			Completed.notify_all();
			if (Callback)
			{
				Callback();
			}
			if (Next)
			{
				Next();
			}
		}

		StorageType& GetResult()
		{
			Wait();
			return *Result;
		}

		// Runs InContinuation when the state completes, or at once if it already has.
		void SetContinuation(TUniqueFunction<void()>&& InContinuation)
		{
			{
				std::lock_guard<std::mutex> Lock(Mutex);
				if (!bComplete)
				{
					Continuation = std::move(InContinuation);
					return;
				}
			}
			if (InContinuation)
			{
				InContinuation();
			}
		}

	private:
		mutable std::mutex Mutex;
		mutable std::condition_variable Completed;
		bool bComplete = false;
		std::optional<StorageType> Result;
		TUniqueFunction<void()> CompletionCallback;
		TUniqueFunction<void()> Continuation;
	};

	// Fulfils Promise with the result of Function() (or just fulfils it for void).
	template <typename ResultType, typename FunctionType>
	void SetPromiseFromCall(TPromise<ResultType>& Promise, FunctionType& Function)
	{
		if constexpr (std::is_void_v<ResultType>)
		{
			Function();
			Promise.SetValue();
		}
		else
		{
			Promise.SetValue(Function());
		}
	}
}

template <typename ResultType>
class TFutureBase
{
public:
	bool IsReady() const { return State && State->IsComplete(); }
	bool IsValid() const { return State != nullptr; }

	void Wait() const
	{
		if (State)
		{
			State->Wait();
		}
	}

	// True when the result arrived within the (real-time) duration.
	bool WaitFor(const FTimespan& Duration) const
	{
		return State ? State->WaitFor(Duration.GetTotalSeconds()) : false;
	}

	bool WaitUntil(const FDateTime& Time) const
	{
		return WaitFor(Time - FDateTime::UtcNow());
	}

protected:
	using FState = StandIn::Private::TFutureState<ResultType>;

	TFutureBase() = default;

	explicit TFutureBase(std::shared_ptr<FState> InState)
		: State(std::move(InState))
	{
	}

	std::shared_ptr<FState> State;
};

// Move-only handle on a result that a promise sets later.
template <typename ResultType>
class TFuture : public TFutureBase<ResultType>
{
	using Super = TFutureBase<ResultType>;
	using typename Super::FState;
	using StorageType = StandIn::Private::TFutureStorageType<ResultType>;

	template <typename> friend class TPromise;
	template <typename> friend class TFuture;

public:
	TFuture() = default;
	TFuture(TFuture&&) = default;
	TFuture& operator=(TFuture&&) = default;
	TFuture(const TFuture&) = delete;
	TFuture& operator=(const TFuture&) = delete;

	// Waits for the result and returns it (the future keeps it).
	decltype(auto) Get() const
	{
		checkf(this->State != nullptr, TEXT("Get on an invalid TFuture"));
		if constexpr (std::is_void_v<ResultType>)
		{
			this->State->Wait();
		}
		else
		{
			return static_cast<ResultType&>(this->State->GetResult());
		}
	}

	// Waits for the result and moves it out; the future is invalid afterwards.
	ResultType Consume()
	{
		checkf(this->State != nullptr, TEXT("Consume on an invalid TFuture"));
		std::shared_ptr<FState> Local = std::move(this->State);
		if constexpr (std::is_void_v<ResultType>)
		{
			Local->Wait();
		}
		else
		{
			return ResultType(std::move(Local->GetResult()));
		}
	}

	TSharedFuture<ResultType> Share()
	{
		return TSharedFuture<ResultType>(std::move(this->State));
	}

	void Reset() { this->State.reset(); }

	// Continuation that receives this future (ready); this future becomes invalid.
	template <typename FuncType>
	auto Then(FuncType&& Continuation) -> TFuture<std::invoke_result_t<std::decay_t<FuncType>&, TFuture<ResultType>>>
	{
		using NextType = std::invoke_result_t<std::decay_t<FuncType>&, TFuture<ResultType>>;
		checkf(this->State != nullptr, TEXT("Then on an invalid TFuture"));
		TPromise<NextType> Promise;
		TFuture<NextType> Result = Promise.GetFuture();
		std::shared_ptr<FState> Source = std::move(this->State);
		// The continuation lives in the state it reads, so it holds it weakly; whoever completes the
		// state holds it strongly while the continuation runs.
		std::weak_ptr<FState> Weak = Source;
		Source->SetContinuation([Promise = std::move(Promise), Weak = std::move(Weak), Func = std::decay_t<FuncType>(std::forward<FuncType>(Continuation))]() mutable
		{
			auto Call = [&]() -> NextType { return Func(TFuture<ResultType>(Weak.lock())); };
			StandIn::Private::SetPromiseFromCall(Promise, Call);
		});
		return Result;
	}

	// Continuation that receives the result itself; this future becomes invalid.
	template <typename FuncType>
	auto Next(FuncType&& Continuation)
	{
		if constexpr (std::is_void_v<ResultType>)
		{
			return Then([Func = std::decay_t<FuncType>(std::forward<FuncType>(Continuation))](TFuture<void> Self) mutable { Self.Get(); return Func(); });
		}
		else
		{
			return Then([Func = std::decay_t<FuncType>(std::forward<FuncType>(Continuation))](TFuture<ResultType> Self) mutable { return Func(Self.Consume()); });
		}
	}

private:
	explicit TFuture(std::shared_ptr<FState> InState)
		: Super(std::move(InState))
	{
	}
};

// Copyable handle on a result; Get returns a const reference shared by every copy.
template <typename ResultType>
class TSharedFuture : public TFutureBase<ResultType>
{
	using Super = TFutureBase<ResultType>;
	using typename Super::FState;

	template <typename> friend class TFuture;

public:
	TSharedFuture() = default;

	TSharedFuture(TFuture<ResultType>&& Future)
		: TSharedFuture(Future.Share())
	{
	}

	decltype(auto) Get() const
	{
		checkf(this->State != nullptr, TEXT("Get on an invalid TSharedFuture"));
		if constexpr (std::is_void_v<ResultType>)
		{
			this->State->Wait();
		}
		else
		{
			return static_cast<const ResultType&>(this->State->GetResult());
		}
	}

	void Reset() { this->State.reset(); }

private:
	explicit TSharedFuture(std::shared_ptr<FState> InState)
		: Super(std::move(InState))
	{
	}
};

// The writing side: sets the result once; its future (taken once) reads it.
template <typename ResultType>
class TPromise
{
	using FState = StandIn::Private::TFutureState<ResultType>;
	using StorageType = StandIn::Private::TFutureStorageType<ResultType>;

public:
	TPromise()
		: State(std::make_shared<FState>())
	{
	}

	// CompletionCallback runs on the thread that sets the value, right after it is set.
	explicit TPromise(TUniqueFunction<void()>&& CompletionCallback)
		: State(std::make_shared<FState>(std::move(CompletionCallback)))
	{
	}

	TPromise(TPromise&&) = default;
	TPromise& operator=(TPromise&&) = default;
	TPromise(const TPromise&) = delete;
	TPromise& operator=(const TPromise&) = delete;

	TFuture<ResultType> GetFuture()
	{
		checkf(State != nullptr && !bFutureRetrieved, TEXT("The promise's future was already taken"));
		bFutureRetrieved = true;
		return TFuture<ResultType>(State);
	}

	bool IsSet() const { return State && State->IsComplete(); }

	void SetValue(const StorageType& Value)
		requires(!std::is_void_v<ResultType>)
	{
		State->EmplaceResult(Value);
	}

	void SetValue(StorageType&& Value)
		requires(!std::is_void_v<ResultType>)
	{
		State->EmplaceResult(std::move(Value));
	}

	void SetValue()
		requires(std::is_void_v<ResultType>)
	{
		State->EmplaceResult();
	}

	template <typename... ArgTypes>
	void EmplaceValue(ArgTypes&&... Args)
	{
		State->EmplaceResult(std::forward<ArgTypes>(Args)...);
	}

private:
	std::shared_ptr<FState> State;
	bool bFutureRetrieved = false;
};

template <typename ResultType, typename... ArgTypes>
TFuture<ResultType> MakeFulfilledPromise(ArgTypes&&... Args)
{
	TPromise<ResultType> Promise;
	Promise.EmplaceValue(std::forward<ArgTypes>(Args)...);
	return Promise.GetFuture();
}
