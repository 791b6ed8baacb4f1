// The fal queue client against the loopback fake: retries, deadlines, poll failures, queue jobs and where
// the key goes.
#include "AssetGenTestSupport.h"
#include "FalHttp.h"
#include "StandIn/LogCapture.h"

#include <httplib.h>

#include <atomic>
#include <thread>

#include <optional>

using namespace AssetGenTest;

namespace
{
	// Collects what a FalHttp callback delivers, so a test can check it after pumping. Calls stays
	// 0 while no answer has come and makes a second callback visible, which the other fields alone
	// would hide because they are overwritten.
	struct FJsonOutcome
	{
		int32 Calls = 0;
		bool bSuccess = false;
		TSharedPtr<FJsonObject> Json;
		FString Error;
	};

	// The returned callback keeps a reference to Out, not a copy. Out must therefore live until
	// the request has answered or can no longer answer, which is why the tests declare it before
	// the call and pump within the same scope.
	FFalJsonCallback Capture(FJsonOutcome& Out)
	{
		return [&Out](bool bSuccess, TSharedPtr<FJsonObject> Json, const FString& Error)
		{
			++Out.Calls;
			Out.bSuccess = bSuccess;
			Out.Json = Json;
			Out.Error = Error;
		};
	}

	class FalQueueTest : public FFalFixture
	{
	};
}

// The fault is served five times, once for the first try and once for each of four retries, so no
// try reaches a normal reply. The waits add up to 1 + 2 + 4 + 8 = 15 s of test clock.
TEST_F(FalQueueTest, GetRetriesAfterOneTwoFourEightSecondsThenFails)
{
	// A 503 stands for "no usable reply" here; the timing is what counts.
	Fake.AddFault({"GET /flaky", 503, {}, "{\"detail\":\"busy\"}", "application/json", 5});
	FJsonOutcome Out;
	FalHttp::GetJson(Base() + TEXT("/flaky"), Capture(Out));
	PumpUntil([&] { return Fake.RequestsMatching("GET /flaky").size() == 1; });
	// The failed reply has to be in before the clock moves, because the first wait is measured
	// from there.
	PumpUntil([] { return StandIn::HttpClient::NumRequestsInFlight() == 0; });

	const double Waits[] = {1.0, 2.0, 4.0, 8.0};
	size_t Expected = 1;
	for (double Wait : Waits)
	{
		// Each wait is split to pin the retry from both sides. For the 4 s wait, three requests
		// must still be recorded after 3.99 s, and the last 0.01 s must bring the fourth.
		AdvanceAndPump(Wait - 0.01);
		EXPECT_EQ(Fake.RequestsMatching("GET /flaky").size(), Expected) << "retry came before " << Wait << " s";
		AdvanceAndPump(0.01);
		++Expected;
		PumpUntil([&] { return Fake.RequestsMatching("GET /flaky").size() == Expected; });
		EXPECT_EQ(Fake.RequestsMatching("GET /flaky").size(), Expected) << "no retry after " << Wait << " s";
	}
	PumpUntil([&] { return Out.Calls > 0; });
	EXPECT_EQ(Out.Calls, 1);
	EXPECT_FALSE(Out.bSuccess);
	EXPECT_EQ(Out.Error, TEXT("fal GET HTTP 503: busy"));
	// A further doubling would wait 16 s, so 60 s is long enough to expose a sixth try.
	AdvanceAndPump(60.0);
	EXPECT_EQ(Fake.RequestsMatching("GET /flaky").size(), 5u) << "five tries in all";
}

