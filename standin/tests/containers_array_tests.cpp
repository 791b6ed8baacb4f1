// TArray: editing, searching, sorting, sizing, element lifetimes and bounds checks.
#include "Containers/Array.h"
#include "Containers/ArrayView.h"
#include "Misc/ReverseIterate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
	std::vector<int> ToStd(const TArray<int>& Array)
	{
		return std::vector<int>(Array.GetData(), Array.GetData() + Array.Num());
	}

	std::vector<std::string> ToStd(const TArray<std::string>& Array)
	{
		return std::vector<std::string>(Array.GetData(), Array.GetData() + Array.Num());
	}

	// Counts live instances so leaks and double destruction show up.
	struct FTracked
	{
		static inline int Live = 0;
		int Value = 0;

		FTracked() { ++Live; }
		FTracked(int InValue) : Value(InValue) { ++Live; }
		FTracked(const FTracked& Other) : Value(Other.Value) { ++Live; }
		FTracked(FTracked&& Other) noexcept : Value(Other.Value) { Other.Value = -1; ++Live; }
		FTracked& operator=(const FTracked&) = default;
		FTracked& operator=(FTracked&& Other) noexcept
		{
			Value = Other.Value;
			Other.Value = -1;
			return *this;
		}
		~FTracked() { --Live; }
		bool operator==(const FTracked& Other) const { return Value == Other.Value; }
	};

	struct FKeyed
	{
		int Key;
		int Order;
		bool operator<(const FKeyed& Other) const { return Key < Other.Key; }
	};
}

TEST(ContainersArray, RemoveAtRanges)
{
	struct FCase
	{
		const char* Name;
		int Index;
		int Count;
		std::vector<int> Expected;
	};
	const std::vector<FCase> Cases = {
		{"first", 0, 1, {1, 2, 3, 4, 5}},
		{"last", 5, 1, {0, 1, 2, 3, 4}},
		{"middle run", 1, 3, {0, 4, 5}},
		{"tail run", 3, 3, {0, 1, 2}},
		{"everything", 0, 6, {}},
		{"zero count", 2, 0, {0, 1, 2, 3, 4, 5}},
		{"zero count at end", 6, 0, {0, 1, 2, 3, 4, 5}},
	};
	for (const FCase& Case : Cases)
	{
		TArray<int> Array = {0, 1, 2, 3, 4, 5};
		Array.RemoveAt(Case.Index, Case.Count);
		EXPECT_EQ(ToStd(Array), Case.Expected) << Case.Name;
	}
}

TEST(ContainersArray, RemoveAtShiftsNonTrivialElements)
{
	TArray<std::string> Array = {"zero", "one", "two", "three", "four"};
	Array.RemoveAt(1, 2, EAllowShrinking::No);
	EXPECT_EQ(ToStd(Array), (std::vector<std::string>{"zero", "three", "four"}));
	Array.RemoveAtSwap(0);
	EXPECT_EQ(ToStd(Array), (std::vector<std::string>{"four", "three"}));
}

TEST(ContainersArray, RemoveAtSwapFillsHoleFromTheEnd)
{
	struct FCase
	{
		int Index;
		int Count;
		std::vector<int> Expected;
	};
	const std::vector<FCase> Cases = {
		{0, 1, {5, 1, 2, 3, 4}},
		{5, 1, {0, 1, 2, 3, 4}},
		{1, 2, {0, 4, 5, 3}},
		{3, 3, {0, 1, 2}},
		{2, 3, {0, 1, 5}},
	};
	for (const FCase& Case : Cases)
	{
		TArray<int> Array = {0, 1, 2, 3, 4, 5};
		Array.RemoveAtSwap(Case.Index, Case.Count);
		EXPECT_EQ(ToStd(Array), Case.Expected) << "index " << Case.Index << " count " << Case.Count;
	}
}

TEST(ContainersArray, InsertPositions)
{
	struct FCase
	{
		const char* Name;
		int Index;
		std::vector<int> Expected;
	};
	const std::vector<FCase> Cases = {
		{"front", 0, {9, 1, 2, 3}},
		{"middle", 2, {1, 2, 9, 3}},
		{"end", 3, {1, 2, 3, 9}},
	};
	for (const FCase& Case : Cases)
	{
		TArray<int> Array = {1, 2, 3};
		EXPECT_EQ(Array.Insert(9, Case.Index), Case.Index) << Case.Name;
		EXPECT_EQ(ToStd(Array), Case.Expected) << Case.Name;
	}

	TArray<int> Target = {1, 5};
	Target.Insert(TArray<int>{2, 3, 4}, 1);
	EXPECT_EQ(ToStd(Target), (std::vector<int>{1, 2, 3, 4, 5}));
	Target.Insert({7, 8}, Target.Num());
	EXPECT_EQ(ToStd(Target), (std::vector<int>{1, 2, 3, 4, 5, 7, 8}));
	const int Raw[] = {-2, -1};
	Target.Insert(Raw, 2, 0);
	EXPECT_EQ(ToStd(Target), (std::vector<int>{-2, -1, 1, 2, 3, 4, 5, 7, 8}));
}

