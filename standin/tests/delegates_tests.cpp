// Delegates: binding kinds with payloads, lifetime of shared-pointer bindings, handles, and multicast broadcasts
// that add or remove bindings while they run.
#include "Delegates/Delegate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

DECLARE_DELEGATE_RetVal_TwoParams(int32, FTestCombine, int32, int32);
DECLARE_DELEGATE_OneParam(FTestOnText, const std::string&);
DECLARE_MULTICAST_DELEGATE_OneParam(FTestOnValue, int32);
DECLARE_TS_MULTICAST_DELEGATE_OneParam(FTestOnValueThreadSafe, int32);
DECLARE_DELEGATE_NineParams(FTestNine, int32, int32, int32, int32, int32, int32, int32, int32, int32);
DECLARE_DELEGATE_RetVal(std::string, FTestName);

namespace
{
	int32 Subtract(int32 A, int32 B)
	{
		return A - B;
	}

	int32 SubtractScaled(int32 A, int32 B, int32 Scale)
	{
		return (A - B) * Scale;
	}

	struct FListener : TSharedFromThis<FListener>
	{
		static inline int Destroyed = 0;
		int32 Total = 0;
		std::vector<std::string> Log;

		~FListener() { ++Destroyed; }
		int32 Combine(int32 A, int32 B) { return A * B + Total; }
		int32 CombineWithPayload(int32 A, int32 B, int32 Extra) { return A * B + Extra; }
		int32 ConstCombine(int32 A, int32 B) const { return A + B + 1000; }
		void OnValue(int32 Value) { Total += Value; }
		void OnValueTagged(int32 Value, std::string Tag) { Log.push_back(Tag + std::to_string(Value)); }
		void OnText(const std::string& Text, int32 Index) { Log.push_back(Text + std::to_string(Index)); }
	};

	class FPublisher
	{
	public:
		DECLARE_EVENT_OneParam(FPublisher, FOnPublished, int32);
		FOnPublished& OnPublished() { return Published; }
		void Publish(int32 Value) { Published.Broadcast(Value); }

	private:
		FOnPublished Published;
	};
}

TEST(Delegates, BindingKindsWithPayloads)
{
	const TSharedRef<FListener> Listener = MakeShared<FListener>();
	Listener->Total = 5;
	FListener RawListener;
	RawListener.Total = 1;
	const FListener& ConstListener = RawListener;

	struct FCase
	{
		const char* Name;
		FTestCombine Delegate;
		int32 Expected;
	};
	const std::vector<FCase> Cases = {
		{"static", FTestCombine::CreateStatic(&Subtract), 7 - 3},
		{"static with payload", FTestCombine::CreateStatic(&SubtractScaled, 10), (7 - 3) * 10},
		{"lambda", FTestCombine::CreateLambda([](int32 A, int32 B) { return A + B; }), 10},
		{"lambda with payloads", FTestCombine::CreateLambda([](int32 A, int32 B, std::string Tag, int32 Bonus) { return A + B + static_cast<int32>(Tag.size()) + Bonus; }, std::string("abc"), 100), 10 + 3 + 100},
		{"raw", FTestCombine::CreateRaw(&RawListener, &FListener::Combine), 21 + 1},
		{"raw const", FTestCombine::CreateRaw(&ConstListener, &FListener::ConstCombine), 1010},
		{"raw with payload", FTestCombine::CreateRaw(&RawListener, &FListener::CombineWithPayload, 9), 21 + 9},
		{"shared ref", FTestCombine::CreateSP(Listener, &FListener::Combine), 21 + 5},
		{"shared this pointer", FTestCombine::CreateSP(&Listener.Get(), &FListener::CombineWithPayload, 2), 21 + 2},
		{"thread-safe shared", FTestCombine::CreateThreadSafeSP(Listener, &FListener::ConstCombine), 1010},
		{"weak lambda", FTestCombine::CreateWeakLambda(&Listener.Get(), [](int32 A, int32 B) { return A - B; }), 4},
		{"shared lambda", FTestCombine::CreateSPLambda(Listener, [](int32 A, int32 B, int32 C) { return A + B + C; }, 1), 11},
	};
	for (const FCase& Case : Cases)
	{
		ASSERT_TRUE(Case.Delegate.IsBound()) << Case.Name;
		EXPECT_EQ(Case.Delegate.Execute(7, 3), Case.Expected) << Case.Name;
	}

	FTestCombine Bound;
	Bound.BindSP(Listener, &FListener::CombineWithPayload, 4);
	EXPECT_EQ(Bound.Execute(2, 2), 8);
	EXPECT_TRUE(Bound.IsBoundToObject(&Listener.Get()));
	Bound.BindLambda([](int32, int32) { return -1; });
	EXPECT_FALSE(Bound.IsBoundToObject(&Listener.Get()));
	Bound.Unbind();
	EXPECT_FALSE(Bound.IsBound());

	FTestNine Nine;
	int32 Sum = 0;
	Nine.BindLambda([&Sum](int32 A, int32 B, int32 C, int32 D, int32 E, int32 F, int32 G, int32 H, int32 I) { Sum = A + B + C + D + E + F + G + H + I; });
	EXPECT_TRUE(Nine.ExecuteIfBound(1, 2, 3, 4, 5, 6, 7, 8, 9));
	EXPECT_EQ(Sum, 45);
}

