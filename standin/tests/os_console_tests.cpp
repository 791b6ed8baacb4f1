#include "HAL/IConsoleManager.h"
#include "Misc/StringOutputDevice.h"
#include "StandIn/Console.h"

#include "os_test_helpers.h"

#include <atomic>
#include <thread>
#include <vector>

using OsTest::F;
using OsTest::U8;

namespace
{
	TAutoConsoleVariable<int32> CVarOsTestInt(TEXT("Dravik.OsTest.Int"), 5, TEXT("An int for the tests."));
	TAutoConsoleVariable<float> CVarOsTestFloat(TEXT("Dravik.OsTest.Float"), 0.5f, TEXT("A float for the tests."));
	TAutoConsoleVariable<bool> CVarOsTestBool(TEXT("Dravik.OsTest.Bool"), false, TEXT("A bool for the tests."));
	TAutoConsoleVariable<FString> CVarOsTestString(TEXT("Dravik.OsTest.String"), TEXT("start"), TEXT("A string for the tests."));
}

TEST(OsConsole, AutoVariablesRegisterWithDefaultsAndHelp)
{
	EXPECT_EQ(CVarOsTestInt.GetValueOnGameThread(), 5);
	EXPECT_FLOAT_EQ(CVarOsTestFloat.GetValueOnAnyThread(), 0.5f);
	EXPECT_FALSE(CVarOsTestBool.GetValueOnGameThread());
	EXPECT_EQ(U8(CVarOsTestString.GetValueOnGameThread()), "start");

	IConsoleVariable* Found = IConsoleManager::Get().FindConsoleVariable(TEXT("dravik.ostest.INT"));
	ASSERT_NE(Found, nullptr);
	EXPECT_EQ(Found, CVarOsTestInt.AsVariable());
	EXPECT_EQ(U8(Found->GetHelp()), "An int for the tests.");
	EXPECT_TRUE(Found->IsVariableInt());

	// Code that uses this one checks that it exists first; nothing registers it here.
	EXPECT_EQ(IConsoleManager::Get().FindConsoleVariable(TEXT("MessageLog.DisablePopup")), nullptr);
}

TEST(OsConsole, SetConvertsTextToTheVariableType)
{
	IConsoleManager& Console = IConsoleManager::Get();
	IConsoleVariable* Int = Console.RegisterConsoleVariable(TEXT("Dravik.OsTest.Convert.Int"), 0, TEXT(""));
	IConsoleVariable* Float = Console.RegisterConsoleVariable(TEXT("Dravik.OsTest.Convert.Float"), 0.0f, TEXT(""));
	IConsoleVariable* Bool = Console.RegisterConsoleVariable(TEXT("Dravik.OsTest.Convert.Bool"), false, TEXT(""));
	IConsoleVariable* String = Console.RegisterConsoleVariable(TEXT("Dravik.OsTest.Convert.String"), TEXT(""), TEXT(""));
	struct FCase
	{
		const char* Text;
		int32 Int;
		float Float;
		bool Bool;
	};
	const FCase Cases[] = {
		{ "42", 42, 42.0f, true },
		{ "-3", -3, -3.0f, true },
		{ "2.75", 2, 2.75f, true },
		{ "0", 0, 0.0f, false },
		{ "true", 0, 0.0f, true },
		{ "off", 0, 0.0f, false },
		{ "abc", 0, 0.0f, false },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Text);
		Int->Set(*F(Case.Text));
		Float->Set(*F(Case.Text));
		Bool->Set(*F(Case.Text));
		String->Set(*F(Case.Text));
		EXPECT_EQ(Int->GetInt(), Case.Int);
		EXPECT_FLOAT_EQ(Float->GetFloat(), Case.Float);
		EXPECT_EQ(Bool->GetBool(), Case.Bool);
		EXPECT_EQ(U8(String->GetString()), Case.Text);
	}

	Int->Set(7);
	EXPECT_EQ(U8(Int->GetString()), "7");
	Float->Set(1.25f);
	EXPECT_EQ(U8(Float->GetString()), "1.25");
	EXPECT_EQ(Float->GetInt(), 1);
	Bool->Set(true);
	EXPECT_EQ(U8(Bool->GetString()), "true");
	EXPECT_EQ(Bool->GetInt(), 1);
	String->Set(TEXT("12"));
	EXPECT_EQ(String->GetInt(), 12);

	for (const TCHAR* Name : { TEXT("Dravik.OsTest.Convert.Int"), TEXT("Dravik.OsTest.Convert.Float"), TEXT("Dravik.OsTest.Convert.Bool"), TEXT("Dravik.OsTest.Convert.String") })
	{
		Console.UnregisterConsoleObject(Name);
	}
}