// Adding or inserting one of the array's own elements must survive the reallocation it triggers.
TEST(ContainersArray, AddAndInsertOwnElementAcrossReallocation)
{
	TArray<std::string> Array;
	Array.Add("a long enough string to live on the heap 0");
	for (int Step = 0; Step < 40; ++Step)
	{
		Array.Add(Array[0]);
		Array.Insert(Array.Last(), 0);
		Array.Emplace(Array[Array.Num() / 2]);
	}
	for (const std::string& Item : Array)
	{
		EXPECT_EQ(Item, "a long enough string to live on the heap 0");
	}

	TArray<std::string> Self = {"x", "y"};
	Self.Append(Self);
	Self.Insert(Self.GetData(), 2, 1);
	EXPECT_EQ(ToStd(Self), (std::vector<std::string>{"x", "x", "y", "y", "x", "y"}));
}

TEST(ContainersArray, RemoveAllEqualKeepsOrderAndCounts)
{
	TArray<int> Array = {3, 1, 3, 3, 2, 3};
	EXPECT_EQ(Array.Remove(3), 4);
	EXPECT_EQ(ToStd(Array), (std::vector<int>{1, 2}));
	EXPECT_EQ(Array.Remove(42), 0);

	// The item to remove may be an element of the array itself.
	TArray<std::string> Words = {"a", "b", "a", "c", "a"};
	EXPECT_EQ(Words.Remove(Words[0]), 3);
	EXPECT_EQ(ToStd(Words), (std::vector<std::string>{"b", "c"}));

	TArray<int> Single = {4, 5, 4};
	EXPECT_EQ(Single.RemoveSingle(4), 1);
	EXPECT_EQ(ToStd(Single), (std::vector<int>{5, 4}));
	EXPECT_EQ(Single.RemoveSingle(7), 0);

	TArray<int> Swapped = {1, 2, 1, 3};
	EXPECT_EQ(Swapped.RemoveSwap(1), 2);
	EXPECT_EQ(Swapped.Num(), 2);
	EXPECT_TRUE(Swapped.Contains(2));
	EXPECT_TRUE(Swapped.Contains(3));

	TArray<int> ByPredicate = {1, 2, 3, 4, 5, 6};
	EXPECT_EQ(ByPredicate.RemoveAll([](int Value) { return Value % 2 == 0; }), 3);
	EXPECT_EQ(ToStd(ByPredicate), (std::vector<int>{1, 3, 5}));
}

TEST(ContainersArray, SearchFunctions)
{
	const TArray<int> Array = {5, 7, 5, 9};
	EXPECT_EQ(Array.Find(5), 0);
	EXPECT_EQ(Array.FindLast(5), 2);
	EXPECT_EQ(Array.Find(6), INDEX_NONE);
	int32 Index = -5;
	EXPECT_TRUE(Array.Find(9, Index));
	EXPECT_EQ(Index, 3);
	EXPECT_FALSE(Array.FindLast(1, Index));
	EXPECT_EQ(Index, INDEX_NONE);
	EXPECT_EQ(Array.IndexOfByKey(7), 1);
	EXPECT_EQ(Array.IndexOfByPredicate([](int V) { return V > 6; }), 1);
	EXPECT_EQ(Array.FindLastByPredicate([](int V) { return V > 6; }), 3);
	ASSERT_NE(Array.FindByKey(9), nullptr);
	EXPECT_EQ(Array.FindByKey(9), &Array[3]);
	EXPECT_EQ(Array.FindByPredicate([](int V) { return V > 100; }), nullptr);
	EXPECT_TRUE(Array.ContainsByPredicate([](int V) { return V == 7; }));
	EXPECT_FALSE(Array.Contains(8));
	EXPECT_EQ(ToStd(Array.FilterByPredicate([](int V) { return V != 5; })), (std::vector<int>{7, 9}));
	EXPECT_EQ(Array.FilterByPredicate([](int) { return false; }).Num(), 0);
}

