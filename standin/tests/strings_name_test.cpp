#include "Containers/Array.h"
#include "Containers/Map.h"
#include "StandIn/StringInterop.h"
#include "UObject/NameTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

TEST(StringsName, ComparesIgnoringCaseAndKeepsSpelling)
{
	const FName Mixed(TEXT("StaticMeshActor"));
	const FName Upper(TEXT("STATICMESHACTOR"));
	EXPECT_EQ(Mixed, Upper);
	EXPECT_EQ(GetTypeHash(Mixed), GetTypeHash(Upper));
	EXPECT_TRUE(Mixed == TEXT("staticmeshactor"));
	EXPECT_FALSE(Mixed != TEXT("staticmeshactor"));
	EXPECT_TRUE(Mixed.ToString().Equals(TEXT("StaticMeshActor"), ESearchCase::CaseSensitive));
	EXPECT_TRUE(Upper.ToString().Equals(TEXT("STATICMESHACTOR"), ESearchCase::CaseSensitive));
	EXPECT_FALSE(Mixed.IsEqual(Upper, ENameCase::CaseSensitive));
	EXPECT_NE(FName(TEXT("Actor")), FName(TEXT("Actors")));
	EXPECT_EQ(FName(FString(TEXT("abc"))), FName("ABC"));
}

TEST(StringsName, None)
{
	EXPECT_TRUE(FName().IsNone());
	EXPECT_TRUE(FName(NAME_None).IsNone());
	EXPECT_TRUE(FName(TEXT("")).IsNone());
	EXPECT_TRUE(FName(TEXT("none")).IsNone());
	EXPECT_EQ(FName(TEXT("None")), NAME_None);
	EXPECT_EQ(StandIn::ToUtf8(FName().ToString()), "None");
	EXPECT_FALSE(FName(TEXT("Something")).IsNone());
	EXPECT_TRUE(FName() == TEXT("None"));
}

TEST(StringsName, TrailingNumberIsSplitOff)
{
	struct FCase
	{
		const TCHAR* Text;
		const char* Plain;
		int32 Number;
	};
	const FCase Cases[] = {
		{TEXT("Box_2"), "Box", 3},
		{TEXT("Box_0"), "Box", 1},
		{TEXT("Box_02"), "Box_02", 0},
		{TEXT("Box2"), "Box2", 0},
		{TEXT("Box_"), "Box_", 0},
		{TEXT("A_B_12"), "A_B", 13},
		{TEXT("Huge_99999999999"), "Huge_99999999999", 0},
	};
	for (const FCase& Case : Cases)
	{
		const FName Name(Case.Text);
		EXPECT_EQ(StandIn::ToUtf8(Name.GetPlainNameString()), Case.Plain) << StandIn::ToUtf8(Case.Text);
		EXPECT_EQ(Name.GetNumber(), Case.Number) << StandIn::ToUtf8(Case.Text);
		EXPECT_EQ(StandIn::ToUtf8(Name.ToString()), StandIn::ToUtf8(Case.Text));
	}
	EXPECT_EQ(FName(TEXT("Box"), 3), FName(TEXT("box_2")));
	EXPECT_NE(FName(TEXT("Box_2")), FName(TEXT("Box_3")));
	EXPECT_NE(FName(TEXT("Box_2")), FName(TEXT("Box")));
}

TEST(StringsName, FindDoesNotAdd)
{
	EXPECT_TRUE(FName(TEXT("StringsNameNeverAddedBefore_9"), FNAME_Find).IsNone());
	const FName Added(TEXT("StringsNameAddedOnce"));
	EXPECT_EQ(FName(TEXT("stringsnameaddedonce"), FNAME_Find), Added);
}

TEST(StringsName, MapKeysAndOrdering)
{
	TMap<FName, int32> Map;
	Map.Add(FName(TEXT("Location")), 1);
	ASSERT_NE(Map.Find(FName(TEXT("LOCATION"))), nullptr);
	EXPECT_EQ(*Map.Find(FName(TEXT("location"))), 1);

	std::vector<FName> Names = {FName(TEXT("beta")), FName(TEXT("Alpha")), FName(TEXT("Item_10")), FName(TEXT("item_2")), FName(TEXT("ALPHA_1"))};
	std::sort(Names.begin(), Names.end(), FNameLexicalLess());
	std::vector<std::string> Sorted;
	for (const FName& Name : Names)
	{
		Sorted.push_back(StandIn::ToUtf8(Name.ToString()));
	}
	EXPECT_EQ(Sorted, (std::vector<std::string>{"Alpha", "ALPHA_1", "beta", "item_2", "Item_10"}));
}

TEST(StringsName, ConcurrentCreationAgrees)
{
	std::vector<std::thread> Threads;
	std::vector<FName> Results(8);
	for (int32 Index = 0; Index < 8; ++Index)
	{
		Threads.emplace_back([&Results, Index]() {
			for (int32 Repeat = 0; Repeat < 200; ++Repeat)
			{
				Results[Index] = FName(Index % 2 ? TEXT("SharedThreadName") : TEXT("sharedthreadname"));
			}
		});
	}
	for (std::thread& Thread : Threads)
	{
		Thread.join();
	}
	for (const FName& Name : Results)
	{
		EXPECT_EQ(Name, Results[0]);
	}
}
