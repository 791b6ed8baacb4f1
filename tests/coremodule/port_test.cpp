// Where the server starts when ports are taken, and the Dravik.Restart console command.
#include "CoreModuleFixture.h"
#include "StandIn/Console.h"
#include "TessaronHttpServer.h"

using namespace CoreModuleTest;

namespace
{
	std::optional<int64> InstancePort(const fs::path& Path)
	{
		const TSharedPtr<FJsonObject> Instance = FTessaronJsonUtils::Parse(Str(ReadFileBytes(Path)));
		if (!Instance.IsValid())
		{
			return std::nullopt;
		}
		return Instance->GetIntegerField(TEXT("port"));
	}
}

TEST_F(FCoreModuleTest, PortChoiceTable)
{
	enum class EHold { None, Listening, BoundOnly };
	struct FCase
	{
		const char* Label;
		EHold Hold;
		bool bAutoSelect;
		int32 ScanRange;
		std::optional<int> ExpectedOffset;  // from the base port; nullopt: the server does not start
		std::vector<std::string> InOrder;
		std::vector<std::string> Absent;
	};
	const std::vector<FCase> Cases = {
		{ "base free", EHold::None, true, 16, 0, { "Dravik MCP server listening on port" }, { "occupied", "bind failed" } },
		{ "base answered by another process: next port chosen", EHold::Listening, true, 16, 1,
			{ "Base port {B} occupied — auto-selected free port {B1}", "Dravik MCP server listening on port {B1}" }, { "bind failed" } },
		{ "base taken but silent: walk after the failed bind", EHold::BoundOnly, true, 16, 1,
			{ "Failed to bind Dravik MCP server on port {B}", "Port {B} bind failed — advancing to {B1}", "Dravik MCP server listening on port {B1}" }, {} },
		{ "automatic selection off: no other port", EHold::Listening, false, 16, std::nullopt,
			{ "Failed to start MCP server on port {B}" }, { "advancing", "occupied" } },
		{ "range of 1 never walks", EHold::BoundOnly, true, 1, std::nullopt,
			{ "Failed to start MCP server on port {B}" }, { "advancing" } },
	};

	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Label);
		auto Fill = [this](std::string Text)
		{
			for (const auto& [Key, Value] : { std::pair<std::string, int>{"{B1}", BasePort + 1}, {"{B}", BasePort} })
			{
				for (size_t At = Text.find(Key); At != std::string::npos; At = Text.find(Key))
				{
					Text.replace(At, Key.size(), std::to_string(Value));
				}
			}
			return Text;
		};

		std::optional<FPortHolder> Holder;
		if (Case.Hold != EHold::None)
		{
			Holder.emplace(BasePort, Case.Hold == EHold::Listening);
			ASSERT_TRUE(Holder->IsHeld());
		}
		UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
		Settings->bAutoSelectPort = Case.bAutoSelect;
		Settings->PortScanRange = Case.ScanRange;
		// The server's bind retries back off for tens of seconds; the virtual clock makes them instant.
		StandIn::UseVirtualClock();

		StandIn::FLogCapture Log;
		FTessaronCoreModule* Module = LoadCore();
		ASSERT_NE(Module, nullptr);
		std::vector<std::string> InOrder;
		for (const std::string& Text : Case.InOrder)
		{
			InOrder.push_back(Fill(Text));
		}
		EXPECT_TRUE(LinesInOrder(Log, InOrder));
		for (const std::string& Text : Case.Absent)
		{
			EXPECT_FALSE(Log.Contains(Str(Text))) << Text;
		}

		FTessaronHttpServer* Server = Module->GetHttpServer();
		ASSERT_NE(Server, nullptr);
		if (Case.ExpectedOffset)
		{
			EXPECT_TRUE(Server->IsRunning());
			EXPECT_EQ(Server->GetPort(), BasePort + *Case.ExpectedOffset);
			EXPECT_EQ(InstancePort(InstanceFile()), BasePort + *Case.ExpectedOffset);
		}
		else
		{
			// The editor keeps running with a stopped server and no instance file.
			EXPECT_FALSE(Server->IsRunning());
			EXPECT_FALSE(fs::exists(InstanceFile()));
		}

		UnloadCore();
		StandIn::UseRealClock();
	}
}