TEST(ContainersArray, AddVariantsReturnIndexOrReference)
{
	TArray<int> Array;
	EXPECT_EQ(Array.Add(4), 0);
	EXPECT_EQ(Array.Emplace(5), 1);
	EXPECT_EQ(Array.AddUnique(4), 0);
	EXPECT_EQ(Array.AddUnique(6), 2);
	Array.Add_GetRef(1) = 10;
	Array.Emplace_GetRef(2) += 5;
	EXPECT_EQ(Array.AddDefaulted(2), 5);
	EXPECT_EQ(Array.AddZeroed(), 7);
	EXPECT_EQ(Array.AddUninitialized(1), 8);
	Array.EmplaceAt(0, 99);
	Array.Push(3);
	EXPECT_EQ(ToStd(Array), (std::vector<int>{99, 4, 5, 6, 10, 7, 0, 0, 0, 0, 3}));
	EXPECT_EQ(Array.Top(), 3);
	EXPECT_EQ(Array.Last(1), 0);
	EXPECT_EQ(Array.Pop(), 3);
	EXPECT_EQ(Array.Num(), 10);
}

// The reference must point into the grown storage, also when the array starts empty or reallocates.
TEST(ContainersArray, GetRefAddsOnEmptyAndFullArrays)
{
	TArray<std::string> Array;
	Array.AddDefaulted_GetRef() = "first";
	Array.Reserve(Array.Num());
	Array.AddDefaulted_GetRef() = "second";
	TArray<int> Numbers;
	Numbers.AddZeroed_GetRef() = 7;
	Numbers.Shrink();
	Numbers.AddZeroed_GetRef() += 2;
	EXPECT_EQ(ToStd(Array), (std::vector<std::string>{"first", "second"}));
	EXPECT_EQ(ToStd(Numbers), (std::vector<int>{7, 2}));
}

TEST(ContainersArray, SetNumGrowsWithDefaultsAndShrinks)
{
	TArray<std::string> Strings = {"a"};
	Strings.SetNum(3);
	EXPECT_EQ(ToStd(Strings), (std::vector<std::string>{"a", "", ""}));
	Strings.SetNum(1);
	EXPECT_EQ(ToStd(Strings), (std::vector<std::string>{"a"}));

	TArray<int> Ints = {7, 8, 9};
	Ints.SetNumZeroed(5);
	EXPECT_EQ(ToStd(Ints), (std::vector<int>{7, 8, 9, 0, 0}));
	Ints.SetNum(2, EAllowShrinking::No);
	EXPECT_EQ(ToStd(Ints), (std::vector<int>{7, 8}));
	EXPECT_GE(Ints.Max(), 5);
	Ints.SetNumUninitialized(4);
	EXPECT_EQ(Ints.Num(), 4);
	EXPECT_EQ(Ints[2], 0);

	TArray<int> Filled;
	Filled.Init(3, 4);
	EXPECT_EQ(ToStd(Filled), (std::vector<int>{3, 3, 3, 3}));
	Filled.Init(Filled[0], 2);
	EXPECT_EQ(ToStd(Filled), (std::vector<int>{3, 3}));
}

TEST(ContainersArray, CapacityControls)
{
	TArray<int> Array;
	Array.Reserve(50);
	EXPECT_GE(Array.Max(), 50);
	EXPECT_EQ(Array.Num(), 0);
	for (int I = 0; I < 10; ++I)
	{
		Array.Add(I);
	}
	Array.Reset();
	EXPECT_EQ(Array.Num(), 0);
	EXPECT_GE(Array.Max(), 50) << "Reset keeps the allocation";
	Array.Add(1);
	Array.Shrink();
	EXPECT_EQ(Array.Max(), 1);
	Array.Empty(8);
	EXPECT_EQ(Array.Num(), 0);
	EXPECT_EQ(Array.Max(), 8);
	Array.Empty();
	EXPECT_EQ(Array.Max(), 0);
	EXPECT_TRUE(Array.IsEmpty());
	EXPECT_EQ(TArray<double>::GetTypeSize(), sizeof(double));
}

