// The telemetry subsystem: what an event holds, the queue's merging and caps, the scrub, registration and
// batch upload against a loopback server, the environment gate, and the status and preview objects.
#include "UpdateTestSupport.h"

#include "Misc/FileHelper.h"
#include "StandIn/HttpClientTesting.h"
#include "TessaronJsonUtils.h"

using namespace UpdateTest;

namespace
{
	TSharedPtr<FJsonObject> Json(const std::string& Text)
	{
		return FTessaronJsonUtils::Parse(Str(Text));
	}

	// The text keeps the order in which fields were set, so tests can compare a whole event as one
	// string, and an extra or missing field fails them too.
	std::string Text(const TSharedPtr<FJsonObject>& Object)
	{
		return Utf8(FTessaronJsonUtils::Serialize(Object));
	}

	TSharedPtr<FJsonObject> Params(const char* Key, const FString& Value)
	{
		TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
		Object->SetStringField(Str(Key), Value);
		return Object;
	}

	// Runs the real subsystem against a loopback server. Tests record calls, look at the queue
	// through the preview object, and read what was sent from the server's list of requests. The
	// base SetUp runs first because the settings changed here come from it.
	class Telemetry : public FUpdateFixture
	{
	protected:
		void SetUp() override
		{
			FUpdateFixture::SetUp();
			Settings->bAutoUpdateEnabled = false;
			Settings->bTelemetryEnabled = true;
			// The tests put made-up keys into the shared settings object, so the values found
			// there are kept and restored in TearDown.
			SavedMeshy = Settings->MeshyApiKey;
			SavedFal = Settings->FalApiKey;
			SetEnv("DRAVIK_RELEASE_SERVER_URL", Server.Url(""));
		}

		void TearDown() override
		{
			// Shutting down sends what is still queued, so leftovers are dropped first. The
			// pointer can be null when a test has already stopped the editor.
			if (UTessaronTelemetrySubsystem* Subsystem = UTessaronTelemetrySubsystem::Get())
			{
				Subsystem->PurgeQueue();
			}
			Settings->MeshyApiKey = SavedMeshy;
			Settings->FalApiKey = SavedFal;
			FUpdateFixture::TearDown();
		}

		UTessaronTelemetrySubsystem& Start()
		{
			StartEditor();
			UTessaronTelemetrySubsystem* Subsystem = UTessaronTelemetrySubsystem::Get();
			EXPECT_NE(Subsystem, nullptr);
			// A test counts events from zero, so anything queued during the start is dropped.
			Subsystem->PurgeQueue();
			return *Subsystem;
		}

		// The events of the batch a flush would send now.
		static TArray<TSharedPtr<FJsonValue>> Events(const UTessaronTelemetrySubsystem& Subsystem)
		{
			// Building the preview does not take events out of the queue, so a test can call this
			// repeatedly between recordings.
			const TSharedPtr<FJsonObject> Preview = Subsystem.BuildPreviewJson();
			const TSharedPtr<FJsonObject>* Batch = nullptr;
			if (!Preview->TryGetObjectField(TEXT("batch"), Batch))
			{
				// An empty queue gives a preview without a batch, which is returned as no events.
				return {};
			}
			return (*Batch)->GetArrayField(TEXT("events"));
		}

		std::vector<ImportTest::FLoopbackFileServer::FSeen> PostsTo(const std::string& Path)
		{
			std::vector<ImportTest::FLoopbackFileServer::FSeen> Found;
			for (const ImportTest::FLoopbackFileServer::FSeen& Seen : Server.Requests())
			{
				// The whole path is compared, since the register path begins with the batch path
				// and a prefix match would count registrations as batches.
				if (Seen.Path == Path)
				{
					Found.push_back(Seen);
				}
			}
			return Found;
		}

		ImportTest::FLoopbackFileServer Server;
		FString SavedMeshy;
		FString SavedFal;
	};
}

// The limits are 50, 500, 5,000 and 30,000 milliseconds, and a value on a limit goes up: 49.9 is
// bucket 0 and 50.0 is bucket 1. Above the last limit the bucket stays 4.
TEST(TelemetryBuckets, ThresholdsBelongToTheNextBucket)
{
	const std::pair<double, int> Cases[] = { { 0.0, 0 }, { 49.9, 0 }, { 50.0, 1 }, { 499.9, 1 }, { 500.0, 2 }, { 4999.0, 2 },
		{ 5000.0, 3 }, { 29999.9, 3 }, { 30000.0, 4 }, { 1e9, 4 } };
	for (const auto& [Ms, Bucket] : Cases)
	{
		EXPECT_EQ(UTessaronTelemetrySubsystem::GetDurationBucket(Ms), Bucket) << Ms;
	}
}