TEST_F(FCoreModuleTest, RestartCommand)
{
	{
		StandIn::FLogCapture Log;
		ASSERT_TRUE(StandIn::ExecuteConsoleCommand(TEXT("Dravik.Restart")));
		EXPECT_TRUE(Log.Contains(TEXT("Dravik.Restart: TessaronCore module not loaded")));
	}
	{
		FCommandLine::Set(TEXT("-NoDravikMcp"));
		ASSERT_NE(LoadCore(), nullptr);
		StandIn::FLogCapture Log;
		StandIn::ExecuteConsoleCommand(TEXT("Dravik.Restart"));
		EXPECT_TRUE(Log.Contains(TEXT("Dravik.Restart: HTTP server instance missing")));
		UnloadCore();
		FCommandLine::Set(TEXT(""));
	}

	// A failed start leaves a stopped server; the restart then uses the configured port and no scan.
	StandIn::UseVirtualClock();
	GetMutableDefault<UTessaronSettings>()->bAutoSelectPort = false;
	std::optional<FPortHolder> Holder(std::in_place, BasePort, true);
	FTessaronCoreModule* Module = LoadCore();
	ASSERT_NE(Module, nullptr);
	ASSERT_FALSE(Module->GetHttpServer()->IsRunning());
	{
		StandIn::FLogCapture Log;
		StandIn::ExecuteConsoleCommand(TEXT("Dravik.Restart"));
		EXPECT_TRUE(LinesInOrder(Log, { "Dravik.Restart: restarting HTTP server on port " + std::to_string(BasePort),
			"Dravik.Restart: failed to rebind port " + std::to_string(BasePort) }));
		EXPECT_FALSE(fs::exists(InstanceFile()));
	}

	Holder.reset();
	{
		StandIn::FLogCapture Log;
		StandIn::ExecuteConsoleCommand(TEXT("Dravik.Restart"));
		EXPECT_TRUE(Log.Contains(TEXT("Dravik.Restart: success")));
	}
	EXPECT_TRUE(Module->GetHttpServer()->IsRunning());
	EXPECT_EQ(InstancePort(InstanceFile()), BasePort);
	const TSharedPtr<FJsonObject> First = FTessaronJsonUtils::Parse(Str(ReadFileBytes(InstanceFile())));

	// A restart of a serving editor keeps its port and moves the instance file's start time.
	StandIn::AdvanceClock(5.0);
	StandIn::ExecuteConsoleCommand(TEXT("Dravik.Restart"));
	EXPECT_TRUE(Module->GetHttpServer()->IsRunning());
	EXPECT_EQ(Module->GetHttpServer()->GetPort(), BasePort);
	EXPECT_TRUE(FTessaronHttpServer::ProbePort(BasePort));
	const TSharedPtr<FJsonObject> Second = FTessaronJsonUtils::Parse(Str(ReadFileBytes(InstanceFile())));
	ASSERT_TRUE(First.IsValid() && Second.IsValid());
	EXPECT_NE(Utf8(First->GetStringField(TEXT("started"))), Utf8(Second->GetStringField(TEXT("started"))));
	EXPECT_EQ(Second->GetIntegerField(TEXT("port")), BasePort);
}

// A bind that fails on the top port ends the walk there, whatever range the settings file holds: there
// is no port after 65535, and base plus range must not wrap around.
TEST_F(FCoreModuleTest, TheStartWalkEndsAtTheTopPort)
{
	if (!CanBind(65535))
	{
		GTEST_SKIP() << "port 65535 is in use on this machine";
	}
	for (const int32 Range : { 16, MAX_int32 })
	{
		SCOPED_TRACE(Range);
		FPortHolder Holder(65535, false);
		ASSERT_TRUE(Holder.IsHeld());
		UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
		Settings->ServerPort = 65535;
		Settings->PortScanRange = Range;
		StandIn::UseVirtualClock();

		StandIn::FLogCapture Log;
		FTessaronCoreModule* Module = LoadCore();
		ASSERT_NE(Module, nullptr);
		EXPECT_TRUE(Log.Contains(TEXT("Failed to start MCP server on port 65535")));
		EXPECT_FALSE(Log.Contains(TEXT("advancing")));
		ASSERT_NE(Module->GetHttpServer(), nullptr);
		EXPECT_FALSE(Module->GetHttpServer()->IsRunning());
		EXPECT_FALSE(fs::exists(InstanceFile()));

		UnloadCore();
		StandIn::UseRealClock();
	}
}

// A hand-edited ServerPort outside the range the settings window offers is refused with a warning and the
// default port is used; it never starts the scan at port 1.
TEST_F(FCoreModuleTest, AServerPortOutsideTheSettingsRangeFallsBackToTheDefault)
{
	for (const int32 Configured : { 0, -1, 1023, 65536 })
	{
		SCOPED_TRACE(Configured);
		UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
		Settings->ServerPort = Configured;
		Settings->bAutoSelectPort = true;
		Settings->PortScanRange = 16;
		StandIn::UseVirtualClock();

		StandIn::FLogCapture Log;
		FTessaronCoreModule* Module = LoadCore();
		ASSERT_NE(Module, nullptr);
		EXPECT_TRUE(Log.Contains(Str("ServerPort " + std::to_string(Configured) + " in the settings is not a port from 1024 to 65535; using the default port 9417")));
		ASSERT_NE(Module->GetHttpServer(), nullptr);
		EXPECT_NE(Module->GetHttpServer()->GetPort(), 1);
		if (Module->GetHttpServer()->IsRunning())
		{
			// Other programs may hold some of the default range.
			EXPECT_GE(Module->GetHttpServer()->GetPort(), 9417);
			EXPECT_LE(Module->GetHttpServer()->GetPort(), 9432);
		}
		UnloadCore();
		StandIn::UseRealClock();
	}
}
