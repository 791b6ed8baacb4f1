// Handlers calling back into the registry, and registration and calls from several threads at once.
#include <gtest/gtest.h>

#include "CoreGlobals.h"
#include "HAL/IConsoleManager.h"
#include "Settings/EditorLoadingSavingSettings.h"
#include "StandIn/Clock.h"
#include "StandIn/GameThread.h"
#include "TessaronScopedGuards.h"
#include "TessaronTestUtils.h"
#include "TessaronToolRegistry.h"
#include "UObject/UObjectGlobals.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace TessaronTest;

namespace
{
	struct FEditorState
	{
		bool bUnattended = false;
		bool bPopupDisabled = false;
		bool bPrompt = false;
		bool bMonitor = false;
	};

	FEditorState ReadEditorState(IConsoleVariable* Popup)
	{
		const UEditorLoadingSavingSettings* Settings = GetDefault<UEditorLoadingSavingSettings>();
		return { GIsRunningUnattendedScript, Popup && Popup->GetBool(), Settings->bPromptBeforeAutoImporting, Settings->bMonitorContentDirectories };
	}

	TSharedPtr<FJsonObject> Object(const TCHAR* Key, double Number)
	{
		TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
		Result->SetNumberField(Key, Number);
		return Result;
	}

	class RegistryReentrancy : public ::testing::Test
	{
	protected:
		IConsoleVariable* Popup = nullptr;

		void SetUp() override
		{
			StandIn::UseVirtualClock(10.0);
			StandIn::PumpGameThread();
			GIsRunningUnattendedScript = false;
			Popup = IConsoleManager::Get().RegisterConsoleVariable(TEXT("MessageLog.DisablePopup"), false, TEXT("test"), ECVF_Default);
			UEditorLoadingSavingSettings* Settings = GetMutableDefault<UEditorLoadingSavingSettings>();
			Settings->bPromptBeforeAutoImporting = true;
			Settings->bMonitorContentDirectories = true;
		}

		void TearDown() override
		{
			Tessaron::Diagnostics::FlushReimportPromptRestores();
			IConsoleManager::Get().UnregisterConsoleObject(Popup, false);
			StandIn::UseRealClock();
		}
	};
}

TEST_F(RegistryReentrancy, NestedCallsKeepTheGuardsUntilTheOutermostReturns)
{
	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	const FString Namespace = UniqueName("nested");
	FEditorState InInner;
	FEditorState InOuterAfterInner;

	Registry.RegisterAction(Namespace, TEXT("inner"), TEXT("d"),
		FTessaronActionHandler::CreateLambda([&](const TSharedPtr<FJsonObject>& Params)
		{
			InInner = ReadEditorState(Popup);
			return FTessaronActionResult::Success(Object(TEXT("inner"), Params->GetNumberField(TEXT("n")) + 1));
		}),
		nullptr, FString());
	Registry.RegisterAction(Namespace, TEXT("outer"), TEXT("d"),
		FTessaronActionHandler::CreateLambda([&](const TSharedPtr<FJsonObject>&)
		{
			FTessaronToolRegistry& Inner = FTessaronToolRegistry::Get();
			// Registering, listing and calling from inside a handler must not deadlock.
			Inner.RegisterAction(Namespace, TEXT("late"), TEXT("d"),
				FTessaronActionHandler::CreateLambda([](const TSharedPtr<FJsonObject>&) { return FTessaronActionResult::Success(nullptr); }),
				nullptr, FString());
			const int32 Listed = Inner.GetActions(Namespace).Num();
			const FTessaronActionResult Nested = Inner.ExecuteAction(Namespace, TEXT("inner"), Json(R"({"n":41})"));
			InOuterAfterInner = ReadEditorState(Popup);
			Inner.UnregisterAction(Namespace, TEXT("late"));
			TSharedPtr<FJsonObject> Result = Object(TEXT("listed"), Listed);
			Result->SetNumberField(TEXT("inner"), Nested.Result->GetNumberField(TEXT("inner")));
			return FTessaronActionResult::Success(Result);
		}),
		nullptr, FString());

	const FTessaronActionResult Result = Registry.ExecuteAction(Namespace, TEXT("outer"), nullptr);
	ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
	EXPECT_EQ(Text(Result.Result), R"({"listed":3,"inner":42})");

	for (const FEditorState& Inside : { InInner, InOuterAfterInner })
	{
		EXPECT_TRUE(Inside.bUnattended);
		EXPECT_TRUE(Inside.bPopupDisabled);
		EXPECT_FALSE(Inside.bPrompt);
		EXPECT_FALSE(Inside.bMonitor);
	}
	const FEditorState After = ReadEditorState(Popup);
	EXPECT_FALSE(After.bUnattended);
	EXPECT_FALSE(After.bPopupDisabled);
	StandIn::AdvanceClock(10.0);
	StandIn::PumpGameThread();
	const FEditorState Restored = ReadEditorState(Popup);
	EXPECT_TRUE(Restored.bPrompt);
	EXPECT_TRUE(Restored.bMonitor);
	Registry.UnregisterNamespace(Namespace);
}