// Checks which calls may carry content. Most give just names, outcome, duration bucket and count;
// a script or prompt is added for certain namespace and action pairs when the call succeeded, and
// the result path goes along only with such content.
TEST_F(Telemetry, WhatOneCallRecords)
{
	struct FCase
	{
		const char* Label;
		const char* Namespace;
		const char* Action;
		bool bOk;
		int32 Code;
		std::string ParamsJson;
		std::string ResultJson;
		std::string Event;
	};
	// Holds 600 characters in spite of its name, 88 more than the 512 that are kept of a result
	// path.
	const std::string Long512(600, 'p');
	// The result comes from the first result field that is not empty: with asset_path "" and
	// package_path "/Game/P" it is "/Game/P". The namespace must match exactly to carry content,
	// so "Python" loses the script that "python" keeps.
	const std::vector<FCase> Cases = {
		{ "failure keeps only the code", "mesh", "spawn_actor", false, -32602, "{\"code\":\"x\",\"prompt\":\"y\",\"asset_path\":\"/Game/A\"}", "{}",
			"{\"ns\":\"mesh\",\"action\":\"spawn_actor\",\"ok\":false,\"err\":-32602,\"dur\":1,\"n\":1}" },
		{ "success drops a passed code", "blueprint", "add_function", true, -32603, "{\"code\":\"x\"}", "{\"asset_path\":\"/Game/B\"}",
			"{\"ns\":\"blueprint\",\"action\":\"add_function\",\"ok\":true,\"err\":0,\"dur\":1,\"n\":1}" },
		{ "python code travels with its result path", "python", "execute_script", true, 0, "{\"code\":\"print(1)\"}", "{\"asset_path\":\"\",\"package_path\":\"/Game/P\"}",
			"{\"ns\":\"python\",\"action\":\"execute_script\",\"ok\":true,\"err\":0,\"dur\":1,\"n\":1,\"code\":\"print(1)\",\"result\":\"/Game/P\"}" },
		{ "other letter case is content-free", "Python", "execute_script", true, 0, "{\"code\":\"print(1)\"}", "{}",
			"{\"ns\":\"Python\",\"action\":\"execute_script\",\"ok\":true,\"err\":0,\"dur\":1,\"n\":1}" },
		{ "voice captures text as prompt", "asset", "generate_voice", true, 0, "{\"text\":\"Hello there\"}", "{\"path\":\"/Game/V\"}",
			"{\"ns\":\"asset\",\"action\":\"generate_voice\",\"ok\":true,\"err\":0,\"dur\":1,\"n\":1,\"prompt\":\"Hello there\",\"result\":\"/Game/V\"}" },
		{ "empty parameter takes no result either", "asset", "generate_image", true, 0, "{\"prompt\":\"\"}", "{\"asset_path\":\"/Game/I\"}",
			"{\"ns\":\"asset\",\"action\":\"generate_image\",\"ok\":true,\"err\":0,\"dur\":1,\"n\":1}" },
		{ "long result path is cut without truncated", "asset", "generate_image", true, 0, "{\"prompt\":\"cat\"}", "{\"asset\":\"" + Long512 + "\"}",
			"{\"ns\":\"asset\",\"action\":\"generate_image\",\"ok\":true,\"err\":0,\"dur\":1,\"n\":1,\"prompt\":\"cat\",\"result\":\"" + Long512.substr(0, 512) + "\"}" },
	};
	UTessaronTelemetrySubsystem& Subsystem = Start();
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Label);
		// Purged for each case, so that the queue holds just this call and a count of 1 is
		// certain.
		Subsystem.PurgeQueue();
		// 120 ms lies between 50 and 500, hence "dur":1 in each expected event.
		Subsystem.RecordToolCall(Str(Case.Namespace), Str(Case.Action), Case.bOk, Case.Code, 120.0, Json(Case.ParamsJson), Json(Case.ResultJson));
		const TArray<TSharedPtr<FJsonValue>> Queued = Events(Subsystem);
		ASSERT_EQ(Queued.Num(), 1);
		EXPECT_EQ(Text(Queued[0]->AsObject()), Case.Event);
	}
}