// The rows cover a value used as given (2.5), one raised to the floor (0 becomes 0.5), one cut to
// the ceiling (120 becomes 30) and an HTTP date, which falls back to the 1 s first wait of the
// normal schedule.
TEST_F(FalQueueTest, RetryAfterIsClampedAndDatesAreIgnored)
{
	struct FCase
	{
		// Header text exactly as the server sends it, so a row can hold something that is not a
		// number.
		const char* RetryAfter;
		double ExpectedWait;
	};
	const FCase Cases[] = {{"2.5", 2.5}, {"0", 0.5}, {"120", 30.0}, {"Wed, 21 Oct 2015 07:28:00 GMT", 1.0}};
	int32 Row = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.RetryAfter);
		// A path of its own for each row keeps the request counts apart: the first row uses
		// /limited0, the last /limited3, and each starts from zero.
		const std::string Path = "/limited" + std::to_string(Row++);
		Fake.AddFault({"GET " + Path, 429, {{"Retry-After", Case.RetryAfter}}, "{}", "application/json", 1});
		FJsonOutcome Out;
		FalHttp::GetJson(Base() + Str(Path), Capture(Out));
		PumpUntil([&] { return Fake.RequestsMatching("GET " + Path).size() == 1 && StandIn::HttpClient::NumRequestsInFlight() == 0; });
		// For the "120" row this stops at 29.95 s with one request recorded, and the next 0.05 s
		// must release the second.
		AdvanceAndPump(Case.ExpectedWait - 0.05);
		EXPECT_EQ(Fake.RequestsMatching("GET " + Path).size(), 1u);
		AdvanceAndPump(0.05);
		PumpUntil([&] { return Out.Calls > 0; });
		EXPECT_EQ(Fake.RequestsMatching("GET " + Path).size(), 2u);
		// The retry reaches the fake's plain 404: what matters is that it left at the right moment.
		EXPECT_EQ(Out.Error, TEXT("fal GET HTTP 404: Not Found"));
	}
}

