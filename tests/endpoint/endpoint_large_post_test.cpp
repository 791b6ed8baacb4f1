// POST bodies too large to parse on the game thread (a base64 texture, a long script): parsed on a worker while
// the game thread goes on answering, then run on the game thread and answered exactly as a small body is.
#include "support/EndpointFixture.h"

#include "CoreGlobals.h"
#include "StandIn/GameThread.h"
#include "StandIn/HttpServerTesting.h"
#include "StandIn/JsonTesting.h"
#include "StandIn/StringInterop.h"

#include <condition_variable>
#include <mutex>

using namespace EndpointTest;

namespace
{
	// Padding that takes a body past what is parsed on the game thread.
	const std::string LargePad(100 * 1024, 'x');

	class EndpointLargePost : public FEndpointFixture
	{
	protected:
		void SetUp() override
		{
			FEndpointFixture::SetUp();
			RegisterAction(TEXT("probe"), TEXT("touch"), FTessaronActionHandler::CreateLambda([this](const TSharedPtr<FJsonObject>& Params)
			{
				++Runs;
				LastData = Params->HasField(TEXT("data")) ? StandIn::ToUtf8(Params->GetStringField(TEXT("data"))) : std::string("<none>");
				return FTessaronActionResult::Success(nullptr);
			}));
		}

		void TearDown() override
		{
			StandIn::SetLongJsonStringObserver(0, nullptr);
			FEndpointFixture::TearDown();
		}

		// A tools/call of probe.touch whose "data" argument is Data.
		static std::string TouchCall(const std::string& Data)
		{
			return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"probe_query","arguments":{"action":"touch","data":")" + Data
				+ R"("}}})";
		}

		int Runs = 0;
		std::string LastData;
	};

	// A POST routed as the listener routes it, whose response may come on a later pump.
	struct FPendingPost
	{
		bool bDone = false;
		TUniquePtr<FHttpServerResponse> Response;

		void Start(int Port, const std::string& Body)
		{
			FHttpServerRequest Request;
			Request.Verb = EHttpServerRequestVerbs::VERB_POST;
			Request.RelativePath = FHttpPath(TEXT("/mcp"));
			Request.Headers.Add(TEXT("Host"), {StandIn::FromUtf8("127.0.0.1:" + std::to_string(Port))});
			Request.Headers.Add(TEXT("User-Agent"), {TEXT("TessaronProxy/1.0")});
			Request.Body.Append(reinterpret_cast<const uint8*>(Body.data()), static_cast<int32>(Body.size()));
			StandIn::RouteHttpRequest(static_cast<uint32>(Port), Request, [this](TUniquePtr<FHttpServerResponse>&& Completed)
			{
				Response = MoveTemp(Completed);
				bDone = true;
			});
		}

		// Pumps the game thread until the response came.
		void Finish()
		{
			while (!bDone)
			{
				StandIn::WaitForGameThreadWork(0.01);
				StandIn::PumpGameThread();
			}
		}

		std::string Body() const
		{
			return std::string(reinterpret_cast<const char*>(Response->Body.GetData()), static_cast<size_t>(Response->Body.Num()));
		}
	};

	// Holds the reader of a long string where it is, until released; notes a read on the game thread instead
	// of holding it (that would hold the test itself).
	class FParseHold
	{
	public:
		explicit FParseHold(int32 MinChars)
		{
			StandIn::SetLongJsonStringObserver(MinChars, [this] {
				std::unique_lock<std::mutex> Lock(Mutex);
				if (IsInGameThread())
				{
					bOnGameThread = true;
					return;
				}
				bHeld = true;
				Changed.notify_all();
				Changed.wait(Lock, [this] { return bReleased; });
			});
		}

		~FParseHold()
		{
			Release();
			StandIn::SetLongJsonStringObserver(0, nullptr);
		}

		// Waits until a worker is held in its read; false at once when the long string was read on the game
		// thread, or once the call was answered without it.
		bool WaitUntilHeld(const FPendingPost& Call)
		{
			std::unique_lock<std::mutex> Lock(Mutex);
			while (!bHeld && !bOnGameThread && !Call.bDone)
			{
				Changed.wait_for(Lock, std::chrono::milliseconds(10));
			}
			return bHeld;
		}

		void Release()
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			bReleased = true;
			Changed.notify_all();
		}

		bool ReadOnGameThread()
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			return bOnGameThread;
		}

	private:
		std::mutex Mutex;
		std::condition_variable Changed;
		bool bHeld = false;
		bool bReleased = false;
		bool bOnGameThread = false;
	};

}

