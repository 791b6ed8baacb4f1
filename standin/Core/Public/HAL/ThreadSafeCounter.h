// Stand-in for the engine's HAL/ThreadSafeCounter.h: an atomic int32 counter.
#pragma once

#include "CoreTypes.h"

#include <atomic>

class FThreadSafeCounter
{
public:
	using IntegerType = int32;

	FThreadSafeCounter() = default;
	FThreadSafeCounter(const FThreadSafeCounter& Other)
		: Counter(Other.GetValue())
	{
	}
	explicit FThreadSafeCounter(int32 Value)
		: Counter(Value)
	{
	}
	FThreadSafeCounter& operator=(const FThreadSafeCounter&) = delete;

	// Each returns the new value, like the engine's.
	int32 Increment() { return Counter.fetch_add(1) + 1; }
	int32 Decrement() { return Counter.fetch_sub(1) - 1; }
	int32 Add(int32 Amount) { return Counter.fetch_add(Amount) + Amount; }
	int32 Subtract(int32 Amount) { return Counter.fetch_sub(Amount) - Amount; }
	// Returns the previous value.
	int32 Set(int32 Value) { return Counter.exchange(Value); }
	int32 Reset() { return Counter.exchange(0); }
	[[nodiscard]] int32 GetValue() const { return Counter.load(); }

private:
	std::atomic<int32> Counter{0};
};

class FThreadSafeCounter64
{
public:
	FThreadSafeCounter64() = default;
	FThreadSafeCounter64(const FThreadSafeCounter64& Other)
		: Counter(Other.GetValue())
	{
	}
	explicit FThreadSafeCounter64(int64 Value)
		: Counter(Value)
	{
	}
	FThreadSafeCounter64& operator=(const FThreadSafeCounter64&) = delete;

	int64 Increment() { return Counter.fetch_add(1) + 1; }
	int64 Decrement() { return Counter.fetch_sub(1) - 1; }
	int64 Add(int64 Amount) { return Counter.fetch_add(Amount) + Amount; }
	int64 Subtract(int64 Amount) { return Counter.fetch_sub(Amount) - Amount; }
	int64 Set(int64 Value) { return Counter.exchange(Value); }
	int64 Reset() { return Counter.exchange(0); }
	[[nodiscard]] int64 GetValue() const { return Counter.load(); }

private:
	std::atomic<int64> Counter{0};
};