TEST(RegistryPredicate, APredicateMayCallTheRegistryAndEvenReplaceItsOwnAction)
{
	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	const FString Namespace = UniqueName("predicate");
	int32 PredicateCalls = 0;

	Registry.RegisterAction(Namespace, TEXT("act"), TEXT("d"),
		FTessaronActionHandler::CreateLambda([](const TSharedPtr<FJsonObject>&) { return FTessaronActionResult::Success(Object(TEXT("v"), 1)); }),
		nullptr, FString(),
		[&Registry, &PredicateCalls, Namespace]()
		{
			++PredicateCalls;
			// Runs under the registry's lock; re-registering replaces the very predicate that is running.
			Registry.RegisterAction(Namespace, TEXT("act"), TEXT("d"),
				FTessaronActionHandler::CreateLambda([](const TSharedPtr<FJsonObject>&) { return FTessaronActionResult::Success(Object(TEXT("v"), 2)); }),
				nullptr, FString());
			for (int32 Index = 0; Index < 64; ++Index)
			{
				Registry.RegisterAction(Namespace, FString::Printf(TEXT("filler_%d"), Index), TEXT("d"), FTessaronActionHandler(), nullptr, FString());
			}
			return Registry.HasAction(Namespace, TEXT("act"));
		},
		FString());

	const FTessaronActionResult Result = Registry.ExecuteAction(Namespace, TEXT("act"), nullptr);
	EXPECT_EQ(PredicateCalls, 1);
	ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
	EXPECT_EQ(Text(Result.Result), R"({"v":2})") << "the call runs the registration that is current after the predicate";
	Registry.UnregisterNamespace(Namespace);
}

// Eight threads register, list, call and remove actions at once, in their own namespaces and in one
// shared namespace, while the guards are entered and left from all of them.
TEST_F(RegistryReentrancy, EightThreadsRegisterAndCallConcurrently)
{
	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	const FString Shared = UniqueName("shared");
	std::atomic<int32> SharedCalls{0};
	TSharedPtr<FJsonObject> SharedSchema = Json(R"({"n":{"type":"number","description":"d","required":true,"aliases":["number"]},"tags":{"type":"array","description":"d","required":false}})");
	Registry.RegisterAction(Shared, TEXT("add"), TEXT("d"),
		FTessaronActionHandler::CreateLambda([&SharedCalls](const TSharedPtr<FJsonObject>& Params)
		{
			++SharedCalls;
			const TArray<TSharedPtr<FJsonValue>>* Tags = nullptr;
			const int32 NumTags = Params->TryGetArrayField(TEXT("tags"), Tags) ? Tags->Num() : -1;
			TSharedPtr<FJsonObject> Result = Object(TEXT("n"), Params->GetNumberField(TEXT("n")) + 1);
			Result->SetNumberField(TEXT("tags"), NumTags);
			return FTessaronActionResult::Success(Result);
		}),
		SharedSchema, FString());

	constexpr int32 NumThreads = 8;
	constexpr int32 Rounds = 150;
	std::atomic<int32> Failures{0};
	std::vector<std::thread> Threads;
	for (int32 ThreadIndex = 0; ThreadIndex < NumThreads; ++ThreadIndex)
	{
		Threads.emplace_back([&, ThreadIndex]()
		{
			const FString Own = Shared + FString::Printf(TEXT("_t%d"), ThreadIndex);
			for (int32 Round = 0; Round < Rounds; ++Round)
			{
				const FString Action = FString::Printf(TEXT("a%d"), Round % 5);
				Registry.RegisterAction(Own, Action, TEXT("d"),
					FTessaronActionHandler::CreateLambda([Round](const TSharedPtr<FJsonObject>&) { return FTessaronActionResult::Success(Object(TEXT("round"), Round)); }),
					nullptr, FString());
				const FTessaronActionResult OwnResult = Registry.ExecuteAction(Own, Action, nullptr);
				if (!OwnResult.bSuccess || OwnResult.Result->GetNumberField(TEXT("round")) != Round)
				{
					++Failures;
				}

				TSharedPtr<FJsonObject> Params = MakeShared<FJsonObject>();
				Params->SetNumberField(TEXT("number"), Round);
				Params->SetStringField(TEXT("tags"), TEXT("[1,2,3]"));
				const FTessaronActionResult SharedResult = Registry.ExecuteAction(Shared, TEXT("add"), Params);
				if (!SharedResult.bSuccess || SharedResult.Result->GetNumberField(TEXT("n")) != Round + 1 || SharedResult.Result->GetNumberField(TEXT("tags")) != 3)
				{
					++Failures;
				}

				if (Registry.GetActions(Shared).Num() != 1 || !Registry.HasAction(Own, Action))
				{
					++Failures;
				}
				Registry.GetNamespaces();
				Registry.GetAllActions();
				if (Round % 7 == 0)
				{
					Registry.UnregisterAction(Own, Action);
				}
			}
			Registry.UnregisterNamespace(Own);
		});
	}
	for (std::thread& Thread : Threads)
	{
		Thread.join();
	}

	EXPECT_EQ(Failures.load(), 0);
	EXPECT_EQ(SharedCalls.load(), NumThreads * Rounds);
	for (int32 ThreadIndex = 0; ThreadIndex < NumThreads; ++ThreadIndex)
	{
		EXPECT_FALSE(Registry.GetNamespaces().Contains(Shared + FString::Printf(TEXT("_t%d"), ThreadIndex)));
	}
	Registry.UnregisterNamespace(Shared);

	const FEditorState After = ReadEditorState(Popup);
	EXPECT_FALSE(After.bUnattended) << "overlapping scopes from many threads must leave the user's value";
	EXPECT_FALSE(After.bPopupDisabled);
	StandIn::AdvanceClock(10.0);
	StandIn::PumpGameThread();
	const FEditorState Restored = ReadEditorState(Popup);
	EXPECT_TRUE(Restored.bPrompt);
	EXPECT_TRUE(Restored.bMonitor);
}