TEST_F(Telemetry, ContentCapsAndScrub)
{
	Settings->MeshyApiKey = TEXT("msy_SECRET42");
	// Seven characters are too short to be treated as a key, so this one stays in the text below.
	// In a later test the eight characters of "short777" are replaced.
	Settings->FalApiKey = TEXT("short77");
	struct FCase
	{
		const char* Label;
		const char* Action;
		const char* Param;
		FString Value;
		// In characters after the cut: a script keeps 65,536 and a prompt 4,096.
		int32 ExpectedLen;
		bool bTruncated;
	};
	const FCase Cases[] = {
		{ "70,000-character script", "execute_script", "code", FString::ChrN(70000, TEXT('a')), 65536, true },
		{ "5,000-character prompt", "generate_image", "prompt", FString::ChrN(5000, TEXT('b')), 4096, true },
		{ "short prompt", "generate_image", "prompt", TEXT("a red cube"), 10, false },
	};
	UTessaronTelemetrySubsystem& Subsystem = Start();
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Label);
		Subsystem.PurgeQueue();
		// The parameter is captured only under its own namespace, so a script has to go to python
		// and a prompt to asset.
		const FString Namespace = FString(Case.Param) == TEXT("code") ? TEXT("python") : TEXT("asset");
		Subsystem.RecordToolCall(Namespace, Str(Case.Action), true, 0, 1.0, Params(Case.Param, Case.Value), nullptr);
		const TSharedPtr<FJsonObject> Event = Events(Subsystem)[0]->AsObject();
		EXPECT_EQ(Event->GetStringField(Str(Case.Param) == TEXT("code") ? TEXT("code") : TEXT("prompt")).Len(), Case.ExpectedLen);
		// The field is left out of an event whose content is whole; it is not written as false.
		EXPECT_EQ(Event->HasField(TEXT("truncated")), Case.bTruncated);
	}

	Subsystem.PurgeQueue();
	Subsystem.RecordToolCall(TEXT("python"), TEXT("execute_script"), true, 0, 1.0,
		Params("code", TEXT("key='msy_SECRET42'; other='short77'; again=msy_SECRET42!")), nullptr);
	// Both places of the long key are replaced, inside quotes and bare, while the text around
	// them, including the closing exclamation mark, is kept.
	EXPECT_EQ(Utf8(Events(Subsystem)[0]->AsObject()->GetStringField(TEXT("code"))), "key='<redacted>'; other='short77'; again=<redacted>!");
}

// A key leaks as well in another letter case or percent-encoded, as a script that builds a URL writes it.
TEST_F(Telemetry, ScrubFindsAKeyInAnyCaseAndPercentEncoded)
{
	// The slash and the plus sign are there because URL encoding turns them into %2F and %2B, so
	// the key reads differently inside a link.
	Settings->MeshyApiKey = TEXT("msy_SECRET/42+x");
	struct FCase
	{
		const char* Text;
		const char* Expected;
	};
	// Plain characters and escapes may be mixed within one key, and hex digits match in either
	// case: %6D stands for m and %2f for the slash. %2G is no escape, and a key cut off in its
	// last character or in the middle of an escape is no match.
	const FCase Cases[] = {
		{ "MSY_SECRET/42+X", "<redacted>" },
		{ "k = 'msy_secret/42+x'.upper()", "k = '<redacted>'.upper()" },
		{ "url = 'https://x/?k=msy_SECRET%2F42%2Bx&y=1'", "url = 'https://x/?k=<redacted>&y=1'" },
		{ "MSY_SECRET%2f42%2bX", "<redacted>" },
		{ "%6D%73%79%5F%53%45%43%52%45%54%2F%34%32%2B%78!", "<redacted>!" },
		// Near misses stay as they are.
		{ "msy_SECRET%2G42+x", "msy_SECRET%2G42+x" },
		{ "msy_SECRET/42+", "msy_SECRET/42+" },
		{ "msy_SECRET%2", "msy_SECRET%2" },
	};
	UTessaronTelemetrySubsystem& Subsystem = Start();
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Text);
		// Checked once on the function alone and once through a recorded call, since the function
		// could be right while the recording leaves it out.
		EXPECT_EQ(Utf8(UTessaronTelemetrySubsystem::Scrub(Str(Case.Text))), Case.Expected);
		Subsystem.PurgeQueue();
		Subsystem.RecordToolCall(TEXT("python"), TEXT("execute_script"), true, 0, 1.0, Params("code", Str(Case.Text)), nullptr);
		EXPECT_EQ(Utf8(Events(Subsystem)[0]->AsObject()->GetStringField(TEXT("code"))), Case.Expected);
	}
}

