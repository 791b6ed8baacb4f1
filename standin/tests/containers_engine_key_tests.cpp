// Maps and sets keyed by FString and FName ignore case through the keys' own == and GetTypeHash;
// checkf formats its message through FString::Printf.
#include "Containers/Map.h"
#include "Containers/Set.h"
#include "Containers/UnrealString.h"
#include "Misc/AssertionMacros.h"
#include "StandIn/StringInterop.h"
#include "UObject/NameTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
	std::vector<std::pair<std::string, int>> Entries(const TMap<FString, int>& Map)
	{
		std::vector<std::pair<std::string, int>> Out;
		for (const TPair<FString, int>& Pair : Map)
		{
			Out.emplace_back(StandIn::ToUtf8(Pair.Key), Pair.Value);
		}
		return Out;
	}
}

TEST(ContainersEngineKeys, FStringKeysIgnoreCaseAndTakeNewSpelling)
{
	TMap<FString, int> Map;
	Map.Add(TEXT("Content/Maps"), 1);
	Map.Add(TEXT("Config"), 2);
	Map.Add(TEXT("content/maps"), 3);
	EXPECT_EQ(Map.Num(), 2);
	EXPECT_EQ(Entries(Map), (std::vector<std::pair<std::string, int>>{{"content/maps", 3}, {"Config", 2}}));
	ASSERT_NE(Map.Find(TEXT("CONFIG")), nullptr);
	EXPECT_EQ(*Map.Find(TEXT("CONFIG")), 2);
	EXPECT_EQ(Map.FindRef(TEXT("CoNtEnT/MaPs")), 3);
	EXPECT_EQ(Map.Remove(TEXT("CONTENT/MAPS")), 1);
	Map.Add(TEXT("Saved"), 4);
	EXPECT_EQ(Entries(Map), (std::vector<std::pair<std::string, int>>{{"Saved", 4}, {"Config", 2}}));

	TSet<FString> Set;
	Set.Add(TEXT("Alpha"));
	bool bAlreadyInSet = false;
	Set.Add(TEXT("ALPHA"), &bAlreadyInSet);
	EXPECT_TRUE(bAlreadyInSet);
	EXPECT_EQ(Set.Num(), 1);
	EXPECT_TRUE(Set.Contains(TEXT("alpha")));
	EXPECT_EQ(StandIn::ToUtf8(Set.Array()[0]), "ALPHA");
}

TEST(ContainersEngineKeys, FNameKeysIgnoreCase)
{
	TMap<FName, int> Map;
	Map.Add(FName(TEXT("Actor")), 1);
	Map.Add(FName(TEXT("ACTOR")), 2);
	EXPECT_EQ(Map.Num(), 1);
	EXPECT_EQ(Map.FindRef(FName(TEXT("actor"))), 2);
	EXPECT_TRUE(Map.Contains(FName(TEXT("aCtOr"))));
}

using ContainersEngineKeysDeathTest = testing::Test;

TEST(ContainersEngineKeysDeathTest, CheckfFormatsArguments)
{
	const int32 Count = 3;
	const FString Name(TEXT("Widget"));
	EXPECT_DEATH(checkf(Count == 0, TEXT("%d items left in %s"), Count, *Name), "3 items left in Widget");
}

TEST(ContainersEngineKeys, EnsureMsgfFormatsArgumentsOnce)
{
	testing::internal::CaptureStderr();
	for (int32 Attempt = 0; Attempt < 3; ++Attempt)
	{
		EXPECT_FALSE(ensureMsgf(Attempt < 0, TEXT("attempt %d failed"), Attempt));
	}
	const std::string Output = testing::internal::GetCapturedStderr();
	EXPECT_NE(Output.find("attempt 0 failed"), std::string::npos) << Output;
	EXPECT_EQ(Output.find("attempt 1 failed"), std::string::npos) << Output;
}