// Each row must end in one callback after one request. The rows also fix when the parsed body is
// passed on with a failure: an error reply holding a JSON object keeps it, while plain text or a
// JSON array leaves Json null.
TEST_F(FalQueueTest, ResponsesThatEndWithoutRetry)
{
	struct FCase
	{
		const char* Name;
		fake_fal::Fault Fault;
		FString Verb;
		FString Error;
		// Whether the callback should receive a JSON object although the call failed.
		bool bJson;
	};
	// The 422 row shows how a validation list is flattened: error_type goes in brackets, the loc
	// parts are joined with dots and msg follows, so "body", "prompt" and "field required" become
	// "[validation_error] body.prompt: field required".
	const FCase Cases[] = {
		{"user timeout is final", {"/user-timeout", 503, {{"X-Fal-Request-Timeout-Type", "user"}}, "{\"detail\":\"took too long\"}"},
			TEXT("GET"), TEXT("fal GET HTTP 503: took too long"), true},
		{"POST 503 without the header is retried, so a 422 is final",
			{"/invalid", 422, {}, "{\"error_type\":\"validation_error\",\"detail\":[{\"loc\":[\"body\",\"prompt\"],\"msg\":\"field required\"}]}"},
			TEXT("POST"), TEXT("fal POST HTTP 422: [validation_error] body.prompt: field required"), true},
		{"plain text error body is quoted", {"/teapot", 418, {}, "short and stout", "text/plain"}, TEXT("GET"),
			TEXT("fal GET HTTP 418: short and stout"), false},
		{"2xx that is no object", {"/notjson", 200, {}, "[1,2]"}, TEXT("GET"), TEXT("fal GET returned non-JSON: [1,2]"), false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Fake.AddFault(Case.Fault);
		FJsonOutcome Out;
		// The match text serves both as the fault's pattern and as the URL path. The rows
		// therefore leave out the verb that other tests put in front, as "GET /user-timeout" could
		// not be appended to the base address.
		const FString Url = Base() + Str(Case.Fault.match);
		if (Case.Verb == TEXT("POST"))
		{
			FalHttp::PostJson(Url, MakeShared<FJsonObject>(), Capture(Out));
		}
		else
		{
			FalHttp::GetJson(Url, Capture(Out));
		}
		PumpUntil([&] { return Out.Calls > 0; });
		EXPECT_EQ(Out.Calls, 1);
		EXPECT_FALSE(Out.bSuccess);
		EXPECT_EQ(Out.Error, Case.Error);
		EXPECT_EQ(Out.Json.IsValid(), Case.bJson);
		EXPECT_EQ(Fake.RequestsMatching(Case.Fault.match).size(), 1u);
	}
}

TEST_F(FalQueueTest, PostWithoutConnectionIsNotRetriedGetIs)
{
	// With the fake stopped there is no HTTP status to report, which gives the "no connection"
	// wording instead of "HTTP <code>". Nothing can be counted on the server side, so the test
	// tells a retry by whether the callback is still outstanding.
	Fake.Stop();
	FJsonOutcome Post;
	FalHttp::PostJson(Base() + TEXT("/fal-ai/x"), MakeShared<FJsonObject>(), Capture(Post));
	PumpUntil([&] { return Post.Calls > 0; });
	EXPECT_EQ(Post.Error, TEXT("fal HTTP POST failed (no connection)"));

	FJsonOutcome Get;
	FalHttp::GetJson(Base() + TEXT("/fal-ai/x"), Capture(Get));
	PumpUntil([] { return StandIn::HttpClient::NumRequestsInFlight() == 0; });
	EXPECT_EQ(Get.Calls, 0) << "a GET without a response waits for its retry";
	// The 20 s allowance leaves room for the 15 s that waits of 1, 2, 4 and 8 s add up to.
	RunClockUntil([&] { return Get.Calls > 0; }, 1.0, 20.0);
	EXPECT_EQ(Get.Error, TEXT("fal HTTP GET failed (no connection)"));
}

// Follows one job through submit, polls and result fetch. The numbers passed to RunQueueJob are
// the progress range 0.1 to 0.8, a poll every 2 s and a deadline of 180 s.
TEST_F(FalQueueTest, QueueJobSubmitsPollsAndFetchesWithProgress)
{
	// Two polls come back unfinished, so the test can see both an IN_QUEUE and an IN_PROGRESS
	// message before the job completes.
	Fake.SetPollsBeforeComplete(2);
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("test"));
	TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
	Body->SetStringField(TEXT("image_url"), TEXT("https://example.test/a.png"));
	FJsonOutcome Out;
	FalHttp::RunQueueJob(TEXT("fal-ai/birefnet/v2"), Body, JobId, TEXT("remove_background — birefnet"), 0.1f, 0.8f, 2.0f, 180.0f, Capture(Out));

	PumpUntil([&] { return Fake.RequestsMatching("/status").size() == 1 && StandIn::HttpClient::NumRequestsInFlight() == 0; });
	EXPECT_EQ(Job(JobId).Message, TEXT("remove_background — birefnet — IN_QUEUE (queue #0)")) << "the first poll leaves at once";
	AdvanceAndPump(2.0);
	EXPECT_EQ(Job(JobId).Message, TEXT("remove_background — birefnet — IN_PROGRESS: step 1"));
	// Progress comes from the time used, not from the service: the share of the deadline that has
	// passed is mapped onto the given range. After 2 of 180 s that is 0.1 + 0.7 * 0.0111, about
	// 0.1078.
	EXPECT_NEAR(Job(JobId).Progress, 0.1f + 0.7f * (2.0f / 180.0f), 1e-5);
	RunClockUntil([&] { return Out.Calls > 0; }, 2.0, 20.0);

	// This must be an ASSERT, because the next check dereferences Out.Json, which can be null
	// after a failure.
	ASSERT_TRUE(Out.bSuccess) << Utf8(Out.Error);
	EXPECT_EQ(Out.Json->GetObjectField(TEXT("image"))->GetStringField(TEXT("url")), Base() + TEXT("/files/cutout.png"));
	const auto Submits = Fake.RequestsMatching("POST /fal-ai/birefnet/v2");
	ASSERT_EQ(Submits.size(), 1u);
	EXPECT_EQ(Submits[0].body, "{\"image_url\":\"https://example.test/a.png\"}") << "condensed JSON";
	EXPECT_EQ(Submits[0].headers.at("authorization"), "Key fal-test-key");
	EXPECT_EQ(Submits[0].headers.at("x-fal-request-timeout"), "300");
	EXPECT_EQ(Submits[0].headers.at("content-type"), "application/json");
	// The logs=1 query asks the service for log lines; the "step 1" in the progress message above
	// is such a line.
	for (const fake_fal::Recorded& Poll : Fake.RequestsMatching("/status"))
	{
		EXPECT_EQ(Poll.query, (std::map<std::string, std::string>{{"logs", "1"}}));
		EXPECT_EQ(Poll.headers.count("content-type"), 0u) << "GET carries no body type";
	}
}