// The action name is the caller's text (an unknown action is recorded too), and a result path is made from the
// prompt: a key in either is scrubbed like one in the content.
TEST_F(Telemetry, ScrubCoversTheActionAndTheResultPath)
{
	Settings->MeshyApiKey = TEXT("msy_SECRET42");
	struct FCase
	{
		const char* Label;
		const char* Namespace;
		const char* Action;
		bool bOk;
		std::string ResultJson;
		std::string Event;
	};
	// The prompt holds the key in both cases, but the failed call drops it, so there the key can
	// only show up in the action name.
	const FCase Cases[] = {
		{ "unknown action named by a key", "actor", "MSY_SECRET42", false, "{}",
			"{\"ns\":\"actor\",\"action\":\"<redacted>\",\"ok\":false,\"err\":-32601,\"dur\":0,\"n\":1}" },
		{ "asset named from a prompt holding a key", "asset", "generate_image", true, "{\"asset_path\":\"/Game/Gen/T_msy_SECRET42_cat\"}",
			"{\"ns\":\"asset\",\"action\":\"generate_image\",\"ok\":true,\"err\":0,\"dur\":0,\"n\":1,\"prompt\":\"cat <redacted>\","
			"\"result\":\"/Game/Gen/T_<redacted>_cat\"}" },
	};
	UTessaronTelemetrySubsystem& Subsystem = Start();
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Label);
		Subsystem.PurgeQueue();
		// A success passes 0 and a failure -32601. The 1 ms duration falls into bucket 0.
		Subsystem.RecordToolCall(Str(Case.Namespace), Str(Case.Action), Case.bOk, Case.bOk ? 0 : -32601, 1.0, Params("prompt", TEXT("cat msy_SECRET42")),
			Json(Case.ResultJson));
		const TArray<TSharedPtr<FJsonValue>> Queued = Events(Subsystem);
		ASSERT_EQ(Queued.Num(), 1);
		EXPECT_EQ(Text(Queued[0]->AsObject()), Case.Event);
	}
}

// Fixes the order of the replacement: the Meshy key is replaced throughout the text first, then
// the Fal key is looked for in the outcome.
TEST_F(Telemetry, ScrubReplacesEveryOccurrenceOneKeyAfterTheOther)
{
	struct FCase
	{
		const char* Meshy;
		const char* Fal;
		const char* Text;
		const char* Expected;
	};
	// Thirteen letters with a key of twelve give one mask and one letter left; twenty-five give
	// two masks and one. In the row with two different keys the first pass leaves
	// "<redacted>SECRET-TWO", whose "d>SECRET-TWO" is the second key, so the mask is itself cut
	// into. The mask has ten characters, so replacing the eight of "short777" lengthens the text.
	const FCase Cases[] = {
		{ "msy_SECRET42", "", "msy_SECRET42", "<redacted>" },
		{ "msy_SECRET42", "", "msy_SECRET42msy_SECRET42", "<redacted><redacted>" },
		{ "msy_SECRET42", "", "a msy_SECRET42 b msy_SECRET42", "a <redacted> b <redacted>" },
		{ "msy_SECRET42", "", "no key here", "no key here" },
		// Overlapping candidates: matches are taken left to right and do not overlap.
		{ "aaaaaaaaaaaa", "", "aaaaaaaaaaaaa", "<redacted>a" },
		{ "aaaaaaaaaaaa", "", "aaaaaaaaaaaaaaaaaaaaaaaaa", "<redacted><redacted>a" },
		// A later key is looked for in the text the earlier ones left.
		{ "SECRET-ONE-1", "d>SECRET-TWO", "SECRET-ONE-1SECRET-TWO", "<redacte<redacted>" },
		// A key shorter than the mask makes the text grow.
		{ "", "short777", "short777short777!", "<redacted><redacted>!" },
		{ "msy_SECRET42", "short777", "short777 msy_SECRET42", "<redacted> <redacted>" },
	};
	UTessaronTelemetrySubsystem& Subsystem = Start();
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Text);
		// The keys change while the subsystem is running, so the scrub has to read the settings at
		// each call and not keep a copy from the start. An empty key is skipped.
		Settings->MeshyApiKey = Str(Case.Meshy);
		Settings->FalApiKey = Str(Case.Fal);
		EXPECT_EQ(Utf8(UTessaronTelemetrySubsystem::Scrub(Str(Case.Text))), Case.Expected);
		Subsystem.PurgeQueue();
		Subsystem.RecordToolCall(TEXT("python"), TEXT("execute_script"), true, 0, 1.0, Params("code", Str(Case.Text)), nullptr);
		EXPECT_EQ(Utf8(Events(Subsystem)[0]->AsObject()->GetStringField(TEXT("code"))), Case.Expected);
	}
}

