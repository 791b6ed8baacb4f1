// The bridge client against a server that answers with scripted bytes: message framing, ids, progress,
// dialects and every failure text.
#include "BlenderBridgeClient.h"
#include "os_test_helpers.h"
#include "scripted_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
	using namespace BlenderTest;
	using OsTest::U8;

	struct FProgressSeen
	{
		float Value;
		std::string Message;
	};

	struct FExchange
	{
		TSharedPtr<FJsonObject> Reply;
		FString Error;
		bool bOk = false;
		std::vector<FProgressSeen> Progress;
	};

	FExchange Ask(FBlenderBridgeClient& Client, const TCHAR* Type, double Timeout = 3.0)
	{
		FExchange Out;
		Out.bOk = Client.Request(Type, nullptr, Timeout, Out.Reply, Out.Error,
			[&Out](float Value, const FString& Message) { Out.Progress.push_back({Value, U8(Message)}); });
		return Out;
	}

	std::string Result(const FExchange& Exchange)
	{
		FString Value;
		const TSharedPtr<FJsonObject>* Object = nullptr;
		if (Exchange.Reply.IsValid() && Exchange.Reply->TryGetObjectField(TEXT("result"), Object))
		{
			(*Object)->TryGetStringField(TEXT("r"), Value);
		}
		return U8(Value);
	}

	TEST(BlenderBridgeClient, RequestsAreOneCondensedLineInTheFullDialectAndBareInThePlainOne)
	{
		FScriptedServer Full({{{"{\"id\":1,\"status\":\"success\",\"result\":{}}\n"}}});
		FBlenderBridgeClient FullClient(Full.GetPort(), TEXT("tok\"en"), false);
		FString Error;
		ASSERT_TRUE(FullClient.Connect(2.0, Error)) << U8(Error);
		ASSERT_TRUE(Ask(FullClient, TEXT("get_addon_info")).bOk);
		ASSERT_EQ(Full.GetRequests().size(), 1u);
		EXPECT_EQ(Full.GetRequests()[0], "{\"id\":1,\"token\":\"tok\\\"en\",\"type\":\"get_addon_info\",\"params\":{}}\n");

		FScriptedServer Plain({{{"{\"status\":\"success\",\"result\":{}}"}}}, true);
		FBlenderBridgeClient PlainClient(Plain.GetPort(), FString(), true);
		ASSERT_TRUE(PlainClient.Connect(2.0, Error)) << U8(Error);
		ASSERT_TRUE(Ask(PlainClient, TEXT("get_scene_info")).bOk);
		EXPECT_EQ(Plain.GetRequests()[0], "{\"type\":\"get_scene_info\",\"params\":{}}");
	}

	TEST(BlenderBridgeClient, FramingOfTheFullDialect)
	{
		struct FCase
		{
			const char* Name;
			std::vector<std::string> Chunks;
			int PauseMs;
			std::string Expected;
		};
		const FCase Cases[] = {
			{"an earlier id is skipped", {"{\"id\":0,\"status\":\"success\",\"result\":{\"r\":\"stale\"}}\n{\"id\":1,\"status\":\"success\",\"result\":{\"r\":\"now\"}}\n"}, 0, "now"},
			{"a reply without id is the reply", {"{\"status\":\"success\",\"result\":{\"r\":\"noid\"}}\n"}, 0, "noid"},
			{"split over reads", {"{\"id\":1,\"sta", "tus\":\"success\",\"res", "ult\":{\"r\":\"split\"}}\n"}, 60, "split"},
			{"no line end, returned once it parses", {"{\"id\":1,\"status\":\"success\",\"result\":{\"r\":\"noeol\"}}"}, 0, "noeol"},
			{"carriage return and blanks around", {"  {\"id\":1,\"status\":\"success\",\"result\":{\"r\":\"crlf\"}}  \r\n"}, 0, "crlf"},
			{"empty and blank lines dropped", {"\n  \r\n\t\n{\"id\":1,\"status\":\"success\",\"result\":{\"r\":\"after blanks\"}}\n"}, 0, "after blanks"},
			{"an id beyond any integer is no id of ours", {"{\"id\":1e300,\"status\":\"success\",\"result\":{\"r\":\"huge\"}}\n"
														   "{\"id\":-1e300,\"status\":\"success\",\"result\":{\"r\":\"tiny\"}}\n"
														   "{\"id\":1,\"status\":\"success\",\"result\":{\"r\":\"ours\"}}\n"}, 0, "ours"},
			{"a trailing NUL is ignored", {std::string("{\"id\":1,\"status\":\"success\",\"result\":{\"r\":\"nul\"}}\0\n", 51)}, 0, "nul"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			FScriptedServer Server({{Case.Chunks, Case.PauseMs}});
			FBlenderBridgeClient Client(Server.GetPort(), TEXT("t"), false);
			FString Error;
			ASSERT_TRUE(Client.Connect(2.0, Error)) << U8(Error);
			const FExchange Exchange = Ask(Client, TEXT("x"));
			ASSERT_TRUE(Exchange.bOk) << U8(Exchange.Error);
			EXPECT_EQ(Result(Exchange), Case.Expected);
			EXPECT_TRUE(Client.IsConnected());
		}
	}

	TEST(BlenderBridgeClient, ProgressReachesTheCallbackInOrderAndALateOneGoesToTheNextRequest)
	{
		FScriptedServer Server({
			{{"{\"progress\":0.25,\"message\":\"quarter\"}\n{\"progress\":2}\n{\"id\":1,\"status\":\"success\",\"result\":{\"r\":\"one\"}}\n{\"progress\":0.9,\"message\":\"late\"}\n"}},
			{{"{\"id\":2,\"status\":\"success\",\"result\":{\"r\":\"two\"}}\n"}},
		});
		FBlenderBridgeClient Client(Server.GetPort(), TEXT("t"), false);
		FString Error;
		ASSERT_TRUE(Client.Connect(2.0, Error));
		const FExchange First = Ask(Client, TEXT("op"));
		ASSERT_TRUE(First.bOk) << U8(First.Error);
		EXPECT_EQ(Result(First), "one");
		ASSERT_EQ(First.Progress.size(), 2u);
		EXPECT_FLOAT_EQ(First.Progress[0].Value, 0.25f);
		EXPECT_EQ(First.Progress[0].Message, "quarter");
		EXPECT_FLOAT_EQ(First.Progress[1].Value, 2.0f) << "handed on without scaling";
		EXPECT_EQ(First.Progress[1].Message, "");
		const FExchange Second = Ask(Client, TEXT("op"));
		ASSERT_TRUE(Second.bOk);
		EXPECT_EQ(Result(Second), "two");
		ASSERT_EQ(Second.Progress.size(), 1u);
		EXPECT_EQ(Second.Progress[0].Message, "late");
	}

	TEST(BlenderBridgeClient, FailuresCloseTheConnectionWithTheirText)
	{
		struct FCase
		{
			const char* Name;
			FScriptedReply Reply;
			double Timeout;
			const char* Error;
		};
		const FCase Cases[] = {
			{"a reply holding progress is progress", {{"{\"id\":1,\"status\":\"success\",\"progress\":1}\n"}}, 0.5, "timed out waiting for Blender"},
			{"nothing comes", {{}}, 0.3, "timed out waiting for Blender"},
			{"timeout 0 with nothing buffered", {{}}, 0.0, "timed out waiting for Blender"},
			{"the peer hangs up", {{}, 0, true}, 3.0, "Blender closed the connection (crashed or quit?)"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			FScriptedServer Server({Case.Reply});
			FBlenderBridgeClient Client(Server.GetPort(), TEXT("t"), false);
			FString Error;
			ASSERT_TRUE(Client.Connect(2.0, Error));
			const FExchange Exchange = Ask(Client, TEXT("x"), Case.Timeout);
			EXPECT_FALSE(Exchange.bOk);
			EXPECT_EQ(U8(Exchange.Error), Case.Error);
			EXPECT_FALSE(Client.IsConnected()) << "a failed request leaves the client unconnected";
			const FExchange Again = Ask(Client, TEXT("x"));
			EXPECT_EQ(U8(Again.Error), "not connected");
		}
	}

	// A line that is not one JSON object can never turn into the reply: the request fails as soon as it comes, quoting
	// it, instead of waiting out its timeout. The server hangs up after the line, so a client that dropped the line
	// would report the hang-up instead.
	TEST(BlenderBridgeClient, ALineThatIsNotAnObjectFailsTheRequestAtOnce)
	{
		const std::string Long = "{\"id\":1,\"status\":\"success\",\"result\":{\"v\":NaN,\"pad\":\"" + std::string(200, 'x') + "\"}}";
		struct FCase
		{
			const char* Name;
			std::string Sent;
			std::string Error;
		};
		const FCase Cases[] = {
			{"NaN in a reply", "{\"id\":1,\"status\":\"success\",\"result\":{\"v\":NaN}}\n",
				"Blender sent a line that is not a JSON object: {\"id\":1,\"status\":\"success\",\"result\":{\"v\":NaN}}"},
			{"Infinity after a progress line", "{\"progress\":0.5}\n{\"id\":1,\"status\":\"success\",\"result\":Infinity}\r\n",
				"Blender sent a line that is not a JSON object: {\"id\":1,\"status\":\"success\",\"result\":Infinity}"},
			{"broken JSON", "{nope\n", "Blender sent a line that is not a JSON object: {nope"},
			{"an array", "[1,2]\n", "Blender sent a line that is not a JSON object: [1,2]"},
			{"a stray print", "Read blend: /tmp/x.blend\n", "Blender sent a line that is not a JSON object: Read blend: /tmp/x.blend"},
			{"only the start of a long line is quoted", Long + "\n", "Blender sent a line that is not a JSON object: " + Long.substr(0, 120) + "..."},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			FScriptedServer Server({{{Case.Sent}, 0, true}});
			FBlenderBridgeClient Client(Server.GetPort(), TEXT("t"), false);
			FString Error;
			ASSERT_TRUE(Client.Connect(2.0, Error));
			const FExchange Exchange = Ask(Client, TEXT("x"), 300.0);
			EXPECT_FALSE(Exchange.bOk);
			EXPECT_EQ(U8(Exchange.Error), Case.Error);
			EXPECT_FALSE(Client.IsConnected());
		}
	}

	// A peer that streams a message without ever ending it: the request fails once the message passes the cap, long
	// before its timeout, instead of buffering without bound. The server stops after 200 MiB.
	TEST(BlenderBridgeClient, AMessageThatNeverEndsFailsAtTheCap)
	{
		const std::string MiB(1024 * 1024, 'x');
		struct FCase
		{
			const char* Name;
			bool bPlain;
			std::string Opening;
		};
		const FCase Cases[] = {
			{"a line without its line feed", false, "{\"id\":1,\"status\":\"success\",\"result\":\""},
			{"bytes that are no JSON at all", false, "x"},
			{"a plain object whose string never closes", true, "{\"status\":\"success\",\"result\":\""},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			FScriptedReply Endless{{Case.Opening, MiB}};
			Endless.RepeatLast = 199;
			FScriptedServer Server({Endless}, Case.bPlain);
			FBlenderBridgeClient Client(Server.GetPort(), Case.bPlain ? FString() : FString(TEXT("t")), Case.bPlain);
			FString Error;
			ASSERT_TRUE(Client.Connect(2.0, Error));
			const FExchange Exchange = Ask(Client, TEXT("x"), 120.0);
			EXPECT_FALSE(Exchange.bOk);
			EXPECT_EQ(U8(Exchange.Error), "Blender sent a message larger than 128 MiB without ending it; the connection was closed");
			EXPECT_FALSE(Client.IsConnected());
		}
	}

	// The questions of what a Blender found on a port is take a low cap: a listener that streams without end is cut
	// off after a few KiB, while a reply of the size a bridge gives passes.
	TEST(BlenderBridgeClient, ALowerCapCutsOffALongReplyAndLetsOneWithinItThrough)
	{
		const std::string KiB(1024, 'x');
		struct FCase
		{
			const char* Name;
			FScriptedReply Reply;
			// Empty: the reply is taken.
			std::string Error;
		};
		FScriptedReply Endless{{"{\"id\":1,\"status\":\"success\",\"result\":\"", KiB}};
		Endless.RepeatLast = 4096;
		const FCase Cases[] = {
			{"a line that never ends", Endless, "Blender sent a message larger than 64 KiB without ending it; the connection was closed"},
			{"a reply just within the cap", {{"{\"id\":1,\"status\":\"success\",\"result\":{\"mode\":\"" + std::string(60 * 1024, 'g') + "\"}}\n"}}, ""},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			FScriptedServer Server({Case.Reply});
			FBlenderBridgeClient Client(Server.GetPort(), TEXT("t"), false);
			Client.SetMaxMessageBytes(64 * 1024);
			FString Error;
			ASSERT_TRUE(Client.Connect(2.0, Error));
			const FExchange Exchange = Ask(Client, TEXT("get_identity"), 120.0);
			EXPECT_EQ(Exchange.bOk, Case.Error.empty());
			EXPECT_EQ(U8(Exchange.Error), Case.Error);
		}
	}

	TEST(BlenderBridgeClient, ARaisedStopFlagEndsTheRequestInFlight)
	{
		FScriptedServer Server(std::vector<FScriptedReply>{FScriptedReply{}});
		FBlenderBridgeClient Client(Server.GetPort(), TEXT("t"), false);
		std::atomic<bool> bStop{false};
		Client.SetStopFlag(&bStop);
		FString Error;
		ASSERT_TRUE(Client.Connect(2.0, Error));
		std::thread Stopper([&]() {
			while (Server.GetRequests().empty())
			{
				std::this_thread::sleep_for(std::chrono::milliseconds(5));
			}
			bStop = true;
		});
		const FExchange Exchange = Ask(Client, TEXT("x"), 300.0);
		Stopper.join();
		EXPECT_FALSE(Exchange.bOk);
		EXPECT_EQ(U8(Exchange.Error), "Blender session stopped");
		EXPECT_FALSE(Client.IsConnected());
	}

	TEST(BlenderBridgeClient, PlainDialectTakesOneObjectPerExchange)
	{
		{
			FScriptedServer Server({{{"{\"status\":\"success\",", "\"result\":{\"r\":\"pieces\"}}"}, 60}}, true);
			FBlenderBridgeClient Client(Server.GetPort(), FString(), true);
			FString Error;
			ASSERT_TRUE(Client.Connect(2.0, Error));
			const FExchange Exchange = Ask(Client, TEXT("x"));
			ASSERT_TRUE(Exchange.bOk) << U8(Exchange.Error);
			EXPECT_EQ(Result(Exchange), "pieces");
		}
		{
			FScriptedServer Server({{{"{\"status\":\"success\",\"result\":{}}{\"status\":\"success\",\"result\":{}}"}}}, true);
			FBlenderBridgeClient Client(Server.GetPort(), FString(), true);
			FString Error;
			ASSERT_TRUE(Client.Connect(2.0, Error));
			const FExchange Exchange = Ask(Client, TEXT("x"), 0.5);
			EXPECT_FALSE(Exchange.bOk) << "two objects back to back are not one reply";
			EXPECT_EQ(U8(Exchange.Error), "timed out waiting for Blender");
		}
	}

	// A long reply arrives in many reads, and a list of small objects often ends a read on a closing brace. The
	// received bytes are parsed as a whole once, when the top-level object closes, not after every such read (a
	// reply of a few MiB took minutes that way); braces inside strings do not count.
	TEST(BlenderBridgeClient, AReplyInManyReadsIsParsedOnceWhole)
	{
		std::string Items;
		for (int Index = 0; Index < 2000; ++Index)
		{
			Items += "{\"n\":" + std::to_string(Index) + ",\"s\":\"}{\\\"}\"},";
		}
		const std::string Reply = "{\"id\":1,\"status\":\"success\",\"result\":{\"v\":[" + Items + "{}]}}";
		struct FCase
		{
			const char* Name;
			bool bPlain;
			std::string Sent;
			bool bMessage;
			int32 WholeParses;
		};
		const FCase Cases[] = {
			{"plain dialect", true, Reply, true, 1},
			{"full dialect, line feed still to come", false, Reply, true, 1},
			{"full dialect, its line feed after the last read", false, Reply + "\n", true, 1},
			{"text before the object", true, "x" + Reply, false, 0},
			{"an array", true, "[" + Items + "{}]", false, 0},
			{"a broken object, then more", true, "{\"v\":[" + Items + "{}] oops}{}", false, 1},
			{"one NUL at the end", true, Reply + std::string(1, '\0'), true, 1},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			TArray<uint8> Buffer;
			FBlenderBridgeClient::FReceiveScan Scan;
			int32 Messages = 0;
			// One read per closing brace.
			size_t From = 0;
			while (From < Case.Sent.size())
			{
				size_t To = Case.Sent.find('}', From);
				To = To == std::string::npos ? Case.Sent.size() : To + 1;
				Buffer.Append(reinterpret_cast<const uint8*>(Case.Sent.data() + From), static_cast<int32>(To - From));
				From = To;
				TSharedPtr<FJsonObject> Message;
				FString Error;
				ASSERT_TRUE(FBlenderBridgeClient::TakeMessage(Buffer, Case.bPlain, Scan, Message, Error)) << U8(Error);
				Messages += Message.IsValid() ? 1 : 0;
			}
			EXPECT_EQ(Messages, Case.bMessage ? 1 : 0);
			EXPECT_EQ(Scan.WholeParses, Case.WholeParses);
		}
	}

	TEST(BlenderBridgeClient, ParseOneObjectAcceptsExactlyOneObject)
	{
		struct FCase
		{
			std::string Text;
			bool bParses;
		};
		const FCase Cases[] = {
			{"{\"a\":1}", true},
			{" \t{\"a\":{\"b\":[1]}}\r\n", true},
			{"{}", true},
			{"[1]", false},
			{"5", false},
			{"{\"a\":1", false},
			{"{\"a\":1} x", false},
			{"{\"a\":1}{\"b\":2}", false},
			{"{\"a\":\"}\"}", true},
			{"", false},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Text);
			const TSharedPtr<FJsonObject> Parsed = FBlenderBridgeClient::ParseOneObject(reinterpret_cast<const uint8*>(Case.Text.data()), static_cast<int32>(Case.Text.size()));
			EXPECT_EQ(Parsed.IsValid(), Case.bParses);
		}
	}

	TEST(BlenderBridgeClient, ConnectingWhereNothingListensNamesThePort)
	{
		int FreePort = 0;
		{
			FScriptedServer Probe({});
			FreePort = Probe.GetPort();
			FBlenderBridgeClient Client(FreePort, FString(), false);
			FString Error;
			ASSERT_TRUE(Client.Connect(1.0, Error));
		}
		FBlenderBridgeClient Client(FreePort, FString(), false);
		FString Error;
		EXPECT_FALSE(Client.Connect(1.0, Error));
		EXPECT_EQ(U8(Error), "nothing listening on 127.0.0.1:" + std::to_string(FreePort));
		EXPECT_FALSE(Client.IsConnected());
	}
}