// Each row breaks the job at another stage: the submit reply, the submit status, the result body
// or the status body. All must end in one failed callback with the stage's own wording.
TEST_F(FalQueueTest, QueueJobFailures)
{
	struct FCase
	{
		const char* Name;
		// Set for rows that fail by a replaced HTTP reply; the other row uses Result instead.
		std::optional<fake_fal::Fault> Fault;
		// Model name and the result JSON the fake should serve for it, for a job that completes
		// normally but whose result holds an error.
		std::optional<std::pair<std::string, nlohmann::json>> Result;
		FString Error;
	};
	const FCase Cases[] = {
		{"submit without status_url", fake_fal::Fault{"POST /fal-ai/m1", 200, {}, "{\"request_id\":\"r\",\"response_url\":\"x\"}"}, std::nullopt,
			TEXT("fal submit: response missing status_url/response_url")},
		{"submit rejected with an error body", fake_fal::Fault{"POST /fal-ai/m2", 422, {}, "{\"detail\":\"image_url is required\"}"}, std::nullopt,
			TEXT("fal submit rejected: image_url is required")},
		{"result carries an error", std::nullopt, std::make_pair(std::string("fal-ai/m3"), nlohmann::json{{"error", {{"message", "NSFW"}}}}),
			TEXT("fal model error: NSFW")},
		{"completed status with an error", fake_fal::Fault{"/fal-ai/m4/requests/", 200, {}, "{\"status\":\"COMPLETED\",\"error\":\"boom\"}"}, std::nullopt,
			TEXT("fal model error: boom")},
	};
	// The row number builds the model name, and the table spells the same names out. Row 1 must be
	// the m1 row and so on, so moving or inserting a row means renumbering the models in it.
	int32 Row = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FString Model = FString::Printf(TEXT("fal-ai/m%d"), ++Row);
		// With no unfinished polls the first status reply can already be the final one, so the
		// result row gets to its fetch without extra ticks.
		Fake.SetPollsBeforeComplete(0);
		if (Case.Fault)
		{
			Fake.AddFault(*Case.Fault);
		}
		if (Case.Result)
		{
			Fake.SetResult(Case.Result->first, Case.Result->second);
		}
		FJsonOutcome Out;
		// The id "job_none" did not come from CreateJob, so these rows also show that a queue job
		// runs to its end without a registered job behind it.
		FalHttp::RunQueueJob(Model, MakeShared<FJsonObject>(), TEXT("job_none"), TEXT("t"), 0.1f, 0.9f, 1.0f, 30.0f, Capture(Out));
		RunClockUntil([&] { return Out.Calls > 0; }, 1.0, 30.0);
		EXPECT_EQ(Out.Calls, 1);
		EXPECT_FALSE(Out.bSuccess);
		EXPECT_EQ(Out.Error, Case.Error);
	}
}

// The deadline must be passed, not just reached. 180 ticks of 5 s make exactly 900 s and the job
// goes on; tick 181, at 905 s, ends it.
TEST_F(FalQueueTest, DeadlineCancelsOnTheTickAfterItIsReached)
{
	Fake.SetNeverComplete(true);
	FJsonOutcome Out;
	FalHttp::RunQueueJob(TEXT("fal-ai/slow"), MakeShared<FJsonObject>(), TEXT("job_none"), TEXT("slow"), 0.1f, 0.9f, 5.0f, 900.0f, Capture(Out));
	PumpUntil([&] { return Fake.RequestsMatching("/status").size() == 1 && StandIn::HttpClient::NumRequestsInFlight() == 0; });
	for (int32 Tick = 1; Tick <= 180; ++Tick)
	{
		AdvanceAndPump(5.0);
	}
	EXPECT_EQ(Out.Calls, 0) << "180 ticks reach the deadline without passing it";
	EXPECT_TRUE(Fake.RequestsMatching("PUT ").empty());
	AdvanceAndPump(5.0);
	// The callback and the cancel request may finish in either order, so the wait covers both.
	PumpUntil([&] { return Out.Calls > 0 && !Fake.RequestsMatching("PUT ").empty(); });
	EXPECT_EQ(Out.Error, TEXT("fal poll deadline (900 s) exceeded — request cancelled"));
	const auto Cancels = Fake.RequestsMatching("PUT ");
	ASSERT_EQ(Cancels.size(), 1u);
	EXPECT_NE(Cancels[0].path.find("/requests/"), std::string::npos);
	// "/cancel" is seven characters long, so this compares the very end of the path.
	EXPECT_EQ(Cancels[0].path.substr(Cancels[0].path.size() - 7), "/cancel");
	// The first poll plus those of ticks 1 to 180 make 181. Tick 181 sends the cancel in place of
	// a poll.
	EXPECT_EQ(Fake.RequestsMatching("/status").size(), 181u) << "one poll at start and one per tick, none after the end";
	// Ten poll intervals, enough for a timer left running to show itself.
	AdvanceAndPump(50.0);
	EXPECT_EQ(Fake.RequestsMatching("/status").size(), 181u);
}