TEST(ContainersArray, SortVariants)
{
	TArray<int> Array = {5, 1, 4, 2, 3};
	Array.Sort();
	EXPECT_EQ(ToStd(Array), (std::vector<int>{1, 2, 3, 4, 5}));
	Array.Sort([](int A, int B) { return A > B; });
	EXPECT_EQ(ToStd(Array), (std::vector<int>{5, 4, 3, 2, 1}));

	TArray<FKeyed> Keyed = {{2, 0}, {1, 1}, {2, 2}, {1, 3}, {2, 4}};
	Keyed.StableSort();
	std::vector<int> Orders;
	for (const FKeyed& Item : Keyed)
	{
		Orders.push_back(Item.Order);
	}
	EXPECT_EQ(Orders, (std::vector<int>{1, 3, 0, 2, 4}));

	// Arrays of pointers sort by the pointed-to values.
	int Values[] = {30, 10, 20};
	TArray<int*> Pointers = {&Values[0], &Values[1], &Values[2]};
	Pointers.Sort();
	EXPECT_EQ(*Pointers[0], 10);
	EXPECT_EQ(*Pointers[1], 20);
	EXPECT_EQ(*Pointers[2], 30);
	Pointers.Sort([](const int& A, const int& B) { return A > B; });
	EXPECT_EQ(*Pointers[0], 30);
}

TEST(ContainersArray, SwapReverseAndComparison)
{
	TArray<int> Array = {1, 2, 3};
	Array.Swap(0, 2);
	EXPECT_EQ(ToStd(Array), (std::vector<int>{3, 2, 1}));
	EXPECT_TRUE(Array == (TArray<int>{3, 2, 1}));
	EXPECT_TRUE(Array != (TArray<int>{3, 2}));
	EXPECT_TRUE(Array != (TArray<int>{3, 2, 0}));
	Array += TArray<int>{4};
	Array += {5, 6};
	EXPECT_EQ(ToStd(Array), (std::vector<int>{3, 2, 1, 4, 5, 6}));

	const int Raw[] = {8, 9};
	TArray<int> FromPointer(Raw, 2);
	EXPECT_EQ(ToStd(FromPointer), (std::vector<int>{8, 9}));
	FromPointer.Append(Raw, 1);
	FromPointer.Append({1});
	EXPECT_EQ(ToStd(FromPointer), (std::vector<int>{8, 9, 8, 1}));
}

TEST(ContainersArray, CopyAndMoveAreIndependent)
{
	TArray<std::string> Original = {"a", "b"};
	TArray<std::string> Copy = Original;
	Copy[0] = "changed";
	EXPECT_EQ(Original[0], "a");
	TArray<std::string> Moved = MoveTemp(Original);
	EXPECT_EQ(Moved.Num(), 2);
	EXPECT_EQ(Original.Num(), 0);
	Original = Moved;
	Original.Add("c");
	EXPECT_EQ(Moved.Num(), 2);
	Copy = MoveTemp(Original);
	EXPECT_EQ(ToStd(Copy), (std::vector<std::string>{"a", "b", "c"}));

	TArray<int, TInlineAllocator<4>> Inline = {1, 2};
	TArray<int> FromInline(Inline);
	EXPECT_EQ(ToStd(FromInline), (std::vector<int>{1, 2}));
	TArray<int64> Widened(FromInline);
	EXPECT_EQ(Widened[1], 2);
}

TEST(ContainersArray, ElementLifetimesBalance)
{
	FTracked::Live = 0;
	{
		TArray<FTracked> Array;
		for (int I = 0; I < 100; ++I)
		{
			Array.Emplace(I);
		}
		Array.RemoveAt(10, 20);
		Array.Insert(FTracked(-7), 5);
		Array.RemoveAtSwap(0, 3);
		Array.SetNum(200);
		Array.SetNum(50);
		Array.Remove(FTracked(0));
		Array.RemoveAll([](const FTracked& Item) { return Item.Value % 3 == 0; });
		TArray<FTracked> Copy = Array;
		Copy.Append(Array);
		Copy.Shrink();
		Array.Empty();
		EXPECT_EQ(FTracked::Live, Copy.Num());
	}
	EXPECT_EQ(FTracked::Live, 0);
}

TEST(ContainersArray, MoveOnlyElements)
{
	TArray<std::unique_ptr<int>> Array;
	Array.Add(std::make_unique<int>(1));
	Array.Emplace(new int(2));
	Array.Insert(std::make_unique<int>(0), 0);
	Array.RemoveAt(1);
	ASSERT_EQ(Array.Num(), 2);
	EXPECT_EQ(*Array[0], 0);
	EXPECT_EQ(*Array[1], 2);
	std::unique_ptr<int> Popped = Array.Pop();
	EXPECT_EQ(*Popped, 2);
	TArray<std::unique_ptr<int>> Other = MoveTemp(Array);
	EXPECT_EQ(*Other[0], 0);
}