// A shared-pointer binding holds only a weak reference: it neither keeps the object alive nor calls a dead one.
TEST(Delegates, SharedPointerBindingDoesNotOwnAndUnbindsOnDeath)
{
	FListener::Destroyed = 0;
	TSharedPtr<FListener> Listener = MakeShared<FListener>();
	FTestOnText OnText;
	OnText.BindSP(Listener.ToSharedRef(), &FListener::OnText, 0);
	FTestOnText Weak = FTestOnText::CreateWeakLambda(Listener.Get(), [](const std::string&) {});
	FTestOnText SPLambda = FTestOnText::CreateSPLambda(Listener.ToSharedRef(), [](const std::string&) {});
	EXPECT_EQ(Listener.GetSharedReferenceCount(), 1) << "bindings must not add strong references";
	EXPECT_TRUE(OnText.IsBound());
	EXPECT_TRUE(OnText.ExecuteIfBound("v"));
	EXPECT_EQ(Listener->Log, (std::vector<std::string>{"v0"}));

	Listener.Reset();
	EXPECT_EQ(FListener::Destroyed, 1);
	EXPECT_FALSE(OnText.IsBound());
	EXPECT_FALSE(OnText.ExecuteIfBound("late"));
	EXPECT_FALSE(Weak.IsBound());
	EXPECT_FALSE(Weak.ExecuteIfBound("late"));
	EXPECT_FALSE(SPLambda.IsBound());
	EXPECT_FALSE(SPLambda.ExecuteIfBound("late"));
}

TEST(Delegates, HandlesAreUniquePerBind)
{
	FDelegateHandle Default;
	EXPECT_FALSE(Default.IsValid());

	FTestOnText Delegate;
	EXPECT_FALSE(Delegate.GetHandle().IsValid());
	Delegate.BindLambda([](const std::string&) {});
	const FDelegateHandle First = Delegate.GetHandle();
	EXPECT_TRUE(First.IsValid());
	FTestOnText Copy = Delegate;
	EXPECT_EQ(Copy.GetHandle(), First) << "a copy is the same binding";
	Delegate.BindLambda([](const std::string&) {});
	EXPECT_NE(Delegate.GetHandle(), First);

	FDelegateHandle Reset = First;
	Reset.Reset();
	EXPECT_FALSE(Reset.IsValid());
	EXPECT_NE(Reset, First);

	FDelegateHandle Generated(FDelegateHandle::GenerateNewHandle);
	EXPECT_NE(Generated, First);
	EXPECT_NE(GetTypeHash(Generated), GetTypeHash(First));
}

// Copies own their payloads and callables, as the engine's delegate copies do.
TEST(Delegates, CopiesOwnTheirState)
{
	FTestName Counter = FTestName::CreateLambda([Count = 0]() mutable { return std::to_string(++Count); });
	EXPECT_EQ(Counter.Execute(), "1");
	FTestName Copy = Counter;
	EXPECT_EQ(Copy.Execute(), "2");
	EXPECT_EQ(Counter.Execute(), "2");
	FTestName Moved = MoveTemp(Counter);
	EXPECT_FALSE(Counter.IsBound());
	EXPECT_EQ(Moved.Execute(), "3");
}