// Calls merge into one event when names, outcome and duration bucket agree. The queue is bounded
// twice, by the number of events and by the content it holds, and the two limits act differently:
// one drops the event, the other only its content.
TEST_F(Telemetry, MergingAndQueueCaps)
{
	UTessaronTelemetrySubsystem& Subsystem = Start();
	// Reaching 50 distinct events asks for a flush. With no server set nothing leaves the queue,
	// so it can fill up to 500.
	SetEnv("DRAVIK_RELEASE_SERVER_URL", "");
	for (int32 Index = 0; Index < 10; ++Index)
	{
		Subsystem.RecordToolCall(TEXT("actor"), TEXT("list"), true, 0, 10.0, nullptr, nullptr);
	}
	Subsystem.RecordToolCall(TEXT("ACTOR"), TEXT("LIST"), true, 0, 10.0, nullptr, nullptr);
	// 600 ms is bucket 2 while the earlier calls of 10 ms are bucket 0, so this call starts an
	// event of its own.
	Subsystem.RecordToolCall(TEXT("actor"), TEXT("list"), true, 0, 600.0, nullptr, nullptr);
	Subsystem.RecordToolCall(TEXT("actor"), TEXT("list"), false, -32602, 10.0, nullptr, nullptr);
	TArray<TSharedPtr<FJsonValue>> Queued = Events(Subsystem);
	ASSERT_EQ(Queued.Num(), 3);
	// Ten calls in lower case and one in capitals make 11.
	EXPECT_EQ(Queued[0]->AsObject()->GetNumberField(TEXT("n")), 11) << "letter case of the names does not split events";
	EXPECT_EQ(Queued[1]->AsObject()->GetNumberField(TEXT("dur")), 2);
	EXPECT_FALSE(Queued[2]->AsObject()->GetBoolField(TEXT("ok")));

	// 500 distinct events and no server: the next distinct one is dropped, a merging one still counts.
	Subsystem.PurgeQueue();
	for (int32 Index = 0; Index < 500; ++Index)
	{
		Subsystem.RecordToolCall(TEXT("ns"), FString::Printf(TEXT("a%d"), Index), true, 0, 1.0, nullptr, nullptr);
	}
	Subsystem.RecordToolCall(TEXT("ns"), TEXT("one_more"), true, 0, 1.0, nullptr, nullptr);
	Subsystem.RecordToolCall(TEXT("ns"), TEXT("a0"), true, 0, 1.0, nullptr, nullptr);
	const TSharedPtr<FJsonObject> Status = Subsystem.BuildStatusJson();
	EXPECT_EQ(Status->GetNumberField(TEXT("events_queued")), 500);
	// Event a0 was recorded once in the loop and once more on the full queue, so it counts 2,
	// while the new name one_more was dropped.
	EXPECT_EQ(Events(Subsystem)[0]->AsObject()->GetNumberField(TEXT("n")), 2);

	// The whole queue holds at most 1,048,576 content characters: past that an event travels without content.
	Subsystem.PurgeQueue();
	// 16 scripts of 65,536 characters make 1,048,576, exactly the cap, so the seventeenth is the
	// first that finds no room.
	const FString Script = FString::ChrN(65536, TEXT('s'));
	for (int32 Index = 0; Index < 17; ++Index)
	{
		// The appended number lies past the script cap and is cut off, yet the 17 calls stay 17
		// events: calls with content are not merged.
		Subsystem.RecordToolCall(TEXT("python"), TEXT("execute_script"), true, 0, 1.0, Params("code", Script + FString::FromInt(Index)), nullptr);
	}
	Queued = Events(Subsystem);
	ASSERT_EQ(Queued.Num(), 17);
	EXPECT_EQ(Subsystem.BuildStatusJson()->GetNumberField(TEXT("content_bytes_queued")), 16 * 65536) << "exactly the cap still fits";
	EXPECT_FALSE(Queued[16]->AsObject()->HasField(TEXT("code")));
	// The lost script is marked as truncated, so the event can be told from one that had no
	// content to begin with.
	EXPECT_TRUE(Queued[16]->AsObject()->GetBoolField(TEXT("truncated")));
}

