// TSet: element ids, replace-in-place, set algebra, iteration with removal, compaction and sorting.
#include "Containers/Set.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace
{
	struct FNoCaseName
	{
		std::string Text;

		FNoCaseName(const char* InText) : Text(InText) {}

		static std::string Lower(const std::string& In)
		{
			std::string Out = In;
			for (char& C : Out)
			{
				C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
			}
			return Out;
		}

		friend bool operator==(const FNoCaseName& A, const FNoCaseName& B) { return Lower(A.Text) == Lower(B.Text); }
		friend uint32 GetTypeHash(const FNoCaseName& Name) { return static_cast<uint32>(std::hash<std::string>()(Lower(Name.Text))); }
	};

	template <typename SetType>
	std::vector<int> Ordered(const SetType& Set)
	{
		std::vector<int> Out;
		for (int Value : Set)
		{
			Out.push_back(Value);
		}
		return Out;
	}
}

TEST(ContainersSet, AddReportsExistingAndKeepsIds)
{
	TSet<int> Set;
	bool bAlreadyInSet = true;
	const FSetElementId First = Set.Add(10, &bAlreadyInSet);
	EXPECT_FALSE(bAlreadyInSet);
	const FSetElementId Second = Set.Emplace(20);
	const FSetElementId Again = Set.Add(10, &bAlreadyInSet);
	EXPECT_TRUE(bAlreadyInSet);
	EXPECT_EQ(First, Again);
	EXPECT_NE(First, Second);
	EXPECT_EQ(Set[Second], 20);
	EXPECT_EQ(Set.Num(), 2);
	EXPECT_EQ(Set.FindId(20), Second);
	EXPECT_FALSE(Set.FindId(30).IsValidId());
	EXPECT_FALSE(FSetElementId().IsValidId());

	// A removed id's slot is the next one used.
	Set.Remove(First);
	EXPECT_FALSE(Set.IsValidId(First));
	const FSetElementId Reused = Set.Add(30);
	EXPECT_EQ(Reused, First);
	EXPECT_EQ(Ordered(Set), (std::vector<int>{30, 20}));
}

TEST(ContainersSet, ReplacingKeepsSlotAndTakesNewSpelling)
{
	TSet<FNoCaseName> Set;
	Set.Add("Red");
	Set.Add("Green");
	Set.Add("Blue");
	bool bAlreadyInSet = false;
	Set.Add("GREEN", &bAlreadyInSet);
	EXPECT_TRUE(bAlreadyInSet);
	std::vector<std::string> Spellings;
	for (const FNoCaseName& Name : Set)
	{
		Spellings.push_back(Name.Text);
	}
	EXPECT_EQ(Spellings, (std::vector<std::string>{"Red", "GREEN", "Blue"}));
	ASSERT_NE(Set.Find("blue"), nullptr);
	EXPECT_EQ(Set.Find("blue")->Text, "Blue");
	EXPECT_EQ(Set.Remove("RED"), 1);
	EXPECT_EQ(Set.Remove("RED"), 0);
}

TEST(ContainersSet, Algebra)
{
	struct FCase
	{
		const char* Name;
		std::vector<int> A;
		std::vector<int> B;
		std::vector<int> Union;
		std::vector<int> Intersect;
		std::vector<int> Difference;
		bool bAIncludesB;
	};
	const std::vector<FCase> Cases = {
		{"overlap", {1, 2, 3}, {3, 4}, {1, 2, 3, 4}, {3}, {1, 2}, false},
		{"disjoint", {1, 2}, {5, 6}, {1, 2, 5, 6}, {}, {1, 2}, false},
		{"subset", {4, 5, 6}, {6, 4}, {4, 5, 6}, {4, 6}, {5}, true},
		{"equal", {7, 8}, {8, 7}, {7, 8}, {7, 8}, {}, true},
		{"empty other", {1}, {}, {1}, {}, {1}, true},
		{"empty self", {}, {1}, {1}, {}, {}, false},
	};
	for (const FCase& Case : Cases)
	{
		TSet<int> A;
		TSet<int> B;
		for (int V : Case.A)
		{
			A.Add(V);
		}
		for (int V : Case.B)
		{
			B.Add(V);
		}
		EXPECT_EQ(Ordered(A.Union(B)), Case.Union) << Case.Name;
		EXPECT_EQ(Ordered(A.Intersect(B)), Case.Intersect) << Case.Name;
		EXPECT_EQ(Ordered(A.Difference(B)), Case.Difference) << Case.Name;
		EXPECT_EQ(A.Includes(B), Case.bAIncludesB) << Case.Name;
	}
}

TEST(ContainersSet, IterationWithRemoveCurrentAndCompact)
{
	TSet<int> Set;
	for (int I = 0; I < 12; ++I)
	{
		Set.Add(I);
	}
	int Visited = 0;
	for (auto It = Set.CreateIterator(); It; ++It)
	{
		++Visited;
		if (*It % 4 != 0)
		{
			It.RemoveCurrent();
		}
	}
	EXPECT_EQ(Visited, 12);
	EXPECT_EQ(Ordered(Set), (std::vector<int>{0, 4, 8}));
	EXPECT_EQ(Set.GetMaxIndex(), 12);

	Set.Compact();
	EXPECT_EQ(Set.GetMaxIndex(), 3);
	EXPECT_EQ(Ordered(Set), (std::vector<int>{0, 4, 8}));
	Set.Add(1);
	EXPECT_EQ(Ordered(Set), (std::vector<int>{0, 4, 8, 1}));
	EXPECT_TRUE(Set.Contains(8));
	EXPECT_FALSE(Set.Contains(5));
}

TEST(ContainersSet, ArraySortAndReset)
{
	TSet<int> Set = {5, 3, 9, 1};
	EXPECT_EQ(Set.Array(), (TArray<int>{5, 3, 9, 1}));
	Set.Sort(TLess<int>());
	EXPECT_EQ(Set.Array(), (TArray<int>{1, 3, 5, 9}));
	EXPECT_TRUE(Set.Contains(9));
	Set.Remove(3);
	Set.Reset();
	EXPECT_EQ(Set.Num(), 0);
	Set.Add(2);
	EXPECT_EQ(Set.Array(), (TArray<int>{2})) << "Reset forgets the free slots too";
	Set.Empty();
	EXPECT_TRUE(Set.IsEmpty());
	EXPECT_FALSE(Set.Contains(2));

	TSet<int> FromArray(TArray<int>{1, 1, 2});
	EXPECT_EQ(FromArray.Num(), 2);
}

TEST(ContainersSet, ManyElementsStayFindable)
{
	TSet<int> Set;
	for (int I = 0; I < 10000; ++I)
	{
		Set.Add(I * 7);
	}
	for (int I = 0; I < 10000; I += 2)
	{
		EXPECT_EQ(Set.Remove(I * 7), 1);
	}
	EXPECT_EQ(Set.Num(), 5000);
	for (int I = 0; I < 10000; ++I)
	{
		ASSERT_EQ(Set.Contains(I * 7), I % 2 == 1) << I;
	}
}
