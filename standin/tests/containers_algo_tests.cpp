// Algo helpers over TArray, TSet and C arrays.
#include "Algo/Accumulate.h"
#include "Algo/AllOf.h"
#include "Algo/AnyOf.h"
#include "Algo/Count.h"
#include "Algo/Find.h"
#include "Algo/IndexOf.h"
#include "Algo/MaxElement.h"
#include "Algo/MinElement.h"
#include "Algo/NoneOf.h"
#include "Algo/RemoveIf.h"
#include "Algo/Reverse.h"
#include "Algo/Sort.h"
#include "Algo/StableSort.h"
#include "Algo/Transform.h"
#include "Containers/Array.h"
#include "Containers/Set.h"

#include <gtest/gtest.h>

namespace
{
	struct FItem
	{
		int Key;
		int Order;
		bool bEnabled;
	};
}

TEST(ContainersAlgo, ReverseAndSorts)
{
	TArray<int> Array = {3, 1, 2};
	Algo::Reverse(Array);
	EXPECT_EQ(Array, (TArray<int>{2, 1, 3}));
	Algo::Sort(Array);
	EXPECT_EQ(Array, (TArray<int>{1, 2, 3}));
	Algo::Sort(Array, [](int A, int B) { return A > B; });
	EXPECT_EQ(Array, (TArray<int>{3, 2, 1}));

	int Raw[] = {5, 4, 6};
	Algo::Sort(Raw);
	EXPECT_EQ(Raw[0], 4);
	Algo::Reverse(Raw, 3);
	EXPECT_EQ(Raw[0], 6);

	TArray<FItem> Items = {{2, 0, true}, {1, 1, false}, {2, 2, true}, {1, 3, true}};
	Algo::StableSortBy(Items, &FItem::Key);
	EXPECT_EQ(Items[0].Order, 1);
	EXPECT_EQ(Items[1].Order, 3);
	EXPECT_EQ(Items[2].Order, 0);
	EXPECT_EQ(Items[3].Order, 2);
	Algo::SortBy(Items, &FItem::Order, [](int A, int B) { return A > B; });
	EXPECT_EQ(Items[0].Order, 3);
}

TEST(ContainersAlgo, SearchAndCount)
{
	TArray<FItem> Items = {{1, 0, true}, {2, 1, false}, {3, 2, true}};
	EXPECT_EQ(Algo::FindBy(Items, 2, &FItem::Key), &Items[1]);
	EXPECT_EQ(Algo::FindBy(Items, 9, &FItem::Key), nullptr);
	EXPECT_EQ(Algo::FindByPredicate(Items, [](const FItem& Item) { return !Item.bEnabled; }), &Items[1]);
	EXPECT_EQ(Algo::FindLastByPredicate(Items, &FItem::bEnabled), &Items[2]);
	EXPECT_EQ(Algo::CountIf(Items, &FItem::bEnabled), 2u);
	EXPECT_FALSE(Algo::AllOf(Items, &FItem::bEnabled));
	EXPECT_TRUE(Algo::AnyOf(Items, &FItem::bEnabled));
	EXPECT_FALSE(Algo::NoneOf(Items, &FItem::bEnabled));
	EXPECT_EQ(Algo::IndexOfByPredicate(Items, [](const FItem& Item) { return Item.Key == 3; }), 2);

	TArray<int> Values = {4, 7, 4, 1};
	EXPECT_EQ(Algo::Find(Values, 7), &Values[1]);
	EXPECT_EQ(Algo::Count(Values, 4), 2u);
	EXPECT_EQ(Algo::IndexOf(Values, 1), 3);
	EXPECT_EQ(Algo::IndexOf(Values, 8), INDEX_NONE);
	EXPECT_EQ(*Algo::MinElement(Values), 1);
	EXPECT_EQ(*Algo::MaxElement(Values), 7);
	EXPECT_EQ(Algo::MaxElement(TArray<int>()), nullptr);
	EXPECT_EQ(Algo::Accumulate(Values, 0), 16);
	EXPECT_TRUE(Algo::AllOf(TArray<bool>{true, true}));
	EXPECT_TRUE(Algo::NoneOf(TArray<bool>{}));

	TSet<int> Set = {1, 2, 3};
	EXPECT_EQ(Algo::CountIf(Set, [](int V) { return V > 1; }), 2u);
}

TEST(ContainersAlgo, TransformAndRemoveIf)
{
	const TArray<int> Input = {1, 2, 3, 4};
	TArray<int> Squares;
	Algo::Transform(Input, Squares, [](int V) { return V * V; });
	EXPECT_EQ(Squares, (TArray<int>{1, 4, 9, 16}));
	TArray<int> EvenDoubled = {0};
	Algo::TransformIf(Input, EvenDoubled, [](int V) { return V % 2 == 0; }, [](int V) { return V * 2; });
	EXPECT_EQ(EvenDoubled, (TArray<int>{0, 4, 8}));

	TArray<int> Values = {1, 2, 3, 4, 5};
	const int32 Kept = Algo::RemoveIf(Values, [](int V) { return V % 2 == 0; });
	Values.SetNum(Kept);
	EXPECT_EQ(Values, (TArray<int>{1, 3, 5}));
}