// A delegate may rebind or unbind itself from inside its own call.
TEST(Delegates, SelfUnbindDuringExecute)
{
	FTestOnText Delegate;
	int Calls = 0;
	Delegate.BindLambda([&Delegate, &Calls, Guard = std::make_shared<int>(1)](const std::string& Text) {
		Delegate.Unbind();
		++Calls;
		EXPECT_EQ(*Guard, 1) << "the running lambda must stay alive";
		EXPECT_EQ(Text, "x");
	});
	EXPECT_TRUE(Delegate.ExecuteIfBound("x"));
	EXPECT_FALSE(Delegate.IsBound());
	EXPECT_EQ(Calls, 1);
}

TEST(Delegates, MulticastAddRemoveAndBroadcastOrder)
{
	FTestOnValue OnValue;
	EXPECT_FALSE(OnValue.IsBound());
	std::vector<std::string> Calls;
	const FDelegateHandle First = OnValue.AddLambda([&Calls](int32 V) { Calls.push_back("first" + std::to_string(V)); });
	const FDelegateHandle Second = OnValue.AddLambda([&Calls](int32 V) { Calls.push_back("second" + std::to_string(V)); });
	EXPECT_TRUE(First.IsValid());
	EXPECT_NE(First, Second);
	EXPECT_TRUE(OnValue.IsBound());

	OnValue.Broadcast(1);
	EXPECT_EQ(Calls, (std::vector<std::string>{"second1", "first1"})) << "newest binding runs first, as in the engine";

	Calls.clear();
	EXPECT_TRUE(OnValue.Remove(Second));
	EXPECT_FALSE(OnValue.Remove(Second));
	EXPECT_FALSE(OnValue.Remove(FDelegateHandle()));
	OnValue.Broadcast(2);
	EXPECT_EQ(Calls, (std::vector<std::string>{"first2"}));

	EXPECT_FALSE(OnValue.Add(FTestOnValue::FDelegate()).IsValid()) << "an unbound delegate is not added";
	OnValue.Clear();
	EXPECT_FALSE(OnValue.IsBound());
	Calls.clear();
	OnValue.Broadcast(3);
	EXPECT_TRUE(Calls.empty());
}

TEST(Delegates, MulticastRemoveAllByObject)
{
	const TSharedRef<FListener> Shared = MakeShared<FListener>();
	FListener Raw;
	FTestOnValue OnValue;
	OnValue.AddSP(Shared, &FListener::OnValue);
	OnValue.AddRaw(&Raw, &FListener::OnValue);
	OnValue.AddRaw(&Raw, &FListener::OnValueTagged, std::string("raw"));
	OnValue.AddWeakLambda(&Raw, [](int32) {});
	const FDelegateHandle Free = OnValue.AddLambda([](int32) {});
	EXPECT_TRUE(OnValue.IsBoundToObject(&Raw));
	OnValue.Broadcast(4);
	EXPECT_EQ(Raw.Total, 4);
	EXPECT_EQ(Raw.Log, (std::vector<std::string>{"raw4"}));
	EXPECT_EQ(Shared->Total, 4);

	EXPECT_EQ(OnValue.RemoveAll(&Raw), 3);
	EXPECT_FALSE(OnValue.IsBoundToObject(&Raw));
	OnValue.Broadcast(1);
	EXPECT_EQ(Raw.Total, 4);
	EXPECT_EQ(Shared->Total, 5);
	EXPECT_EQ(OnValue.RemoveAll(&Shared.Get()), 1);
	EXPECT_TRUE(OnValue.Remove(Free));
	EXPECT_FALSE(OnValue.IsBound());
}

TEST(Delegates, MulticastSkipsDeadSharedObjects)
{
	FListener::Destroyed = 0;
	TSharedPtr<FListener> Listener = MakeShared<FListener>();
	FTestOnValue OnValue;
	OnValue.AddSP(Listener.ToSharedRef(), &FListener::OnValue);
	EXPECT_TRUE(OnValue.IsBound());
	EXPECT_TRUE(Listener.IsUnique());
	Listener.Reset();
	EXPECT_EQ(FListener::Destroyed, 1);
	EXPECT_FALSE(OnValue.IsBound());
	OnValue.Broadcast(3); // must not touch the dead listener
	int Calls = 0;
	OnValue.AddLambda([&Calls](int32) { ++Calls; });
	OnValue.Broadcast(3);
	EXPECT_EQ(Calls, 1);
}

