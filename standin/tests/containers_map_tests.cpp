// TMap and TMultiMap: insertion order, slot reuse, replace-in-place, iteration with removal, sorting and lookups.
#include "CoreTypes.h"

#include <functional>
#include <string>

// The engine has no hash for std::string; declared before the containers so their lookups see it.
inline uint32 GetTypeHash(const std::string& Text)
{
	return static_cast<uint32>(std::hash<std::string>()(Text));
}

#include "Containers/Map.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{
	// A key whose equality and hash ignore ASCII case, like FString's.
	struct FCaseKey
	{
		std::string Text;

		FCaseKey() = default;
		FCaseKey(const char* InText) : Text(InText) {}
		FCaseKey(std::string InText) : Text(std::move(InText)) {}

		static std::string Lower(const std::string& In)
		{
			std::string Out = In;
			for (char& C : Out)
			{
				C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
			}
			return Out;
		}

		friend bool operator==(const FCaseKey& A, const FCaseKey& B) { return Lower(A.Text) == Lower(B.Text); }
		friend uint32 GetTypeHash(const FCaseKey& Key) { return static_cast<uint32>(std::hash<std::string>()(Lower(Key.Text))); }
	};

	// Every key lands in the same bucket: exercises the collision chains.
	struct FCollidingKey
	{
		int Value = 0;
		friend bool operator==(const FCollidingKey& A, const FCollidingKey& B) { return A.Value == B.Value; }
		friend uint32 GetTypeHash(const FCollidingKey&) { return 7; }
	};

	template <typename MapType>
	std::vector<std::pair<std::string, int>> Entries(const MapType& Map)
	{
		std::vector<std::pair<std::string, int>> Out;
		for (const auto& Pair : Map)
		{
			if constexpr (std::is_same_v<std::decay_t<decltype(Pair.Key)>, FCaseKey>)
			{
				Out.emplace_back(Pair.Key.Text, Pair.Value);
			}
			else
			{
				Out.emplace_back(Pair.Key, Pair.Value);
			}
		}
		return Out;
	}

	using FEntries = std::vector<std::pair<std::string, int>>;
}

// The order of a map is its slot order: removals leave holes and the most recently freed slot is reused first.
TEST(ContainersMap, InsertionOrderAndSlotReuse)
{
	struct FStep
	{
		bool bAdd;
		const char* Key;
		int Value;
	};
	struct FCase
	{
		const char* Name;
		std::vector<FStep> Steps;
		FEntries Expected;
	};
	const std::vector<FCase> Cases = {
		{"plain insertion order", {{true, "d", 1}, {true, "a", 2}, {true, "c", 3}}, {{"d", 1}, {"a", 2}, {"c", 3}}},
		{"hole is reused by next add",
			{{true, "a", 1}, {true, "b", 2}, {true, "c", 3}, {false, "b", 0}, {true, "x", 9}},
			{{"a", 1}, {"x", 9}, {"c", 3}}},
		{"last freed slot first",
			{{true, "a", 1}, {true, "b", 2}, {true, "c", 3}, {true, "d", 4}, {false, "b", 0}, {false, "d", 0}, {true, "e", 5}, {true, "f", 6}},
			{{"a", 1}, {"f", 6}, {"c", 3}, {"e", 5}}},
		{"holes filled before appending",
			{{true, "a", 1}, {true, "b", 2}, {false, "a", 0}, {true, "c", 3}, {true, "d", 4}},
			{{"c", 3}, {"b", 2}, {"d", 4}}},
		{"removing a missing key changes nothing",
			{{true, "a", 1}, {false, "zz", 0}, {true, "b", 2}},
			{{"a", 1}, {"b", 2}}},
		{"emptied map starts over",
			{{true, "a", 1}, {false, "a", 0}, {true, "b", 2}, {true, "c", 3}},
			{{"b", 2}, {"c", 3}}},
	};
	for (const FCase& Case : Cases)
	{
		TMap<std::string, int> Map;
		for (const FStep& Step : Case.Steps)
		{
			if (Step.bAdd)
			{
				Map.Add(Step.Key, Step.Value);
			}
			else
			{
				Map.Remove(Step.Key);
			}
		}
		EXPECT_EQ(Entries(Map), Case.Expected) << Case.Name;
		EXPECT_EQ(Map.Num(), static_cast<int32>(Case.Expected.size())) << Case.Name;
	}
}