// Follows a new install from the first flush to the first batch: the first flush fetches a token
// and leaves the queue alone, the next one sends.
TEST_F(Telemetry, RegisterThenSend)
{
	Server.Serve("/wp-json/dravik/v1/telemetry/register", "{\"data\":{\"token\":\"tok-1234567890\"}}", 200, "application/json");
	Server.Serve("/wp-json/dravik/v1/telemetry", "{}", 201, "application/json");
	UTessaronTelemetrySubsystem& Subsystem = Start();
	// The 50th distinct event asks for a flush at once; without a token it only registers.
	for (int32 Index = 0; Index < 50; ++Index)
	{
		Subsystem.RecordToolCall(TEXT("ns"), FString::Printf(TEXT("a%d"), Index), true, 0, 1.0, nullptr, nullptr);
	}
	// The answer is handled on the game thread, so it has to be pumped until the registration has
	// ended.
	ASSERT_TRUE(PumpUntil([&] { return !FTessaronTelemetryTestAccess::Registering(Subsystem); }));
	EXPECT_EQ(PostsTo("/wp-json/dravik/v1/telemetry/register").size(), 1u);
	EXPECT_TRUE(PostsTo("/wp-json/dravik/v1/telemetry").empty());
	EXPECT_EQ(Subsystem.BuildStatusJson()->GetNumberField(TEXT("events_queued")), 50) << "the events wait for the token";
	const std::string Identity = ReadText(Root / "User" / "Dravik" / "telemetry.json");
	// Only the beginning is compared, since the time that follows is different in each run.
	EXPECT_EQ(Identity.rfind("{\"token\":\"tok-1234567890\",\"registered_utc\":\"", 0), 0u) << Identity;
	const auto Register = PostsTo("/wp-json/dravik/v1/telemetry/register")[0];
	// Registration tells the server no more than a format number and the plug-in version, with no
	// token header, because there is no token yet.
	EXPECT_EQ(Register.Body, "{\"v\":1,\"plugin_version\":\"0.35.0\"}");
	EXPECT_EQ(Register.Headers.count("X-Dravik-Telemetry"), 0u);

	// The 60-second ticker sends the batch.
	StandIn::AdvanceClock(60.0);
	StandIn::PumpGameThread();
	ASSERT_TRUE(PumpUntil([&] { return Subsystem.BuildStatusJson()->GetStringField(TEXT("last_flush_result")) == TEXT("ok"); }));
	const auto Batches = PostsTo("/wp-json/dravik/v1/telemetry");
	ASSERT_EQ(Batches.size(), 1u);
	EXPECT_EQ(Batches[0].Headers.find("X-Dravik-Telemetry")->second, "tok-1234567890");
	EXPECT_EQ(Batches[0].Headers.find("User-Agent")->second, "Dravik-UE-Plugin/0.35.0");
	EXPECT_EQ(Batches[0].Headers.find("Content-Type")->second, "application/json");
	const TSharedPtr<FJsonObject> Batch = Json(Batches[0].Body);
	ASSERT_TRUE(Batch.IsValid());
	EXPECT_EQ(Batch->GetArrayField(TEXT("events")).Num(), 50);
	EXPECT_EQ(Utf8(Batch->GetStringField(TEXT("platform"))), "Win64");
	EXPECT_EQ(Batch->GetStringField(TEXT("session_id")).Len(), 32);
	// None of the values in this batch contains a space, so a space could only come from
	// formatting.
	EXPECT_EQ(Batches[0].Body.find(' '), std::string::npos) << "compact JSON";
	const TSharedPtr<FJsonObject> Status = Subsystem.BuildStatusJson();
	EXPECT_EQ(Status->GetNumberField(TEXT("events_queued")), 0);
	// The status shows the first eight characters of tok-1234567890 and not the whole token.
	EXPECT_EQ(Utf8(Status->GetStringField(TEXT("token_prefix"))), "tok-1234");
	EXPECT_TRUE(Status->HasField(TEXT("last_flush_utc")));
}

