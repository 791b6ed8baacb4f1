// What one request costs the editor in memory, counted through operator new over a real loopback connection:
// a large legitimate call (a base64 texture, a long script) is held a few times at most, not once per copy that
// a text conversion or a second parse would make.
#include "support/EndpointFixture.h"
#include "support/HeapCounter.h"
#include "support/LoopbackHttp.h"

#include "StandIn/StringInterop.h"

using namespace EndpointTest;

namespace
{
	class EndpointMemory : public FEndpointFixture
	{
	protected:
		void SetUp() override
		{
			FEndpointFixture::SetUp();
			// The params are kept, not read: reading the string would copy it, at the action's cost.
			RegisterAction(TEXT("mem"), TEXT("keep"), FTessaronActionHandler::CreateLambda([this](const TSharedPtr<FJsonObject>& Params)
			{
				++Runs;
				Kept = Params;
				return FTessaronActionResult::Success(nullptr);
			}));
		}

		int Runs = 0;
		TSharedPtr<FJsonObject> Kept;
	};
}

// The received body, the tree that holds its string (two bytes a character) and nothing else of its size: the
// most one call holds at once stays within three times its body.
TEST_F(EndpointMemory, ACallHoldsAtMostThreeTimesItsBody)
{
	struct FCase
	{
		const char* Name;
		size_t DataBytes;
	};
	const std::vector<FCase> Cases = {
		{"a normal call", 100},
		{"a call with a string of 8 MiB", 8u << 20},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const std::string Body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"mem_query","arguments":{"action":"keep","data":")"
			+ std::string(Case.DataBytes, 'Q') + R"("}}})";
		const std::string Request = BuildRequest("POST", "/mcp", {{"User-Agent", "TessaronProxy/1.0"}, {"Content-Type", "application/json"}}, Body);
		const int RunsBefore = Runs;

		HeapCounter::ResetPeak();
		const int64_t Before = HeapCounter::LiveBytes();
		FRawResponse Response;
		RunWhilePumping([&] {
			FRawConnection Connection(Port);
			ASSERT_TRUE(Connection.Send(Request));
			ASSERT_TRUE(Connection.ReadResponse(Response));
		});
		const int64_t Rise = HeapCounter::PeakBytes() - Before;

		EXPECT_EQ(Response.Status, 200) << Response.Body.substr(0, 300);
		EXPECT_EQ(Runs, RunsBefore + 1);
		ASSERT_TRUE(Kept.IsValid());
		EXPECT_EQ(Kept->GetStringField(TEXT("data")).Len(), static_cast<int32>(Case.DataBytes));
		Kept.Reset();
		EXPECT_LE(Rise, 3 * static_cast<int64_t>(Body.size()) + (1 << 20)) << "held at most: " << Rise << " bytes for a body of " << Body.size();
	}
}
