// TFunction, TUniqueFunction and TFunctionRef: binding, copying, move-only captures and unset calls.
#include "Templates/Function.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
	int Triple(int Value)
	{
		return Value * 3;
	}

	int CallRef(TFunctionRef<int(int)> Func, int Value)
	{
		return Func(Value);
	}

	struct FAdder
	{
		int Base;
		int Add(int Value) const { return Base + Value; }
	};
}

TEST(TemplatesFunction, BindsCallableKinds)
{
	TFunction<int(int)> FromLambda = [](int V) { return V + 1; };
	TFunction<int(int)> FromPointer = &Triple;
	FAdder Adder{10};
	TFunction<int(int)> FromBind = [&Adder](int V) { return Adder.Add(V); };
	TFunction<int(const FAdder&, int)> FromMember = &FAdder::Add;
	EXPECT_EQ(FromLambda(1), 2);
	EXPECT_EQ(FromPointer(2), 6);
	EXPECT_EQ(FromBind(5), 15);
	EXPECT_EQ(FromMember(Adder, 1), 11);

	TFunction<void(std::string&)> Appender = [](std::string& Text) { Text += "!"; };
	std::string Text = "hi";
	Appender(Text);
	EXPECT_EQ(Text, "hi!");
}

TEST(TemplatesFunction, UnsetStates)
{
	TFunction<void()> Empty;
	EXPECT_FALSE(Empty.IsSet());
	EXPECT_FALSE(static_cast<bool>(Empty));
	EXPECT_TRUE(Empty == nullptr);

	int (*NullPointer)(int) = nullptr;
	TFunction<int(int)> FromNull = NullPointer;
	EXPECT_FALSE(FromNull.IsSet()) << "a null function pointer binds nothing";

	TFunction<int(int)> Set = &Triple;
	EXPECT_TRUE(Set.IsSet());
	Set = nullptr;
	EXPECT_FALSE(Set.IsSet());

	TUniqueFunction<int(int)> FromEmptyFunction = TFunction<int(int)>();
	EXPECT_FALSE(FromEmptyFunction.IsSet());
}

// Copies own separate callables: a mutable lambda's state is not shared between copies.
TEST(TemplatesFunction, CopiesAreIndependent)
{
	TFunction<int()> Counter = [Count = 0]() mutable { return ++Count; };
	EXPECT_EQ(Counter(), 1);
	TFunction<int()> Copy = Counter;
	EXPECT_EQ(Copy(), 2);
	EXPECT_EQ(Copy(), 3);
	EXPECT_EQ(Counter(), 2);

	std::shared_ptr<int> Tracker = std::make_shared<int>(0);
	{
		TFunction<void()> Holder = [Tracker]() {};
		TFunction<void()> Second = Holder;
		EXPECT_EQ(Tracker.use_count(), 3);
		TFunction<void()> Moved = MoveTemp(Holder);
		EXPECT_EQ(Tracker.use_count(), 3);
		EXPECT_FALSE(Holder.IsSet());
	}
	EXPECT_EQ(Tracker.use_count(), 1) << "captures are released exactly once";
}

TEST(TemplatesFunction, UniqueFunctionHoldsMoveOnlyCaptures)
{
	auto Owned = std::make_unique<std::string>("payload");
	TUniqueFunction<std::string()> Func = [Owned = MoveTemp(Owned)]() { return *Owned; };
	EXPECT_EQ(Func(), "payload");
	TUniqueFunction<std::string()> Moved = MoveTemp(Func);
	EXPECT_FALSE(Func.IsSet());
	EXPECT_EQ(Moved(), "payload");

	TUniqueFunction<std::unique_ptr<int>(int)> Factory = [](int V) { return std::make_unique<int>(V); };
	EXPECT_EQ(*Factory(4), 4);

	TUniqueFunction<void()> Reassigned = [Keep = std::make_unique<int>(1)]() {};
	Reassigned = [] {};
	EXPECT_TRUE(Reassigned.IsSet());
	Reassigned.Reset();
	EXPECT_FALSE(Reassigned.IsSet());
}

TEST(TemplatesFunction, FunctionRefCallsWithoutOwning)
{
	int Calls = 0;
	auto Lambda = [&Calls](int V) {
		++Calls;
		return V * 2;
	};
	EXPECT_EQ(CallRef(Lambda, 4), 8);
	EXPECT_EQ(CallRef(&Triple, 4), 12);
	EXPECT_EQ(CallRef([](int V) { return -V; }, 4), -4);
	TFunction<int(int)> Owned = [](int V) { return V + 100; };
	EXPECT_EQ(CallRef(Owned, 1), 101);
	EXPECT_EQ(Calls, 1);
}

using TemplatesFunctionDeathTest = testing::Test;

TEST(TemplatesFunctionDeathTest, CallingUnsetFunctionIsACheckFailure)
{
	TFunction<void()> Empty;
	EXPECT_DEATH(Empty(), "Attempting to call an unbound TFunction");
	TUniqueFunction<int()> EmptyUnique;
	EXPECT_DEATH((void)EmptyUnique(), "Attempting to call an unbound TFunction");
}
