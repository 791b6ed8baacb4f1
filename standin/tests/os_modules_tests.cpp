#include "Modules/ModuleManager.h"
#include "StandIn/Modules.h"

#include "os_test_helpers.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
	std::mutex EventsMutex;
	std::vector<std::string> Events;

	void Record(const std::string& Event)
	{
		std::lock_guard<std::mutex> Lock(EventsMutex);
		Events.push_back(Event);
	}

	std::vector<std::string> TakeEvents()
	{
		std::lock_guard<std::mutex> Lock(EventsMutex);
		std::vector<std::string> Result;
		Result.swap(Events);
		return Result;
	}

	std::atomic<int32> SlowStartups{0};

	class FOsTestBaseModule : public IModuleInterface
	{
	public:
		void StartupModule() override { Record("Base start"); }
		void PreUnloadCallback() override { Record("Base preunload"); }
		void ShutdownModule() override { Record("Base shutdown"); }
	};

	// Loads the base module while starting, as a module with a dependency does.
	class FOsTestDependentModule : public IModuleInterface
	{
	public:
		void StartupModule() override
		{
			FModuleManager::Get().LoadModuleChecked(TEXT("OsTestBase"));
			Record("Dependent start");
		}
		void PreUnloadCallback() override { Record("Dependent preunload"); }
		void ShutdownModule() override { Record("Dependent shutdown"); }

		int32 Answer() const { return 42; }
	};

	class FOsTestSlowModule : public IModuleInterface
	{
	public:
		void StartupModule() override
		{
			++SlowStartups;
			std::this_thread::yield();
		}
	};

	class FOsTestRuntimeModule : public FDefaultModuleImpl
	{
	public:
		~FOsTestRuntimeModule() override { Record("Runtime destroyed"); }
	};

	// Each test starts from an empty module table.
	class OsModules : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			StandIn::UnloadAllModules();
			TakeEvents();
		}
		void TearDown() override { StandIn::UnloadAllModules(); }
	};
}

IMPLEMENT_MODULE(FOsTestBaseModule, OsTestBase)
IMPLEMENT_MODULE(FOsTestDependentModule, OsTestDependent)
IMPLEMENT_MODULE(FOsTestSlowModule, OsTestSlow);

TEST_F(OsModules, LoadStartsOnceAndUnloadAllShutsDownInReverseOrder)
{
	FModuleManager& Modules = FModuleManager::Get();
	EXPECT_TRUE(Modules.ModuleExists(TEXT("OsTestDependent")));
	EXPECT_FALSE(Modules.IsModuleLoaded(TEXT("OsTestDependent")));

	IModuleInterface* Dependent = Modules.LoadModule(TEXT("OsTestDependent"));
	ASSERT_NE(Dependent, nullptr);
	EXPECT_EQ(Modules.LoadModule(TEXT("ostestdependent")), Dependent);
	EXPECT_TRUE(Modules.IsModuleLoaded(TEXT("OsTestBase")));
	EXPECT_TRUE(Modules.IsModuleLoaded(TEXT("OSTESTDEPENDENT")));
	EXPECT_EQ(FModuleManager::GetModuleChecked<FOsTestDependentModule>(TEXT("OsTestDependent")).Answer(), 42);
	EXPECT_EQ(FModuleManager::LoadModulePtr<FOsTestDependentModule>(TEXT("OsTestDependent")), Dependent);
	EXPECT_EQ(TakeEvents(), (std::vector<std::string>{ "Base start", "Dependent start" }));

	StandIn::UnloadAllModules();
	EXPECT_EQ(TakeEvents(), (std::vector<std::string>{ "Dependent preunload", "Base preunload", "Dependent shutdown", "Base shutdown" }));
	EXPECT_FALSE(Modules.IsModuleLoaded(TEXT("OsTestBase")));
	EXPECT_EQ(Modules.GetModule(TEXT("OsTestDependent")), nullptr);
	EXPECT_EQ(Modules.GetModuleCount(), 0);
}

TEST_F(OsModules, UnloadModuleShutsDownOnce)
{
	FModuleManager& Modules = FModuleManager::Get();
	ASSERT_NE(Modules.LoadModule(TEXT("OsTestBase")), nullptr);
	TakeEvents();
	EXPECT_TRUE(Modules.UnloadModule(TEXT("OsTestBase")));
	EXPECT_FALSE(Modules.UnloadModule(TEXT("OsTestBase")));
	EXPECT_EQ(TakeEvents(), (std::vector<std::string>{ "Base shutdown" }));

	// Loading again makes a fresh instance and starts it again.
	ASSERT_NE(Modules.LoadModule(TEXT("OsTestBase")), nullptr);
	EXPECT_EQ(TakeEvents(), (std::vector<std::string>{ "Base start" }));
}