// The fault count equals the number of failures in a row that the loop gives up on. Each failed
// poll costs one request, and the error of the last one is handed to the caller unchanged.
TEST_F(FalQueueTest, ThreeStatusFailuresInARowEndTheLoop)
{
	Fake.AddFault({"/status", 500, {}, "{\"detail\":\"status broke\"}", "application/json", 3});
	FJsonOutcome Out;
	FalHttp::RunQueueJob(TEXT("fal-ai/x3"), MakeShared<FJsonObject>(), TEXT("job_none"), TEXT("x"), 0.1f, 0.9f, 2.0f, 180.0f, Capture(Out));
	RunClockUntil([&] { return Out.Calls > 0; }, 2.0, 60.0);
	EXPECT_EQ(Out.Error, TEXT("fal GET HTTP 500: status broke"));
	EXPECT_EQ(Fake.RequestsMatching("/status").size(), 3u);
	// The status URLs lie under the same /requests/ path, so this pattern counts the three polls
	// as well. A result fetch would make it four.
	EXPECT_TRUE(Fake.RequestsMatching("GET /fal-ai/x3/requests/req-").size() == 3u) << "no result fetch";
}

TEST_F(FalQueueTest, TheKeyGoesOnlyToFalOrigins)
{
	// A submit reply that points its status at another host must not collect the key there.
	httplib::Server Elsewhere;
	// Atomic because the handler runs on the server's side while the test reads the count from its
	// own thread.
	std::atomic<int> Hits{0};
	// Answers any GET with a believable COMPLETED, so a client that followed the foreign address
	// would be counted here and would not stop for lack of a reply.
	Elsewhere.Get(".*", [&Hits](const httplib::Request&, httplib::Response& Res) { ++Hits; Res.set_content("{\"status\":\"COMPLETED\"}", "application/json"); });
	// Binding before the thread starts makes the port known in time to build the foreign URLs.
	const int Port = Elsewhere.bind_to_any_port("127.0.0.1");
	std::thread Thread([&] { Elsewhere.listen_after_bind(); });
	// A stop before the accept loop runs is lost, and the join below would wait for ever.
	while (!Elsewhere.is_running())
	{
		std::this_thread::yield();
	}
	const std::string Foreign = "http://127.0.0.1:" + std::to_string(Port) + "/steal";
	// The submit itself succeeds; only the addresses it returns lead away. That puts the origin
	// check between the submit reply and the first poll.
	Fake.AddFault({"POST /fal-ai/redirected", 200, {},
		nlohmann::json({{"request_id", "r"}, {"status_url", Foreign + "/status"}, {"response_url", Foreign}}).dump()});

	FJsonOutcome Out;
	FalHttp::RunQueueJob(TEXT("fal-ai/redirected"), MakeShared<FJsonObject>(), TEXT("job_none"), TEXT("r"), 0.1f, 0.9f, 1.0f, 30.0f, Capture(Out));
	RunClockUntil([&] { return Out.Calls > 0; }, 1.0, 30.0);
	Elsewhere.stop();
	// The thread has to be joined before it leaves scope, since destroying a joinable std::thread
	// ends the process. Stopping the server first is what lets listen_after_bind return.
	Thread.join();
	EXPECT_FALSE(Out.bSuccess);
	EXPECT_TRUE(Out.Error.Contains(TEXT("is not on a fal origin"))) << Utf8(Out.Error);
	// No request at all arrived, which is stronger than one arriving without the key.
	EXPECT_EQ(Hits.load(), 0);
}