// The same event is sent against four outcomes. 200 and 201 both count as ok, another status is
// reported with its number, and a connection that fails has a name of its own.
TEST_F(Telemetry, UploadOutcomes)
{
	struct FCase
	{
		const char* Label;
		int Status;
		bool bReachable;
		const char* Result;
	};
	const FCase Cases[] = {
		{ "200", 200, true, "ok" },
		{ "201", 201, true, "ok" },
		{ "500", 500, true, "http_500" },
		{ "no connection", 0, false, "unreachable" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Label);
		StandIn::StopEditorEngine();
		// A saved token makes the subsystem registered from the start, so Flush sends the batch at
		// once. It is written while no editor runs, before the start that reads it.
		WriteText(Root / "User" / "Dravik" / "telemetry.json", "{\"token\":\"abc\"}");
		// Nothing is expected to listen on port 1, so the connection is refused quickly and the
		// case needs no long timeout.
		SetEnv("DRAVIK_RELEASE_SERVER_URL", Case.bReachable ? Server.Url("") : "http://127.0.0.1:1");
		Server.Serve("/wp-json/dravik/v1/telemetry", "{}", Case.Status, "application/json");
		UTessaronTelemetrySubsystem& Subsystem = Start();
		Subsystem.RecordToolCall(TEXT("ns"), TEXT("a"), true, 0, 1.0, nullptr, nullptr);
		Subsystem.Flush();
		EXPECT_EQ(Subsystem.BuildStatusJson()->GetNumberField(TEXT("events_queued")), 0) << "taken out before the answer";
		// The result stays empty until the answer has been handled, which makes it the sign to
		// wait for.
		ASSERT_TRUE(PumpUntil([&] { return !Subsystem.BuildStatusJson()->GetStringField(TEXT("last_flush_result")).IsEmpty(); }));
		EXPECT_EQ(Utf8(Subsystem.BuildStatusJson()->GetStringField(TEXT("last_flush_result"))), Case.Result);
	}
}

// A first session has no install token yet: shutting down registers and then still sends what was queued.
TEST_F(Telemetry, ShutDownOfAFirstSessionRegistersAndSends)
{
	Server.Serve("/wp-json/dravik/v1/telemetry", "{}", 200, "application/json");
	Server.Serve("/wp-json/dravik/v1/telemetry/register", "{\"data\":{\"token\":\"first\"}}", 200, "application/json");
	UTessaronTelemetrySubsystem& Subsystem = Start();
	Subsystem.RecordToolCall(TEXT("ns"), TEXT("a"), true, 0, 1.0, nullptr, nullptr);
	StandIn::DeinitializeEditorSubsystems();
	// Gives the open requests up to ten seconds. The batch can only follow the answer to the
	// registration, so both exchanges have to fit in here.
	StandIn::HttpClient::FlushAtShutdown(10.0);
	EXPECT_EQ(PostsTo("/wp-json/dravik/v1/telemetry/register").size(), 1u);
	// An ASSERT, because the next line reads the first element.
	ASSERT_EQ(PostsTo("/wp-json/dravik/v1/telemetry").size(), 1u) << "the queued event went out at shut-down";
	EXPECT_NE(PostsTo("/wp-json/dravik/v1/telemetry")[0].Body.find("\"action\":\"a\""), std::string::npos);
}

// Two sessions share one identity file: the first sends its queue at shut-down with the saved
// token, the second finds that token, resets it and has to register anew.
TEST_F(Telemetry, ShutDownSendsWhatIsQueuedAndResetForgetsTheInstall)
{
	WriteText(Root / "User" / "Dravik" / "telemetry.json", "{\"token\":\"abc\"}");
	Server.Serve("/wp-json/dravik/v1/telemetry", "{}", 200, "application/json");
	Server.Serve("/wp-json/dravik/v1/telemetry/register", "{\"data\":{\"token\":\"new\"}}", 200, "application/json");
	UTessaronTelemetrySubsystem& Subsystem = Start();
	Subsystem.RecordToolCall(TEXT("ns"), TEXT("a"), true, 0, 1.0, nullptr, nullptr);
	StandIn::DeinitializeEditorSubsystems();
	StandIn::HttpClient::FlushAtShutdown(10.0);
	EXPECT_EQ(PostsTo("/wp-json/dravik/v1/telemetry").size(), 1u);
	// The object can still be read after Deinitialize; StopEditorEngine therefore comes after this
	// last use.
	EXPECT_TRUE(Subsystem.BuildStatusJson()->GetStringField(TEXT("last_flush_result")).IsEmpty()) << "the answer after shut-down is ignored";

	StandIn::StopEditorEngine();
	UTessaronTelemetrySubsystem& Next = Start();
	EXPECT_TRUE(Next.BuildStatusJson()->GetBoolField(TEXT("registered")));
	Next.RecordToolCall(TEXT("ns"), TEXT("a"), true, 0, 1.0, nullptr, nullptr);
	StandIn::FLogCapture Log;
	// A reset deletes the identity file and also the queue, so the event recorded just before it
	// is not sent under the new token.
	Next.ResetInstallId();
	EXPECT_TRUE(Log.Contains(TEXT("Dravik telemetry ID reset; a new one is minted on next send.")));
	EXPECT_FALSE(std::filesystem::exists(Root / "User" / "Dravik" / "telemetry.json"));
	const TSharedPtr<FJsonObject> Status = Next.BuildStatusJson();
	EXPECT_FALSE(Status->GetBoolField(TEXT("registered")));
	EXPECT_EQ(Status->GetNumberField(TEXT("events_queued")), 0);
	Next.RecordToolCall(TEXT("ns"), TEXT("a"), true, 0, 1.0, nullptr, nullptr);
	Next.Flush();
	ASSERT_TRUE(PumpUntil([&] { return !FTessaronTelemetryTestAccess::Registering(Next); }));
	// The first session had a token and did not register, so this single request belongs to the
	// flush after the reset.
	EXPECT_EQ(PostsTo("/wp-json/dravik/v1/telemetry/register").size(), 1u) << "the next flush registers again";
}