TEST(ContainersMap, AddOfExistingKeyReplacesInPlaceWithNewSpelling)
{
	TMap<FCaseKey, int> Map;
	Map.Add("Alpha", 1);
	Map.Add("Beta", 2);
	Map.Add("Gamma", 3);
	int& Replaced = Map.Add("BETA", 20);
	EXPECT_EQ(Replaced, 20);
	EXPECT_EQ(Entries(Map), (FEntries{{"Alpha", 1}, {"BETA", 20}, {"Gamma", 3}}));
	EXPECT_EQ(Map.Num(), 3);

	// Lookups ignore case through the key's own == and GetTypeHash.
	ASSERT_NE(Map.Find("gamma"), nullptr);
	EXPECT_EQ(*Map.Find("gamma"), 3);
	EXPECT_TRUE(Map.Contains("alpha"));
	EXPECT_EQ(Map.Remove("ALPHA"), 1);
	EXPECT_FALSE(Map.Contains("Alpha"));
	Map.Add("delta", 4);
	EXPECT_EQ(Entries(Map), (FEntries{{"delta", 4}, {"BETA", 20}, {"Gamma", 3}}));

	// FindOrAdd finds the existing entry whatever the spelling and keeps its key.
	Map.FindOrAdd("DELTA") = 40;
	EXPECT_EQ(Entries(Map), (FEntries{{"delta", 40}, {"BETA", 20}, {"Gamma", 3}}));
}

TEST(ContainersMap, IterationWithRemoveCurrent)
{
	TMap<std::string, int> Map;
	for (int I = 0; I < 10; ++I)
	{
		Map.Add(std::to_string(I), I);
	}
	int Visited = 0;
	for (auto It = Map.CreateIterator(); It; ++It)
	{
		++Visited;
		if (It.Value() % 3 != 0)
		{
			It.RemoveCurrent();
		}
	}
	EXPECT_EQ(Visited, 10) << "removing must not skip the next element";
	EXPECT_EQ(Entries(Map), (FEntries{{"0", 0}, {"3", 3}, {"6", 6}, {"9", 9}}));

	// The freed slots are reused newest-first: 8 was freed last, then 7.
	Map.Add("x", 100);
	Map.Add("y", 101);
	EXPECT_EQ(Entries(Map), (FEntries{{"0", 0}, {"3", 3}, {"6", 6}, {"y", 101}, {"x", 100}, {"9", 9}}));

	for (auto It = Map.CreateIterator(); It; ++It)
	{
		It.RemoveCurrent();
	}
	EXPECT_TRUE(Map.IsEmpty());
	EXPECT_EQ(Map.Find("0"), nullptr);
}

TEST(ContainersMap, CompactAndSorts)
{
	TMap<std::string, int> Map;
	Map.Add("c", 1);
	Map.Add("a", 3);
	Map.Add("d", 0);
	Map.Add("b", 2);
	Map.Remove("a");
	Map.Compact();
	EXPECT_EQ(Entries(Map), (FEntries{{"c", 1}, {"d", 0}, {"b", 2}}));
	Map.Add("e", 5);
	EXPECT_EQ(Entries(Map), (FEntries{{"c", 1}, {"d", 0}, {"b", 2}, {"e", 5}})) << "no holes left after Compact";

	Map.KeySort([](const std::string& A, const std::string& B) { return A < B; });
	EXPECT_EQ(Entries(Map), (FEntries{{"b", 2}, {"c", 1}, {"d", 0}, {"e", 5}}));
	Map.ValueSort([](int A, int B) { return A < B; });
	EXPECT_EQ(Entries(Map), (FEntries{{"d", 0}, {"c", 1}, {"b", 2}, {"e", 5}}));
	EXPECT_EQ(*Map.Find("b"), 2) << "lookups still work after sorting";

	Map.Remove("c");
	Map.Shrink();
	Map.Add("f", 6);
	EXPECT_EQ(Entries(Map), (FEntries{{"d", 0}, {"b", 2}, {"e", 5}, {"f", 6}}));
}