TEST_F(OsModules, FailureReasonsForUnknownAndFailingModules)
{
	FModuleManager& Modules = FModuleManager::Get();
	EModuleLoadResult Result = EModuleLoadResult::Success;
	EXPECT_EQ(Modules.LoadModuleWithFailureReason(TEXT("OsTestNoSuchModule"), Result), nullptr);
	EXPECT_EQ(Result, EModuleLoadResult::FileNotFound);
	EXPECT_FALSE(Modules.ModuleExists(TEXT("OsTestNoSuchModule")));

	StandIn::RegisterModuleFactory(TEXT("OsTestFailing"), []() -> IModuleInterface* { return nullptr; });
	EXPECT_TRUE(Modules.ModuleExists(TEXT("OsTestFailing")));
	EXPECT_EQ(Modules.LoadModuleWithFailureReason(TEXT("OsTestFailing"), Result), nullptr);
	EXPECT_EQ(Result, EModuleLoadResult::FailedToInitialize);
	EXPECT_FALSE(Modules.IsModuleLoaded(TEXT("OsTestFailing")));
	StandIn::UnregisterModuleFactory(TEXT("OsTestFailing"));
	EXPECT_FALSE(Modules.ModuleExists(TEXT("OsTestFailing")));

	ASSERT_NE(Modules.LoadModuleWithFailureReason(TEXT("OsTestBase"), Result), nullptr);
	EXPECT_EQ(Result, EModuleLoadResult::Success);
}

TEST_F(OsModules, RuntimeFactoriesAddAndOverrideModules)
{
	FModuleManager& Modules = FModuleManager::Get();
	StandIn::RegisterModuleFactory(TEXT("OsTestRuntime"), []() -> IModuleInterface* { return new FOsTestRuntimeModule(); });
	FOsTestRuntimeModule& Runtime = FModuleManager::LoadModuleChecked<FOsTestRuntimeModule>(TEXT("OsTestRuntime"));
	EXPECT_EQ(FModuleManager::GetModulePtr<FOsTestRuntimeModule>(TEXT("OsTestRuntime")), &Runtime);
	EXPECT_TRUE(Modules.UnloadModule(TEXT("OsTestRuntime")));
	EXPECT_EQ(TakeEvents(), (std::vector<std::string>{ "Runtime destroyed" }));
	StandIn::UnregisterModuleFactory(TEXT("OsTestRuntime"));

	// A runtime factory shadows a static module of the same name until it is removed.
	StandIn::RegisterModuleFactory(TEXT("OsTestBase"), []() -> IModuleInterface* { return nullptr; });
	EModuleLoadResult Result = EModuleLoadResult::Success;
	EXPECT_EQ(Modules.LoadModuleWithFailureReason(TEXT("OsTestBase"), Result), nullptr);
	EXPECT_EQ(Result, EModuleLoadResult::FailedToInitialize);
	StandIn::UnregisterModuleFactory(TEXT("OsTestBase"));
	EXPECT_NE(Modules.LoadModule(TEXT("OsTestBase")), nullptr);
	EXPECT_TRUE(Modules.ModuleExists(TEXT("OsTestBase")));
}

TEST_F(OsModules, ConcurrentLoadsStartTheModuleOnce)
{
	SlowStartups = 0;
	std::vector<IModuleInterface*> Seen(8, nullptr);
	std::vector<std::thread> Threads;
	for (int32 Index = 0; Index < 8; ++Index)
	{
		Threads.emplace_back([&, Index]() { Seen[Index] = FModuleManager::Get().LoadModule(TEXT("OsTestSlow")); });
	}
	for (std::thread& Thread : Threads)
	{
		Thread.join();
	}
	EXPECT_EQ(SlowStartups.load(), 1);
	for (IModuleInterface* Module : Seen)
	{
		EXPECT_NE(Module, nullptr);
		EXPECT_EQ(Module, Seen[0]);
	}
}

TEST_F(OsModules, ModulesChangedEventAndQueries)
{
	FModuleManager& Modules = FModuleManager::Get();
	std::vector<std::string> Changes;
	const FDelegateHandle Handle = Modules.OnModulesChanged().AddLambda([&](FName Name, EModuleChangeReason Reason) {
		Changes.push_back(OsTest::U8(Name.ToString()) + (Reason == EModuleChangeReason::ModuleLoaded ? " loaded" : " unloaded"));
	});
	Modules.LoadModule(TEXT("OsTestBase"));
	Modules.UnloadModule(TEXT("OsTestBase"));
	Modules.OnModulesChanged().Remove(Handle);
	EXPECT_EQ(Changes, (std::vector<std::string>{ "OsTestBase loaded", "OsTestBase unloaded" }));

	FModuleStatus Status;
	ASSERT_TRUE(Modules.QueryModule(TEXT("OsTestDependent"), Status));
	EXPECT_EQ(OsTest::U8(Status.Name), "OsTestDependent");
	EXPECT_FALSE(Status.bIsLoaded);
	EXPECT_FALSE(Modules.QueryModule(TEXT("OsTestNoSuchModule"), Status));

	TArray<FName> Found;
	Modules.FindModules(TEXT("OsTest*"), Found);
	EXPECT_GE(Found.Num(), 3);
}