// Bindings changed during a broadcast: removing yourself is safe, a removed binding that has not run yet is
// skipped, and bindings added during the broadcast wait for the next one.
TEST(Delegates, MulticastChangesDuringBroadcast)
{
	FTestOnValue OnValue;
	std::vector<std::string> Calls;
	FDelegateHandle Oldest;
	FDelegateHandle SelfRemover;

	Oldest = OnValue.AddLambda([&Calls](int32) { Calls.push_back("oldest"); });
	OnValue.AddLambda([&Calls, &OnValue, &Oldest](int32) {
		Calls.push_back("remover");
		OnValue.Remove(Oldest);
	});
	SelfRemover = OnValue.AddLambda([&Calls, &OnValue, &SelfRemover, Keep = std::make_shared<int>(7)](int32) {
		OnValue.Remove(SelfRemover);
		Calls.push_back("self" + std::to_string(*Keep));
	});
	OnValue.AddLambda([&Calls, &OnValue](int32) {
		Calls.push_back("adder");
		OnValue.AddLambda([&Calls](int32) { Calls.push_back("added"); });
	});

	OnValue.Broadcast(0);
	EXPECT_EQ(Calls, (std::vector<std::string>{"adder", "self7", "remover"}));

	Calls.clear();
	OnValue.Broadcast(0);
	EXPECT_EQ(Calls, (std::vector<std::string>{"added", "adder", "remover"}));

	FTestOnValue Clearing;
	int ClearedCalls = 0;
	Clearing.AddLambda([&ClearedCalls](int32) { ++ClearedCalls; });
	Clearing.AddLambda([&Clearing](int32) { Clearing.Clear(); });
	Clearing.Broadcast(0);
	EXPECT_EQ(ClearedCalls, 0) << "Clear during a broadcast stops the remaining bindings";
	EXPECT_FALSE(Clearing.IsBound());
}

TEST(Delegates, MulticastCopyIsIndependent)
{
	FTestOnValue Original;
	int Calls = 0;
	Original.AddLambda([&Calls](int32) { ++Calls; });
	FTestOnValue Copy = Original;
	Original.Clear();
	Copy.Broadcast(1);
	EXPECT_EQ(Calls, 1);
	Original.Broadcast(1);
	EXPECT_EQ(Calls, 1);
}

TEST(Delegates, EventsBroadcastToSubscribers)
{
	FPublisher Publisher;
	int32 Received = 0;
	Publisher.OnPublished().AddLambda([&Received](int32 Value) { Received += Value; });
	Publisher.Publish(6);
	Publisher.Publish(1);
	EXPECT_EQ(Received, 7);
}

TEST(Delegates, ThreadSafeMulticastAcrossThreads)
{
	FTestOnValueThreadSafe OnValue;
	std::atomic<int> Total{0};
	std::vector<std::thread> Threads;
	for (int T = 0; T < 4; ++T)
	{
		Threads.emplace_back([&OnValue, &Total]() {
			for (int I = 0; I < 200; ++I)
			{
				const FDelegateHandle Handle = OnValue.AddLambda([&Total](int32 V) { Total += V; });
				OnValue.Broadcast(0);
				EXPECT_TRUE(OnValue.Remove(Handle));
			}
		});
	}
	for (std::thread& Thread : Threads)
	{
		Thread.join();
	}
	EXPECT_FALSE(OnValue.IsBound());
	OnValue.AddLambda([&Total](int32 V) { Total += V; });
	OnValue.Broadcast(5);
	EXPECT_EQ(Total, 5);
}

using DelegatesDeathTest = testing::Test;

TEST(DelegatesDeathTest, ExecutingUnboundOrDeadDelegateIsACheckFailure)
{
	FTestCombine Unbound;
	EXPECT_DEATH((void)Unbound.Execute(1, 2), "Execute called on an unbound delegate");

	TSharedPtr<FListener> Listener = MakeShared<FListener>();
	FTestCombine Dead = FTestCombine::CreateSP(Listener.ToSharedRef(), &FListener::Combine);
	Listener.Reset();
	EXPECT_DEATH((void)Dead.Execute(1, 2), "bound object no longer exists");
}