TEST(ContainersMap, LookupsAndRemovals)
{
	TMap<std::string, int> Map;
	EXPECT_EQ(Map.FindOrAdd("a"), 0);
	EXPECT_EQ(Map.FindOrAdd("b", 5), 5);
	EXPECT_EQ(Map.FindOrAdd("b", 99), 5) << "FindOrAdd must not overwrite";
	Map.Add("c");
	EXPECT_EQ(Map.Emplace("d", 4), 4);

	const TMap<std::string, int>& Const = Map;
	ASSERT_NE(Const.Find("b"), nullptr);
	EXPECT_EQ(*Const.Find("b"), 5);
	EXPECT_EQ(Const.Find("zz"), nullptr);
	EXPECT_EQ(Const.FindRef("d"), 4);
	EXPECT_EQ(Const.FindRef("zz"), 0);
	EXPECT_EQ(Const.FindRef("zz", -1), -1);
	EXPECT_EQ(Const.FindChecked("b"), 5);
	EXPECT_EQ(Map["d"], 4);
	Map["d"] = 40;
	EXPECT_EQ(Map.FindRef("d"), 40);
	ASSERT_NE(Map.FindKey(40), nullptr);
	EXPECT_EQ(*Map.FindKey(40), "d");
	EXPECT_EQ(Map.FindKey(12345), nullptr);

	int Removed = 0;
	EXPECT_TRUE(Map.RemoveAndCopyValue("b", Removed));
	EXPECT_EQ(Removed, 5);
	EXPECT_FALSE(Map.RemoveAndCopyValue("b", Removed));
	EXPECT_EQ(Map.FindAndRemoveChecked("d"), 40);
	EXPECT_EQ(Map.Remove("d"), 0);
	EXPECT_EQ(Map.Num(), 2);
}

TEST(ContainersMap, KeysValuesAndAppend)
{
	TMap<std::string, int> Map = {{"x", 1}, {"y", 2}, {"z", 3}};

	TArray<std::string> Keys = {"stale"};
	EXPECT_EQ(Map.GetKeys(Keys), 3);
	EXPECT_EQ(Keys, (TArray<std::string>{"x", "y", "z"})) << "GetKeys replaces the array's contents";
	TSet<std::string> KeySet;
	KeySet.Add("stale");
	EXPECT_EQ(Map.GetKeys(KeySet), 3);
	EXPECT_FALSE(KeySet.Contains("stale"));
	TArray<std::string> KeyArray;
	Map.GenerateKeyArray(KeyArray);
	EXPECT_EQ(KeyArray, Keys);
	TArray<int> Values = {42};
	Map.GenerateValueArray(Values);
	EXPECT_EQ(Values, (TArray<int>{1, 2, 3}));

	TMap<std::string, int> Other = {{"y", 20}, {"w", 4}};
	Map.Append(Other);
	EXPECT_EQ(Entries(Map), (FEntries{{"x", 1}, {"y", 20}, {"z", 3}, {"w", 4}}));
	EXPECT_EQ(Other.Num(), 2);
	Map.Append(MoveTemp(Other));
	EXPECT_EQ(Map.Num(), 4);

	const TMap<std::string, int> Filtered = Map.FilterByPredicate([](const TPair<std::string, int>& Pair) { return Pair.Value > 3; });
	EXPECT_EQ(Entries(Filtered), (FEntries{{"y", 20}, {"w", 4}}));
}

TEST(ContainersMap, EqualityIgnoresOrder)
{
	TMap<std::string, int> A = {{"a", 1}, {"b", 2}};
	TMap<std::string, int> B = {{"b", 2}, {"a", 1}};
	EXPECT_TRUE(A.OrderIndependentCompareEqual(B));
	EXPECT_TRUE(A == B);
	B["a"] = 3;
	EXPECT_FALSE(A == B);
	B["a"] = 1;
	B.Add("c", 0);
	EXPECT_TRUE(A != B);
}

TEST(ContainersMap, IteratorsExposeKeyAndValue)
{
	TMap<int, std::string> Map;
	Map.Add(1, "one");
	Map.Add(2, "two");
	for (auto It = Map.CreateIterator(); It; ++It)
	{
		It.Value() += "!";
		It->Value += "?";
	}
	std::vector<std::string> Seen;
	for (auto It = Map.CreateConstIterator(); It; ++It)
	{
		Seen.push_back(std::to_string(It.Key()) + It.Value());
	}
	EXPECT_EQ(Seen, (std::vector<std::string>{"1one!?", "2two!?"}));
	for (auto& [Key, Value] : Map)
	{
		Value = std::to_string(Key);
	}
	EXPECT_EQ(Map[2], "2");
}

