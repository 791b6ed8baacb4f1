// TOptional, TTuple/TPair, MakeTuple/Tie, and the small template utilities.
#include "Containers/Map.h"
#include "Misc/EnumClassFlags.h"
#include "Misc/Optional.h"
#include "Templates/Tuple.h"
#include "Templates/TypeHash.h"
#include "Templates/UniquePtr.h"
#include "Templates/UnrealTemplate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
	enum class ETestFlags : uint8
	{
		None = 0,
		A = 1 << 0,
		B = 1 << 1,
		C = 1 << 2,
	};
	ENUM_CLASS_FLAGS(ETestFlags)
}

TEST(TemplatesOptional, SetResetAndAccess)
{
	TOptional<std::string> Value;
	EXPECT_FALSE(Value.IsSet());
	EXPECT_FALSE(static_cast<bool>(Value));
	EXPECT_EQ(Value.Get("fallback"), "fallback");
	EXPECT_EQ(Value.GetPtrOrNull(), nullptr);
	EXPECT_TRUE(Value == NullOpt);

	Value = std::string("hello");
	EXPECT_TRUE(Value.IsSet());
	EXPECT_EQ(Value.GetValue(), "hello");
	EXPECT_EQ(*Value, "hello");
	EXPECT_EQ(Value->size(), 5u);
	EXPECT_EQ(Value.Get("fallback"), "hello");

	Value.Emplace(3, 'x');
	EXPECT_EQ(*Value, "xxx");
	Value.Reset();
	EXPECT_FALSE(Value.IsSet());
	Value = NullOpt;
	EXPECT_FALSE(Value.IsSet());
}

TEST(TemplatesOptional, ComparisonAndOwnership)
{
	EXPECT_TRUE(TOptional<int>(3) == TOptional<int>(3));
	EXPECT_FALSE(TOptional<int>(3) == TOptional<int>(4));
	EXPECT_FALSE(TOptional<int>(3) == TOptional<int>());
	EXPECT_TRUE(TOptional<int>() == TOptional<int>());
	EXPECT_TRUE(TOptional<int>(0) != NullOpt);
	EXPECT_EQ(GetTypeHash(TOptional<int>(5)), GetTypeHash(5));

	std::shared_ptr<int> Tracker = std::make_shared<int>(1);
	{
		TOptional<std::shared_ptr<int>> Holder(Tracker);
		TOptional<std::shared_ptr<int>> Copy = Holder;
		EXPECT_EQ(Tracker.use_count(), 3);
		Holder.Reset();
		EXPECT_EQ(Tracker.use_count(), 2);
		TOptional<std::shared_ptr<int>> Moved = MoveTemp(Copy);
		EXPECT_EQ(Tracker.use_count(), 2) << "moving transfers the reference";
		EXPECT_TRUE(Moved.IsSet());
	}
	EXPECT_EQ(Tracker.use_count(), 1);

	TOptional<std::unique_ptr<int>> MoveOnly;
	MoveOnly.Emplace(new int(4));
	EXPECT_EQ(**MoveOnly, 4);
}

TEST(TemplatesTuple, PairMembersAndGet)
{
	TPair<std::string, int> Pair("key", 1);
	EXPECT_EQ(Pair.Key, "key");
	EXPECT_EQ(Pair.Value, 1);
	Pair.Get<1>() = 2;
	EXPECT_EQ(Pair.Value, 2);
	EXPECT_EQ(Get<0>(Pair), "key");
	auto& [Key, Value] = Pair;
	Value = 3;
	EXPECT_EQ(Pair.Value, 3);
	EXPECT_EQ(Key, "key");
	EXPECT_TRUE(Pair == (TPair<std::string, int>("key", 3)));
	EXPECT_TRUE((TPair<int, int>(1, 5)) < (TPair<int, int>(2, 0)));
	EXPECT_TRUE((TPair<int, int>(1, 5)) < (TPair<int, int>(1, 6)));
}

TEST(TemplatesTuple, TupleOperations)
{
	TTuple<int, std::string, double> Tuple(1, "two", 3.5);
	EXPECT_EQ(Tuple.Get<0>(), 1);
	EXPECT_EQ(Tuple.Get<1>(), "two");
	EXPECT_DOUBLE_EQ(Get<2>(Tuple), 3.5);
	static_assert(TTupleArity<decltype(Tuple)>::Value == 3);

	auto Made = MakeTuple(7, std::string("x"), 'c');
	int A = 0;
	std::string B;
	char C = 0;
	Tie(A, B, C) = Made;
	EXPECT_EQ(A, 7);
	EXPECT_EQ(B, "x");
	EXPECT_EQ(C, 'c');

	// ApplyAfter passes the extra arguments first, then the elements; ApplyBefore the other way round.
	const std::string After = Tuple.ApplyAfter([](const std::string& Prefix, int I, const std::string& S, double) { return Prefix + std::to_string(I) + S; }, std::string("p:"));
	EXPECT_EQ(After, "p:1two");
	const std::string Before = Tuple.ApplyBefore([](int I, const std::string& S, double, const std::string& Suffix) { return std::to_string(I) + S + Suffix; }, std::string(":s"));
	EXPECT_EQ(Before, "1two:s");

	auto [X, Y, Z] = Made;
	EXPECT_EQ(X, 7);
	EXPECT_EQ(Y, "x");
	EXPECT_EQ(Z, 'c');

	int Sum = 0;
	VisitTupleElements([&Sum](const auto& Element) { Sum += static_cast<int>(sizeof(Element)); }, MakeTuple(int8(1), int32(2)));
	EXPECT_EQ(Sum, 5);
}

