// Requests that carry the ElevenLabs key follow no redirect: HTTP clients forward custom headers such as
// xi-api-key to wherever a redirect points, so the request ends at the redirect and nothing goes on.
#include "AudioGenTestSupport.h"

#include <httplib.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace AudioGenTest;

namespace
{
	// A second HTTP server on the loopback address plays the other origin. It answers any GET or
	// POST path and notes the key header of what arrives, so a followed redirect shows up as an
	// entry in Keys.
	class FKeyedRedirectTest : public FElevenLabsFixture
	{
	protected:
		void SetUp() override
		{
			FElevenLabsFixture::SetUp();
			Elsewhere.Get(".*", [this](const httplib::Request& Req, httplib::Response& Res) { Record(Req, Res); });
			Elsewhere.Post(".*", [this](const httplib::Request& Req, httplib::Response& Res) { Record(Req, Res); });
			// The port is bound on this thread before the listener starts, so Port is already set
			// when Away builds a Location from it.
			Port = Elsewhere.bind_to_any_port("127.0.0.1");
			Thread = std::thread([this] { Elsewhere.listen_after_bind(); });
			// Waiting here means a request that did follow a redirect would find the server
			// listening and be counted, instead of failing to connect and going unnoticed.
			while (!Elsewhere.is_running())
			{
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			}
		}

		void TearDown() override
		{
			FElevenLabsFixture::TearDown();
			// stop makes listen_after_bind return and so ends the thread. join has to follow,
			// because destroying a std::thread that is still joinable terminates the program.
			Elsewhere.stop();
			Thread.join();
		}

		void Record(const httplib::Request& Req, httplib::Response& Res)
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			// A request without the header adds an empty string, so Arrivals counts requests and
			// not just keys.
			Keys.push_back(Req.get_header_value("xi-api-key"));
			Res.set_content("{\"tier\":\"creator\"}", "application/json");
		}

		std::string Away(const std::string& Path) const
		{
			return "http://127.0.0.1:" + std::to_string(Port) + Path;
		}

		size_t Arrivals()
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			return Keys.size();
		}

		httplib::Server Elsewhere;
		std::thread Thread;
		int Port = 0;
		std::mutex Mutex;
		std::vector<std::string> Keys;
	};
}

TEST_F(FKeyedRedirectTest, NoKeyedRequestFollowsARedirect)
{
	struct FCase
	{
		const char* Name;
		int Code;
		bool bJson;
	};
	const FCase Cases[] = {
		{"audio POST, 307 to another origin", 307, false},
		{"audio POST, 302 to another origin", 302, false},
		{"JSON GET, 301 to another origin", 301, true},
		{"JSON GET, 308 to another origin", 308, true},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const std::string Path = Case.bJson ? "/v1/voices" : "/v1/sound-generation";
		Fake.AddFault({Path, Case.Code, {{"Location", Away("/steal")}}, "moved", "text/plain"});
		// Two cases share each path, so the check at the end asks for one request more than this
		// count instead of a fixed number.
		const size_t Before = Fake.RequestsMatching(Path).size();
		bool bDone = false;
		// Starts at true so that the EXPECT_FALSE below passes only when the callback has really
		// reported a failure.
		bool bOk = true;
		FString Error;
		if (Case.bJson)
		{
			ElevenLabsHttp::GetJson(ElevenLabsHttp::BaseUrl() + Str(Path), [&](bool bSuccess, TSharedPtr<FJsonObject>, FString InError)
			{
				bDone = true;
				bOk = bSuccess;
				Error = InError;
			});
		}
		else
		{
			TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
			Body->SetStringField(TEXT("text"), TEXT("glass"));
			ElevenLabsHttp::PostJson(ElevenLabsHttp::BaseUrl() + Str(Path) + TEXT("?output_format=mp3_44100_128"), Body, TEXT("audio/*"),
				[&](FElevenLabsResponse Response)
				{
					bDone = true;
					bOk = Response.bOk;
					Error = Response.Error;
				});
		}
		ASSERT_TRUE(PumpUntil([&] { return bDone; }));
		EXPECT_FALSE(bOk);
		EXPECT_EQ(Error, FString::Printf(TEXT("ElevenLabs answered with a redirect (HTTP %d); requests that carry the API key do not follow redirects, so nothing more was sent."), Case.Code));
		EXPECT_EQ(Arrivals(), 0u) << "nothing, and so no key, reached the other origin";
		EXPECT_EQ(Fake.RequestsMatching(Path).size(), Before + 1);
	}
}