// An upload takes two requests: the first uses the key to get a storage token, the second sends
// the file with that token as a Bearer credential.
TEST_F(FalQueueTest, UploadSendsTokenThenFileWithoutTheKey)
{
	struct FUploaded
	{
		bool bSuccess = false;
		FString Url;
		FString Error;
		int32 Calls = 0;
	} Out;
	TArray<uint8> Bytes = {1, 2, 3};
	// The empty name and content type make the client fill in its defaults, checked below as
	// upload.bin and application/octet-stream.
	FalHttp::UploadBytes(Bytes, FString(), FString(), [&Out](bool bOk, const FString& Url, const FString& Error)
	{
		++Out.Calls;
		Out.bSuccess = bOk;
		Out.Url = Url;
		Out.Error = Error;
	});
	PumpUntil([&] { return Out.Calls > 0; });
	ASSERT_TRUE(Out.bSuccess) << Utf8(Out.Error);
	EXPECT_TRUE(Out.Url.EndsWith(TEXT("/upload.bin")));
	const auto Token = Fake.RequestsMatching("POST /storage/auth/token");
	ASSERT_EQ(Token.size(), 1u);
	EXPECT_EQ(Token[0].query, (std::map<std::string, std::string>{{"storage_type", "fal-cdn-v3"}}));
	EXPECT_EQ(Token[0].headers.at("authorization"), "Key fal-test-key");
	EXPECT_EQ(Token[0].body, "{}");
	const auto File = Fake.RequestsMatching("POST /cdn/files/upload");
	ASSERT_EQ(File.size(), 1u);
	EXPECT_EQ(File[0].headers.at("authorization"), "Bearer storage-token-1");
	EXPECT_EQ(File[0].headers.at("x-file-name"), "upload.bin");
	EXPECT_EQ(File[0].headers.at("content-type"), "application/octet-stream");

	// The download of a public file carries no key.
	bool bDownloaded = false;
	// The flag is set only if the call succeeded and the bytes match those uploaded, so waiting
	// for it checks the whole round trip.
	FalHttp::DownloadBytes(Out.Url, [&](bool bOk, const TArray<uint8>& Got, const FString&, const FString&) { bDownloaded = bOk && Got == Bytes; });
	PumpUntil([&] { return bDownloaded; });
	EXPECT_TRUE(bDownloaded);
	EXPECT_EQ(Fake.RequestsMatching("GET /files/uploads/").at(0).headers.count("authorization"), 0u);
}

// The rows walk through the upload in order, from the token request to the file request. Unlike
// the GET errors above, these quote the body as it came: the 401 row keeps the whole
// {"detail":"bad key"} text.
TEST_F(FalQueueTest, UploadAndDownloadErrors)
{
	struct FCase
	{
		const char* Name;
		std::vector<fake_fal::Fault> Faults;
		// An empty text marks a row that should succeed.
		FString Error;
	};
	// The last two rows belong together: a reply with neither address is an error that names
	// access_url, while one that has only url is accepted.
	const FCase Cases[] = {
		{"token refused", {{"/storage/auth/token", 401, {}, "{\"detail\":\"bad key\"}"}}, TEXT("fal storage token HTTP 401: {\"detail\":\"bad key\"}")},
		{"token not JSON", {{"/storage/auth/token", 200, {}, "nope", "text/plain"}}, TEXT("fal storage token: response not JSON")},
		{"token without base_url", {{"/storage/auth/token", 200, {}, "{\"token\":\"t\"}"}}, TEXT("fal storage token: missing token/base_url in response")},
		{"upload refused", {{"/cdn/files/upload", 413, {}, "too big", "text/plain"}}, TEXT("fal upload HTTP 413: too big")},
		{"upload not JSON", {{"/cdn/files/upload", 200, {}, "<html>", "text/html"}}, TEXT("fal upload: response not JSON")},
		{"upload without url", {{"/cdn/files/upload", 200, {}, "{\"content_type\":\"x\"}"}}, TEXT("fal upload: response missing access_url")},
		{"upload with only url", {{"/cdn/files/upload", 200, {}, "{\"url\":\"https://cdn.test/f.png\"}"}}, FString()},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		for (const fake_fal::Fault& Fault : Case.Faults)
		{
			Fake.AddFault(Fault);
		}
		bool bDone = false;
		bool bOk = false;
		FString Url;
		FString Error;
		FalHttp::UploadBytes({9}, TEXT("a.png"), TEXT("image/png"), [&](bool bSuccess, const FString& InUrl, const FString& InError)
		{
			bDone = true;
			bOk = bSuccess;
			Url = InUrl;
			Error = InError;
		});
		PumpUntil([&] { return bDone; });
		EXPECT_EQ(Error, Case.Error);
		// Success, error text and URL must agree: success exactly when there is no error, and a
		// URL exactly when there is success.
		EXPECT_EQ(bOk, Case.Error.IsEmpty());
		EXPECT_EQ(Url.IsEmpty(), !bOk);
	}

	bool bEmptyDone = false;
	FalHttp::UploadBytes({}, TEXT("a.png"), TEXT("image/png"), [&](bool bSuccess, const FString&, const FString& Error)
	{
		bEmptyDone = !bSuccess && Error == TEXT("fal upload: empty byte buffer");
	});
	EXPECT_TRUE(bEmptyDone) << "an empty buffer answers before the call returns";

	FString DownloadError;
	// Starts at -1 so that the 0 expected below proves the callback ran and passed an empty array.
	int32 BytesSeen = -1;
	FalHttp::DownloadBytes(Base() + TEXT("/files/missing.bin"), [&](bool, const TArray<uint8>& Got, const FString&, const FString& Error)
	{
		DownloadError = Error;
		BytesSeen = Got.Num();
	});
	PumpUntil([&] { return !DownloadError.IsEmpty(); });
	EXPECT_EQ(DownloadError, FString::Printf(TEXT("fal download HTTP 404 for %s/files/missing.bin"), *Base()));
	EXPECT_EQ(BytesSeen, 0);
}