TEST(ContainersMap, MoveOnlyValues)
{
	TMap<int, std::unique_ptr<int>> Map;
	Map.Add(1, std::make_unique<int>(10));
	Map.Emplace(2, new int(20));
	Map.FindOrAdd(3) = std::make_unique<int>(30);
	EXPECT_EQ(*Map.FindChecked(2), 20);
	std::unique_ptr<int> Out;
	EXPECT_TRUE(Map.RemoveAndCopyValue(1, Out));
	EXPECT_EQ(*Out, 10);
	TMap<int, std::unique_ptr<int>> Moved = MoveTemp(Map);
	EXPECT_EQ(Moved.Num(), 2);
	EXPECT_EQ(Map.Num(), 0);
}

// A long random run against std::unordered_map catches broken hash chains, slot reuse and rehashing.
TEST(ContainersMap, RandomOperationsMatchReferenceModel)
{
	std::mt19937 Random(1234);
	TMap<int, int> Map;
	std::unordered_map<int, int> Model;
	TMap<FCollidingKey, int> Colliding;
	std::unordered_map<int, int> CollidingModel;
	for (int Step = 0; Step < 20000; ++Step)
	{
		const int Key = static_cast<int>(Random() % 500);
		const int Op = static_cast<int>(Random() % 4);
		if (Op < 2)
		{
			Map.Add(Key, Step);
			Model[Key] = Step;
			if (Key < 60)
			{
				Colliding.Add(FCollidingKey{Key}, Step);
				CollidingModel[Key] = Step;
			}
		}
		else if (Op == 2)
		{
			EXPECT_EQ(Map.Remove(Key), static_cast<int32>(Model.erase(Key)));
			if (Key < 60)
			{
				EXPECT_EQ(Colliding.Remove(FCollidingKey{Key}), static_cast<int32>(CollidingModel.erase(Key)));
			}
		}
		else
		{
			const int* Found = Map.Find(Key);
			const auto ModelIt = Model.find(Key);
			ASSERT_EQ(Found != nullptr, ModelIt != Model.end()) << "step " << Step;
			if (Found)
			{
				EXPECT_EQ(*Found, ModelIt->second);
			}
		}
		if (Step % 5000 == 4999)
		{
			Map.Compact();
		}
	}
	ASSERT_EQ(Map.Num(), static_cast<int32>(Model.size()));
	for (const auto& Pair : Map)
	{
		EXPECT_EQ(Model.at(Pair.Key), Pair.Value);
	}
	ASSERT_EQ(Colliding.Num(), static_cast<int32>(CollidingModel.size()));
	for (const auto& Pair : Colliding)
	{
		EXPECT_EQ(CollidingModel.at(Pair.Key.Value), Pair.Value);
	}
}

TEST(ContainersMap, MultiMapKeepsDuplicates)
{
	TMultiMap<std::string, int> Multi;
	Multi.Add("a", 1);
	Multi.Add("b", 2);
	Multi.Add("a", 3);
	Multi.Add("a", 1);
	EXPECT_EQ(Multi.Num(), 4);
	EXPECT_EQ(Multi.Num("a"), 3);
	TArray<int> Values;
	Multi.MultiFind("a", Values, true);
	EXPECT_EQ(Values, (TArray<int>{1, 3, 1}));
	EXPECT_NE(Multi.FindPair("a", 3), nullptr);
	EXPECT_EQ(Multi.FindPair("b", 3), nullptr);
	EXPECT_EQ(Multi.Remove("a", 1), 2);
	EXPECT_EQ(Multi.Num("a"), 1);
	Multi.AddUnique("b", 2);
	EXPECT_EQ(Multi.Num("b"), 1);
	EXPECT_EQ(Multi.Remove("a"), 1);
	EXPECT_EQ(Multi.Num(), 1);
	TArray<std::string> Keys;
	Multi.Add("b", 5);
	EXPECT_EQ(Multi.GetKeys(Keys), 1) << "GetKeys lists each key once";
}

using ContainersMapDeathTest = testing::Test;

TEST(ContainersMapDeathTest, MissingKeyAccessIsACheckFailure)
{
	TMap<std::string, int> Map;
	Map.Add("a", 1);
	EXPECT_DEATH((void)Map["b"], "Assertion failed");
	EXPECT_DEATH((void)Map.FindChecked("b"), "Key not found");
	EXPECT_DEATH((void)Map.FindAndRemoveChecked("b"), "Key not found");
}