TEST(TemplatesTuple, TuplesAsMapKeys)
{
	TMap<TTuple<int, char, int>, int> Map;
	Map.Add(MakeTuple(1, 'a', 2), 10);
	Map.Add(MakeTuple(1, 'a', 3), 20);
	Map.Add(MakeTuple(1, 'a', 2), 30);
	EXPECT_EQ(Map.Num(), 2);
	EXPECT_EQ(Map.FindRef(MakeTuple(1, 'a', 2)), 30);
	EXPECT_NE(GetTypeHash(MakeTuple(1, 2, 3)), GetTypeHash(MakeTuple(3, 2, 1)));
}

TEST(TemplatesUtility, TypeHashesAndHelpers)
{
	EXPECT_EQ(GetTypeHash(int32(77)), 77u);
	EXPECT_EQ(GetTypeHash(0.0f), GetTypeHash(-0.0f)) << "equal values hash equally";
	EXPECT_EQ(GetTypeHash(0.0), GetTypeHash(-0.0));
	EXPECT_NE(GetTypeHash(int64(1)), GetTypeHash(int64(1) << 32));
	EXPECT_EQ(GetTypeHash(ETestFlags::B), GetTypeHash(uint8(2)));
	int Local = 0;
	EXPECT_EQ(GetTypeHash(&Local), GetTypeHash(&Local));
	EXPECT_NE(HashCombine(1, 2), HashCombine(2, 1));
	EXPECT_NE(HashCombineFast(1, 2), HashCombineFast(2, 1));

	int First = 1;
	int Second = 2;
	Swap(First, Second);
	EXPECT_EQ(First, 2);
	EXPECT_EQ(Second, 1);
	{
		TGuardValue<int> Guard(First, 50);
		EXPECT_EQ(First, 50);
	}
	EXPECT_EQ(First, 2);
	std::string Moved = "abc";
	std::string Target = MoveTemp(Moved);
	EXPECT_EQ(Target, "abc");
	EXPECT_EQ(CopyTemp(Target), "abc");
	EXPECT_EQ(ExchangeValue(First, 9), 2);
	EXPECT_EQ(First, 9);
}

TEST(TemplatesUtility, EnumClassFlags)
{
	ETestFlags Flags = ETestFlags::A | ETestFlags::C;
	EXPECT_TRUE(EnumHasAnyFlags(Flags, ETestFlags::A | ETestFlags::B));
	EXPECT_FALSE(EnumHasAllFlags(Flags, ETestFlags::A | ETestFlags::B));
	EXPECT_TRUE(EnumHasAllFlags(Flags, ETestFlags::A | ETestFlags::C));
	EnumAddFlags(Flags, ETestFlags::B);
	EnumRemoveFlags(Flags, ETestFlags::A);
	EXPECT_EQ(Flags, ETestFlags::B | ETestFlags::C);
	EXPECT_TRUE(!(Flags & ETestFlags::A));
	Flags &= ~ETestFlags::C;
	EXPECT_EQ(Flags, ETestFlags::B);
	Flags ^= ETestFlags::B;
	EXPECT_EQ(Flags, ETestFlags::None);
}

TEST(TemplatesUtility, UniquePtrOwnership)
{
	std::shared_ptr<int> Tracker = std::make_shared<int>(0);
	{
		TUniquePtr<std::shared_ptr<int>> Owner = MakeUnique<std::shared_ptr<int>>(Tracker);
		EXPECT_TRUE(Owner.IsValid());
		EXPECT_EQ(Tracker.use_count(), 2);
		TUniquePtr<std::shared_ptr<int>> Moved = MoveTemp(Owner);
		EXPECT_FALSE(Owner.IsValid());
		EXPECT_TRUE(Owner == nullptr);
		std::shared_ptr<int>* Released = Moved.Release();
		EXPECT_FALSE(Moved.IsValid());
		Moved.Reset(Released);
	}
	EXPECT_EQ(Tracker.use_count(), 1);

	TUniquePtr<int[]> Array = MakeUnique<int[]>(4);
	Array[3] = 5;
	EXPECT_EQ(Array[0], 0);
	EXPECT_EQ(Array[3], 5);
}

using TemplatesOptionalDeathTest = testing::Test;

TEST(TemplatesOptionalDeathTest, GetValueOnUnsetIsACheckFailure)
{
	TOptional<int> Unset;
	EXPECT_DEATH((void)Unset.GetValue(), "It is an error to call GetValue\\(\\) on an unset TOptional");
}