// Every kind of body gets the same answer whether it is parsed where it arrives or on a worker.
TEST_F(EndpointLargePost, LargeBodiesAreAnsweredAsSmallOnesAre)
{
	struct FCase
	{
		const char* Name;
		std::function<std::string(const std::string& Pad)> Body;
		FHeaders Headers;
		int Status;
		int Runs;
	};
	const FHeaders Echo = {ProxyAgent, {"MCP-Protocol-Version", "2026-07-28"}, {"Mcp-Method", "tools/call"}, {"Mcp-Name", "other_tool"}};
	const std::vector<FCase> Cases = {
		{"a tool call", [](const std::string& Pad) { return TouchCall(Pad); }, {ProxyAgent}, 200, 1},
		{"a call from a caller other than the proxy", [](const std::string& Pad) { return TouchCall(Pad); }, {}, 200, 1},
		{"a call beside a notification", [](const std::string& Pad) { return "[" + TouchCall(Pad) + R"(,{"jsonrpc":"2.0","method":"notifications/initialized"}])"; },
			{ProxyAgent}, 200, 1},
		{"notifications only", [](const std::string& Pad) { return R"([{"jsonrpc":"2.0","method":"ping","params":{"pad":")" + Pad + R"("}}])"; },
			{ProxyAgent}, 202, 0},
		{"malformed UTF-8 in a string", [](const std::string& Pad) { return TouchCall("\xC3(" + Pad); }, {ProxyAgent}, 200, 1},
		{"invalid JSON", [](const std::string& Pad) { return TouchCall(Pad).substr(0, TouchCall(Pad).size() - 1); }, {ProxyAgent}, 400, 0},
		{"a zero byte first", [](const std::string& Pad) { return std::string(1, '\0') + TouchCall(Pad); }, {ProxyAgent}, 400, 0},
		{"a stateless call whose echo header differs",
			[](const std::string& Pad) {
				return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"probe_query","arguments":{"action":"touch","data":")" + Pad
					+ R"("},"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}}}})";
			},
			Echo, 400, 0},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const int RunsBefore = Runs;
		const FReply Small = Post(Case.Body(""), Case.Headers);
		EXPECT_EQ(Small.Status, Case.Status) << Small.Body;
		EXPECT_EQ(Runs - RunsBefore, Case.Runs);
		const std::string SmallData = LastData;

		const FReply Large = Post(Case.Body(LargePad), Case.Headers);
		EXPECT_EQ(Large.Status, Small.Status);
		EXPECT_EQ(Large.Body, Small.Body);
		EXPECT_EQ(Large.Header("content-type"), Small.Header("content-type"));
		EXPECT_EQ(Runs - RunsBefore, 2 * Case.Runs);
		if (Case.Runs > 0)
		{
			EXPECT_EQ(LastData, SmallData + LargePad);
		}
	}
}

// The game thread answers /health while a worker is still in the middle of a large call's body; the call then
// runs with its whole argument.
TEST_F(EndpointLargePost, HealthIsAnsweredWhileALargeCallIsParsed)
{
	const std::string Data(2 * 1024 * 1024, 'b');
	FParseHold Hold(1024 * 1024);
	FPendingPost Call;
	Call.Start(Port, TouchCall(Data));
	EXPECT_FALSE(Hold.ReadOnGameThread()) << "the body was parsed on the game thread";
	ASSERT_TRUE(Hold.WaitUntilHeld(Call));

	const FReply Health = Send(EHttpServerRequestVerbs::VERB_GET, "/health");
	EXPECT_EQ(Health.Status, 200);
	EXPECT_NE(Health.Body.find(R"("status":"ok")"), std::string::npos);
	EXPECT_FALSE(Call.bDone);
	EXPECT_EQ(Runs, 0);

	Hold.Release();
	Call.Finish();
	EXPECT_EQ(static_cast<int>(Call.Response->Code), 200);
	EXPECT_NE(Call.Body().find(R"("id":1,"result")"), std::string::npos) << Call.Body().substr(0, 300);
	EXPECT_EQ(Runs, 1);
	EXPECT_EQ(LastData.size(), Data.size());
}

// A server stopped or gone while a large body was parsed runs nothing of it and says so.
TEST_F(EndpointLargePost, ACallParsedWhileTheServerStoppedIsNotRun)
{
	for (const bool bDestroy : {false, true})
	{
		SCOPED_TRACE(bDestroy ? "destroyed" : "stopped");
		if (!Server.IsValid())
		{
			Server = MakeUnique<FTessaronHttpServer>();
		}
		ASSERT_TRUE(Server->Start(Port));
		FParseHold Hold(1024 * 1024);
		FPendingPost Call;
		Call.Start(Port, TouchCall(std::string(2 * 1024 * 1024, 's')));
		ASSERT_TRUE(Hold.WaitUntilHeld(Call));
		if (bDestroy)
		{
			Server.Reset();
		}
		else
		{
			Server->Stop();
		}
		Hold.Release();
		Call.Finish();
		EXPECT_EQ(static_cast<int>(Call.Response->Code), 503);
		EXPECT_NE(Call.Body().find("nothing ran"), std::string::npos) << Call.Body();
		EXPECT_EQ(Runs, 0);
	}
}