// Cancelling in the registry sends nothing by itself here; the polling loop notices it on its next
// tick, sends one cancel request to the service and reports the failure.
TEST_F(FalQueueTest, ACanceledJobCancelsItsFalRequestAndStopsPolling)
{
	Fake.SetNeverComplete(true);
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("test"));
	FJsonOutcome Out;
	FalHttp::RunQueueJob(TEXT("fal-ai/slow"), MakeShared<FJsonObject>(), JobId, TEXT("slow"), 0.1f, 0.9f, 2.0f, 180.0f, Capture(Out));
	PumpUntil([&] { return Fake.RequestsMatching("/status").size() == 1 && StandIn::HttpClient::NumRequestsInFlight() == 0; });
	AdvanceAndPump(2.0);
	ASSERT_EQ(Fake.RequestsMatching("/status").size(), 2u);

	FTessaronAsyncJobRegistry::Get().CancelJob(JobId, TEXT("user stopped it"));
	// This tick would have been the third poll. It finds the job canceled and sends the PUT
	// instead, so the status count stays at two.
	AdvanceAndPump(2.0);
	PumpUntil([&] { return Out.Calls > 0; });
	EXPECT_EQ(Out.Calls, 1);
	EXPECT_FALSE(Out.bSuccess);
	EXPECT_EQ(Out.Error, TEXT("fal request canceled: its job was canceled"));
	const auto Cancels = Fake.RequestsMatching("PUT ");
	ASSERT_EQ(Cancels.size(), 1u);
	EXPECT_EQ(Cancels[0].headers.at("authorization"), "Key fal-test-key");
	EXPECT_EQ(Fake.CanceledRequests().size(), 1u) << "the cancel reached a request still under way";
	AdvanceAndPump(20.0);
	EXPECT_EQ(Fake.RequestsMatching("/status").size(), 2u) << "no poll after the cancel";
	// As the polls match this pattern too, two means the two polls and nothing more.
	EXPECT_TRUE(Fake.RequestsMatching("GET /fal-ai/slow/requests/req-").size() == 2u) << "no result fetch";
	// The reason given to CancelJob must survive; neither the loop's last progress text nor its
	// own error may replace it.
	EXPECT_EQ(Job(JobId).Message, TEXT("user stopped it"));
}

TEST_F(FalQueueTest, AJobCanceledWhileItsSubmitIsOutNeverPolls)
{
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("test"));
	FJsonOutcome Out;
	FalHttp::RunQueueJob(TEXT("fal-ai/quick"), MakeShared<FJsonObject>(), JobId, TEXT("quick"), 0.1f, 0.9f, 2.0f, 180.0f, Capture(Out));
	// Nothing is pumped between the submit and this call, so the cancel is in place before the
	// submit reply is handled.
	FTessaronAsyncJobRegistry::Get().CancelJob(JobId, TEXT("stop"));
	PumpUntil([&] { return Out.Calls > 0 && StandIn::HttpClient::NumRequestsInFlight() == 0; });
	EXPECT_EQ(Out.Error, TEXT("fal request canceled: its job was canceled"));
	EXPECT_TRUE(Fake.RequestsMatching("/status").empty());
	// Although no poll was sent, the service still has the request queued once the submit is
	// accepted, so it has to be canceled there too.
	EXPECT_EQ(Fake.CanceledRequests().size(), 1u);
}