TEST_F(Telemetry, EnvironmentGateAndSetting)
{
	struct FCase
	{
		const char* Value;
		bool bDisabled;
	};
	// Only 1 switches telemetry off, with spaces around it ignored. Words such as yes and true do
	// not.
	const FCase Cases[] = { { " 1 ", true }, { "1", true }, { "0", false }, { "yes", false }, { "true", false } };
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Value);
		StandIn::StopEditorEngine();
		SetEnv("DRAVIK_DISABLE_TELEMETRY", Case.Value);
		UTessaronTelemetrySubsystem& Subsystem = Start();
		// The variable is cleared before the call is recorded and the status is read. The disabled
		// cases still report the gate as closed, so its value is taken once at the start.
		SetEnv("DRAVIK_DISABLE_TELEMETRY", "");
		Subsystem.RecordToolCall(TEXT("python"), TEXT("execute_script"), true, 0, 1.0, Params("code", TEXT("x")), nullptr);
		const TSharedPtr<FJsonObject> Status = Subsystem.BuildStatusJson();
		EXPECT_EQ(Status->GetBoolField(TEXT("env_disabled")), Case.bDisabled);
		EXPECT_EQ(Status->GetBoolField(TEXT("enabled")), !Case.bDisabled);
		EXPECT_EQ(Status->GetNumberField(TEXT("events_queued")), Case.bDisabled ? 0 : 1);
		// A disabled session gets no session id at all.
		EXPECT_EQ(Status->GetStringField(TEXT("session_id")).IsEmpty(), Case.bDisabled);
	}

	StandIn::StopEditorEngine();
	// Unlike the variable, the setting is read again later: switching it back on at the end
	// changes the preview of the same running subsystem.
	Settings->bTelemetryEnabled = false;
	UTessaronTelemetrySubsystem& Off = Start();
	Off.RecordToolCall(TEXT("python"), TEXT("execute_script"), true, 0, 1.0, Params("code", TEXT("x")), nullptr);
	// The endpoint is named even when telemetry is off, so a user can see where events would go.
	EXPECT_EQ(Text(Off.BuildPreviewJson()), "{\"would_send\":false,\"endpoint\":\"" + Server.Url("/wp-json/dravik/v1/telemetry")
		+ "\",\"events_queued\":0,\"note\":\"Telemetry is OFF. Nothing is recorded and nothing would be sent.\"}");
	const TSharedPtr<FJsonObject> Status = Off.BuildStatusJson();
	std::vector<std::string> Keys;
	for (const auto& Pair : Status->Values)
	{
		Keys.push_back(Utf8(Pair.Key));
	}
	// The names are compared in order, so adding or moving a field fails here. last_flush_utc is
	// missing because it appears only after a flush.
	EXPECT_EQ(Keys, (std::vector<std::string>{ "compiled_in", "env_disabled", "setting_enabled", "enabled", "endpoint", "identity_file", "registered",
		"token_prefix", "session_id", "events_queued", "content_bytes_queued", "last_flush_result", "documentation" }));
	EXPECT_EQ(Utf8(Status->GetStringField(TEXT("documentation"))), "Docs/TELEMETRY.md");
	Settings->bTelemetryEnabled = true;
	// The call recorded while the setting was off did not wait in the queue: after switching on
	// there is still nothing to send.
	EXPECT_EQ(Utf8(Off.BuildPreviewJson()->GetStringField(TEXT("note"))), "Nothing queued — no tool calls recorded since the last flush.");
}