TEST(OsConsole, SetByPriorityReadOnlyAndChangeCallbacks)
{
	IConsoleManager& Console = IConsoleManager::Get();
	IConsoleVariable* Variable = Console.RegisterConsoleVariable(TEXT("Dravik.OsTest.Priority"), 1, TEXT(""));
	int32 Calls = 0;
	int32 SeenValue = 0;
	Variable->SetOnChangedCallback(FConsoleVariableDelegate::CreateLambda([&](IConsoleVariable* Changed) {
		++Calls;
		SeenValue = Changed->GetInt();
	}));

	Variable->Set(TEXT("5"), ECVF_SetByConsole);
	EXPECT_EQ(Variable->GetInt(), 5);
	EXPECT_EQ(Calls, 1);
	EXPECT_EQ(SeenValue, 5);
	EXPECT_EQ(Variable->GetFlags() & ECVF_SetByMask, ECVF_SetByConsole);

	// A lower-priority setter does not override what the user typed.
	Variable->Set(TEXT("9"), ECVF_SetByProjectSetting);
	EXPECT_EQ(Variable->GetInt(), 5);
	EXPECT_EQ(Calls, 1);

	IConsoleVariable* ReadOnly = Console.RegisterConsoleVariable(TEXT("Dravik.OsTest.ReadOnly"), TEXT("fixed"), TEXT(""), ECVF_ReadOnly);
	FString Output;
	EXPECT_TRUE(StandIn::ExecuteConsoleCommand(TEXT("Dravik.OsTest.ReadOnly changed"), &Output));
	EXPECT_EQ(U8(ReadOnly->GetString()), "fixed");
	EXPECT_NE(U8(Output).find("read only"), std::string::npos);
	ReadOnly->Set(TEXT("by code"));
	EXPECT_EQ(U8(ReadOnly->GetString()), "by code");

	Console.UnregisterConsoleObject(Variable);
	Console.UnregisterConsoleObject(ReadOnly);
	EXPECT_EQ(Console.FindConsoleVariable(TEXT("Dravik.OsTest.Priority")), nullptr);
	// A pointer kept from before stays safe to use but no longer changes.
	Variable->Set(TEXT("11"), ECVF_SetByConsole);
	EXPECT_EQ(Variable->GetInt(), 5);
}

TEST(OsConsole, ConsoleInputSetsAndReportsVariables)
{
	FString Output;
	EXPECT_TRUE(StandIn::ExecuteConsoleCommand(TEXT("dravik.ostest.string \"two words\""), &Output));
	EXPECT_EQ(U8(CVarOsTestString.GetValueOnGameThread()), "two words");
	EXPECT_EQ(U8(Output), "Dravik.OsTest.String = \"two words\"\n");

	EXPECT_TRUE(StandIn::ExecuteConsoleCommand(TEXT("  Dravik.OsTest.Int   12  "), &Output));
	EXPECT_EQ(CVarOsTestInt.GetValueOnGameThread(), 12);

	EXPECT_TRUE(StandIn::ExecuteConsoleCommand(TEXT("Dravik.OsTest.Int"), &Output));
	EXPECT_EQ(U8(Output), "Dravik.OsTest.Int = \"12\"\n");
	EXPECT_EQ(CVarOsTestInt.GetValueOnGameThread(), 12);

	EXPECT_FALSE(StandIn::ExecuteConsoleCommand(TEXT("Dravik.OsTest.Unknown 1"), &Output));
	EXPECT_FALSE(StandIn::ExecuteConsoleCommand(TEXT("   "), &Output));

	// Back to the defaults for tests that run later in the same process.
	EXPECT_TRUE(StandIn::ExecuteConsoleCommand(TEXT("Dravik.OsTest.String start")));
	EXPECT_TRUE(StandIn::ExecuteConsoleCommand(TEXT("Dravik.OsTest.Int 5")));
}

TEST(OsConsole, CommandsReceiveArgumentsAndCanBeUnregistered)
{
	TArray<FString> Received;
	int32 Runs = 0;
	{
		FAutoConsoleCommand Restart(TEXT("Dravik.Restart"), TEXT("Restarts the server."),
			FConsoleCommandWithArgsDelegate::CreateLambda([&](const TArray<FString>& Args) {
				Received = Args;
				++Runs;
			}));
		FStringOutputDevice Ar;
		EXPECT_TRUE(IConsoleManager::Get().ProcessUserConsoleInput(TEXT("Dravik.Restart arg1   arg2"), Ar, nullptr));
		ASSERT_EQ(Received.Num(), 2);
		EXPECT_EQ(U8(Received[0]), "arg1");
		EXPECT_EQ(U8(Received[1]), "arg2");

		EXPECT_TRUE(StandIn::ExecuteConsoleCommand(TEXT("dravik.restart")));
		EXPECT_EQ(Runs, 2);
		EXPECT_EQ(Received.Num(), 0);
		EXPECT_TRUE(IConsoleManager::Get().IsNameRegistered(TEXT("DRAVIK.RESTART")));
	}
	// The auto object unregistered the command when it went out of scope.
	EXPECT_FALSE(StandIn::ExecuteConsoleCommand(TEXT("Dravik.Restart")));
	EXPECT_EQ(Runs, 2);
	EXPECT_FALSE(IConsoleManager::Get().IsNameRegistered(TEXT("Dravik.Restart")));
}