// The first poll finds the job unfinished and the second brings the end status. The 900 s deadline
// is far off, so an end that was not recognised would leave the callback waiting.
TEST_F(FalQueueTest, EndsOtherThanCompletedStopAtOnceWithTheServiceText)
{
	struct FCase
	{
		const char* Name;
		// The status reply the fake gives once the job has ended.
		nlohmann::json Status;
		FString Error;
	};
	// The second row sends "failed" in lower case and expects FAILED, so the status is compared
	// and shown without regard to case. Its detail entry has no loc, which leaves just the
	// bracketed error_type and the msg.
	const FCase Cases[] = {
		{"failed with an error", {{"status", "FAILED"}, {"error", "GPU out of memory"}}, TEXT("fal request ended FAILED: GPU out of memory")},
		{"failed with a detail list", {{"status", "failed"}, {"error_type", "timeout"}, {"detail", {{{"msg", "took too long"}}}}},
			TEXT("fal request ended FAILED: [timeout] took too long")},
		{"ended without a reason", {{"status", "CANCELLED"}}, TEXT("fal request ended CANCELLED: the service gave no reason")},
		{"completed with an error", {{"status", "COMPLETED"}, {"error", "boom"}}, TEXT("fal model error: boom")},
	};
	int32 Row = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const std::string Model = "fal-ai/end" + std::to_string(++Row);
		Fake.SetFinalStatus(Model, Case.Status);
		const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("test"));
		FJsonOutcome Out;
		FalHttp::RunQueueJob(Str(Model), MakeShared<FJsonObject>(), JobId, TEXT("end"), 0.1f, 0.9f, 5.0f, 900.0f, Capture(Out));
		// One model name per row keeps this count to the row's own requests. The submit goes to
		// the model path without /requests and is not included.
		PumpUntil([&] { return Fake.RequestsMatching(Model + "/requests").size() == 1 && StandIn::HttpClient::NumRequestsInFlight() == 0; });
		AdvanceAndPump(5.0);
		PumpUntil([&] { return Out.Calls > 0; });
		EXPECT_EQ(Out.Calls, 1) << "the end is seen on the poll that brings it, not at the deadline";
		EXPECT_FALSE(Out.bSuccess);
		EXPECT_EQ(Out.Error, Case.Error);
		// The test plays the caller here and passes the callback's error to the registry, to check
		// that the job's stored message shows the service's reason and not a stale or misleading
		// COMPLETED.
		FTessaronAsyncJobRegistry::Get().FailJob(JobId, Out.Error);
		const FTessaronAsyncJob Failed = Job(JobId);
		EXPECT_FALSE(Failed.Message.Contains(TEXT("COMPLETED"))) << Utf8(Failed.Message);
		EXPECT_TRUE(Failed.Message.Contains(Case.Error)) << Utf8(Failed.Message);
		AdvanceAndPump(10.0);
		EXPECT_EQ(Fake.RequestsMatching(Model + "/requests").size(), 2u) << "no poll and no fetch after the end";
	}
}

TEST_F(FalQueueTest, AnIgnoredBaseAddressWarnsOncePerValue)
{
	// Must exist before the first lookup to catch its warning. In this test the name hides the
	// Capture helper defined at the top.
	StandIn::FLogCapture Capture;
	setenv("DRAVIK_FAL_QUEUE_URL", "http://fal-mirror.example", 1);
	for (int32 Request = 0; Request < 3; ++Request)
	{
		EXPECT_EQ(FalHttp::QueueBaseUrl(), TEXT("https://queue.fal.run"));
	}
	EXPECT_EQ(Capture.Count(TEXT("DRAVIK_FAL_QUEUE_URL ignored")), 1);
	setenv("DRAVIK_FAL_QUEUE_URL", "ftp://fal-mirror.example", 1);
	// Two lookups with the new value add just one warning, bringing the total from 1 to 2.
	FalHttp::QueueBaseUrl();
	FalHttp::QueueBaseUrl();
	EXPECT_EQ(Capture.Count(TEXT("DRAVIK_FAL_QUEUE_URL ignored")), 2) << "another value is worth its own warning";
	// The environment belongs to the whole process, so the fake's address is put back for whatever
	// runs next.
	setenv("DRAVIK_FAL_QUEUE_URL", Fake.BaseUrl().c_str(), 1);
}