// TArray<bool> must hand out real bool references, not proxies.
TEST(ContainersArray, BoolElementsAreRealBools)
{
	TArray<bool> Flags = {true, false, true};
	bool& Second = Flags[1];
	Second = true;
	bool* Data = Flags.GetData();
	EXPECT_TRUE(Data[1]);
	for (bool& Flag : Flags)
	{
		Flag = !Flag;
	}
	EXPECT_EQ(Flags.Find(true), INDEX_NONE);
	static_assert(std::is_same_v<decltype(Flags[0]), bool&>);
}

TEST(ContainersArray, IterationForwardReverseAndRemoveCurrent)
{
	TArray<int> Array = {1, 2, 2, 3, 4, 4, 5};
	for (auto It = Array.CreateIterator(); It; ++It)
	{
		if (*It % 2 == 0)
		{
			It.RemoveCurrent();
		}
	}
	EXPECT_EQ(ToStd(Array), (std::vector<int>{1, 3, 5}));

	std::vector<int> Reversed;
	for (auto It = Array.rbegin(); It != Array.rend(); ++It)
	{
		Reversed.push_back(*It);
	}
	EXPECT_EQ(Reversed, (std::vector<int>{5, 3, 1}));
	Reversed.clear();
	for (int Value : ReverseIterate(Array))
	{
		Reversed.push_back(Value);
	}
	EXPECT_EQ(Reversed, (std::vector<int>{5, 3, 1}));

	int Sum = 0;
	for (auto It = Array.CreateConstIterator(); It; ++It)
	{
		Sum += *It * (It.GetIndex() + 1);
	}
	EXPECT_EQ(Sum, 1 + 6 + 15);
}

TEST(ContainersArray, HeapOperations)
{
	TArray<int> Heap;
	for (int Value : {5, 3, 8, 1, 9})
	{
		Heap.HeapPush(Value);
	}
	EXPECT_EQ(Heap.HeapTop(), 1);
	std::vector<int> Popped;
	while (!Heap.IsEmpty())
	{
		int Value = 0;
		Heap.HeapPop(Value);
		Popped.push_back(Value);
	}
	EXPECT_EQ(Popped, (std::vector<int>{1, 3, 5, 8, 9}));
}

TEST(ContainersArray, ArrayViewSlices)
{
	TArray<int> Array = {0, 1, 2, 3, 4};
	TArrayView<int> View = Array;
	View[0] = 10;
	EXPECT_EQ(Array[0], 10);
	TConstArrayView<int> Const = Array;
	EXPECT_EQ(Const.Num(), 5);
	EXPECT_EQ(Const.Slice(1, 3).Num(), 3);
	EXPECT_EQ(Const.Slice(1, 3)[0], 1);
	EXPECT_EQ(Const.Left(2).Last(), 1);
	EXPECT_EQ(Const.Right(2)[0], 3);
	EXPECT_EQ(Const.RightChop(4)[0], 4);
	EXPECT_EQ(Const.LeftChop(10).Num(), 0);
	EXPECT_EQ(Const.Mid(3).Num(), 2);
	EXPECT_EQ(Const.Find(3), 3);
	EXPECT_TRUE(Const.Contains(4));
	TArray<int> Copy(Const.Slice(2, 2));
	EXPECT_EQ(ToStd(Copy), (std::vector<int>{2, 3}));
	EXPECT_EQ(MakeArrayView(Array).Num(), 5);
}

using ContainersArrayDeathTest = testing::Test;

TEST(ContainersArrayDeathTest, OutOfRangeIndexIsACheckFailure)
{
	TArray<int> Array = {1, 2, 3};
	EXPECT_DEATH((void)Array[3], "Array index out of bounds: 3 from an array of size 3");
	EXPECT_DEATH((void)Array[-1], "Array index out of bounds");
	const TArray<int> Empty;
	EXPECT_DEATH((void)Empty[0], "Array index out of bounds: 0 from an array of size 0");
	EXPECT_DEATH((void)Empty.Last(), "Array index out of bounds");
	EXPECT_DEATH(Array.RemoveAt(2, 2), "Array range out of bounds");
	EXPECT_DEATH(Array.Insert(5, 4), "insert index out of bounds");
	TConstArrayView<int> View = Array;
	EXPECT_DEATH((void)View[3], "Array index out of bounds");
}

TEST(ContainersArrayDeathTest, ResizingDuringRangedForIsCaught)
{
	TArray<int> Array = {1, 2, 3};
	EXPECT_DEATH(
		{
			for (int Value : Array)
			{
				Array.Add(Value);
			}
		},
		"Array has changed during ranged-for iteration");
}