TEST(OsConsole, CommandsCanWriteToTheOutputDevice)
{
	IConsoleManager& Console = IConsoleManager::Get();
	IConsoleCommand* Status = Console.RegisterConsoleCommand(TEXT("Dravik.OsTest.Status"), TEXT(""),
		FConsoleCommandWithWorldArgsAndOutputDeviceDelegate::CreateLambda([](const TArray<FString>& Args, UWorld* World, FOutputDevice& Ar) {
			Ar.Logf(TEXT("args=%d world=%s"), Args.Num(), World ? TEXT("yes") : TEXT("no"));
		}));
	ASSERT_NE(Status, nullptr);
	FString Output;
	EXPECT_TRUE(StandIn::ExecuteConsoleCommand(TEXT("Dravik.OsTest.Status a b c"), &Output));
	EXPECT_EQ(U8(Output), "args=3 world=no\n");

	int32 Plain = 0;
	IConsoleCommand* Simple = Console.RegisterConsoleCommand(TEXT("Dravik.OsTest.Simple"), TEXT(""),
		FConsoleCommandDelegate::CreateLambda([&]() { ++Plain; }));
	// Registering the same name again keeps the first command.
	EXPECT_EQ(Console.RegisterConsoleCommand(TEXT("dravik.ostest.simple"), TEXT(""), FConsoleCommandDelegate::CreateLambda([]() {})), Simple);
	EXPECT_TRUE(StandIn::ExecuteConsoleCommand(TEXT("Dravik.OsTest.Simple ignored args")));
	EXPECT_EQ(Plain, 1);

	std::vector<std::string> Names;
	Console.ForEachConsoleObjectThatStartsWith(FConsoleObjectVisitor::CreateLambda([&](const TCHAR* Name, IConsoleObject*) {
		Names.push_back(U8(Name));
	}), TEXT("dravik.ostest.s"));
	EXPECT_EQ(Names, (std::vector<std::string>{ "Dravik.OsTest.Simple", "Dravik.OsTest.Status", "Dravik.OsTest.String" }));

	Console.UnregisterConsoleObject(TEXT("Dravik.OsTest.Status"));
	Console.UnregisterConsoleObject(Simple);
	EXPECT_FALSE(StandIn::ExecuteConsoleCommand(TEXT("Dravik.OsTest.Status")));
	// A kept pointer to an unregistered command no longer runs it.
	FStringOutputDevice Ar;
	EXPECT_FALSE(Simple->Execute(TArray<FString>(), nullptr, Ar));
	EXPECT_EQ(Plain, 1);
}

TEST(OsConsole, RefVariablesShareTheCallersStorage)
{
	int32 Storage = 3;
	{
		FAutoConsoleVariableRef Ref(TEXT("Dravik.OsTest.Ref"), Storage, TEXT("Bound to a global."));
		EXPECT_EQ(Ref->GetInt(), 3);
		EXPECT_TRUE(StandIn::ExecuteConsoleCommand(TEXT("Dravik.OsTest.Ref 8")));
		EXPECT_EQ(Storage, 8);
		Storage = 10;
		EXPECT_EQ(Ref->GetInt(), 10);
	}
	EXPECT_EQ(IConsoleManager::Get().FindConsoleVariable(TEXT("Dravik.OsTest.Ref")), nullptr);
	EXPECT_EQ(Storage, 10);
}

TEST(OsConsole, ConcurrentSetsAndReadsStayConsistent)
{
	IConsoleVariable* Variable = IConsoleManager::Get().RegisterConsoleVariable(TEXT("Dravik.OsTest.Concurrent"), TEXT("a"), TEXT(""));
	std::atomic<bool> bBad{false};
	std::vector<std::thread> Threads;
	for (int32 Index = 0; Index < 4; ++Index)
	{
		Threads.emplace_back([&, Index]() {
			const FString Mine = FString::Printf(TEXT("value-%d"), Index);
			for (int32 Round = 0; Round < 500; ++Round)
			{
				Variable->Set(*Mine);
				const std::string Seen = U8(Variable->GetString());
				if (Seen.rfind("value-", 0) != 0 || Seen.size() != 7)
				{
					bBad = true;
				}
				IConsoleManager::Get().FindConsoleVariable(TEXT("dravik.ostest.concurrent"));
			}
		});
	}
	for (std::thread& Thread : Threads)
	{
		Thread.join();
	}
	EXPECT_FALSE(bBad);
	IConsoleManager::Get().UnregisterConsoleObject(Variable);
}
