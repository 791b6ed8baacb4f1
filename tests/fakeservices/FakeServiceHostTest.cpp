#include "FakeServiceHost.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace
{
	using fake_services::Fault;
	using fake_services::FakeServiceHost;

	void InstallTwoServices(FakeServiceHost& host)
	{
		host.Get("/alpha", "/items/([a-z]+)", [](const httplib::Request& req, httplib::Response& res)
		{
			res.set_content(nlohmann::json({{"service", "alpha"}, {"item", req.matches[1].str()}}).dump(), "application/json");
		});
		host.Get("/beta", "/items/([a-z]+)", [](const httplib::Request& req, httplib::Response& res)
		{
			res.set_content(nlohmann::json({{"service", "beta"}, {"item", req.matches[1].str()}}).dump(), "application/json");
		});
		host.Post("/beta", "/echo", [](const httplib::Request& req, httplib::Response& res)
		{
			res.set_content(req.body, "text/plain");
		});
	}

	TEST(FakeServiceHost, RoutesEachServiceUnderItsOwnPrefixAndAnswersUnknownPathsWithJson404)
	{
		FakeServiceHost host;
		InstallTwoServices(host);
		ASSERT_GT(host.Start(), 0);
		httplib::Client client(host.BaseUrl());

		struct Row
		{
			const char* path;
			int status;
			const char* service;
		};
		const Row rows[] = {
			{"/alpha/items/rock", 200, "alpha"},
			{"/beta/items/rock", 200, "beta"},
			{"/items/rock", 404, nullptr},
			{"/alpha/items/Rock", 404, nullptr},
			{"/gamma/items/rock", 404, nullptr},
		};
		for (const Row& row : rows)
		{
			auto res = client.Get(row.path);
			ASSERT_TRUE(res) << row.path;
			EXPECT_EQ(res->status, row.status) << row.path;
			const nlohmann::json body = nlohmann::json::parse(res->body, nullptr, false);
			ASSERT_TRUE(body.is_object()) << row.path;
			if (row.service != nullptr)
			{
				EXPECT_EQ(body["service"], row.service) << row.path;
				EXPECT_EQ(body["item"], "rock") << row.path;
			}
			else
			{
				EXPECT_EQ(body["path"], row.path);
			}
		}
		EXPECT_EQ(host.Requests().size(), std::size(rows));
	}

	TEST(FakeServiceHost, FaultsAnswerInPlaceOfTheRouteForTheirCountThenTheRouteAnswersAgain)
	{
		FakeServiceHost host;
		InstallTwoServices(host);
		Fault fault;
		fault.match = "GET /beta/items";
		fault.status = 200;
		fault.body = "<html>maintenance</html>";
		fault.content_type = "text/html";
		fault.times = 2;
		host.AddFault(fault);
		ASSERT_GT(host.Start(), 0);
		httplib::Client client(host.BaseUrl());

		auto alpha = client.Get("/alpha/items/a");
		ASSERT_TRUE(alpha);
		EXPECT_NE(alpha->body.find("alpha"), std::string::npos);
		for (int i = 0; i < 2; ++i)
		{
			auto faulted = client.Get("/beta/items/b");
			ASSERT_TRUE(faulted);
			EXPECT_EQ(faulted->body, "<html>maintenance</html>");
			EXPECT_EQ(faulted->get_header_value("Content-Type"), "text/html");
		}
		auto healed = client.Get("/beta/items/b");
		ASSERT_TRUE(healed);
		EXPECT_NE(healed->body.find("beta"), std::string::npos);
	}

	TEST(FakeServiceHost, ADroppedConnectionReachesTheClientAsAFailedRequest)
	{
		FakeServiceHost host;
		InstallTwoServices(host);
		Fault fault;
		fault.match = "/alpha/";
		fault.status = 200;
		fault.drop_connection = true;
		host.AddFault(fault);
		ASSERT_GT(host.Start(), 0);
		httplib::Client client(host.BaseUrl());
		auto dropped = client.Get("/alpha/items/a");
		EXPECT_FALSE(dropped);
		auto next = client.Get("/alpha/items/a");
		ASSERT_TRUE(next);
		EXPECT_EQ(next->status, 200);
	}

	TEST(FakeServiceHost, ControlRoutesScriptFaultsAndReadBackWhatWasAsked)
	{
		FakeServiceHost host;
		InstallTwoServices(host);
		ASSERT_GT(host.Start(), 0);
		httplib::Client client(host.BaseUrl());

		auto bad = client.Post("/_control/fault", "not json", "application/json");
		ASSERT_TRUE(bad);
		EXPECT_EQ(bad->status, 400);
		auto scripted = client.Post("/_control/fault", R"({"match":"POST /beta/echo","status":503,"body":{"error":"busy"}})", "application/json");
		ASSERT_TRUE(scripted);
		EXPECT_EQ(scripted->status, 200);

		httplib::Headers headers = {{"X-Api-Key", "k1"}};
		auto busy = client.Post("/beta/echo?page=2", headers, "hello", "text/plain");
		ASSERT_TRUE(busy);
		EXPECT_EQ(busy->status, 503);
		EXPECT_EQ(nlohmann::json::parse(busy->body)["error"], "busy");

		auto listed = client.Get("/_control/requests");
		ASSERT_TRUE(listed);
		const nlohmann::json list = nlohmann::json::parse(listed->body);
		ASSERT_EQ(list.size(), 1u) << "control requests themselves are not recorded";
		EXPECT_EQ(list[0]["method"], "POST");
		EXPECT_EQ(list[0]["path"], "/beta/echo");
		EXPECT_EQ(list[0]["query"]["page"], "2");
		EXPECT_EQ(list[0]["headers"]["X-Api-Key"], "k1");
		EXPECT_EQ(list[0]["body"], "hello");

		auto reset = client.Post("/_control/reset", "", "application/json");
		ASSERT_TRUE(reset);
		EXPECT_TRUE(host.Requests().empty());
	}

	TEST(FakeServiceHost, TheRecordFileHoldsOneJsonLinePerRequest)
	{
		const std::filesystem::path record = std::filesystem::temp_directory_path() /
			("fake_services_record_" + std::to_string(::getpid()) + ".ndjson");
		std::filesystem::remove(record);
		{
			FakeServiceHost host(record.string());
			InstallTwoServices(host);
			ASSERT_GT(host.Start(), 0);
			httplib::Client client(host.BaseUrl());
			ASSERT_TRUE(client.Get("/alpha/items/a?q=rock%20wall"));
			ASSERT_TRUE(client.Post("/beta/echo", std::string("\xff\xfe binary", 9), "application/octet-stream"));
		}
		std::ifstream in(record);
		std::string line;
		std::vector<nlohmann::json> lines;
		while (std::getline(in, line))
		{
			lines.push_back(nlohmann::json::parse(line));
		}
		std::filesystem::remove(record);
		ASSERT_EQ(lines.size(), 2u);
		EXPECT_EQ(lines[0]["query"]["q"], "rock wall");
		EXPECT_EQ(lines[1]["body_bytes"], 9);
	}

	TEST(FakeServiceHost, FaultsNarrowedByBodyOrDelayedBySkipAnswerOnlyTheirRequests)
	{
		struct Row
		{
			const char* name;
			Fault fault;
			std::vector<std::string> bodies;
			std::vector<int> statuses;
		};
		const Row rows[] = {
			{"body_contains passes other bodies", {.match = "POST /beta/echo", .status = 409, .body_contains = "task_7"},
				{"task_1", "task_7", "task_7"}, {200, 409, 200}},
			{"skip lets the first through", {.match = "POST /beta/echo", .status = 429, .times = 2, .skip = 1},
				{"a", "b", "c", "d"}, {200, 429, 429, 200}},
		};
		for (const Row& row : rows)
		{
			SCOPED_TRACE(row.name);
			FakeServiceHost host;
			InstallTwoServices(host);
			host.AddFault(row.fault);
			ASSERT_GT(host.Start(), 0);
			httplib::Client client(host.BaseUrl());
			for (size_t i = 0; i < row.bodies.size(); ++i)
			{
				auto res = client.Post("/beta/echo", row.bodies[i], "text/plain");
				ASSERT_TRUE(res);
				EXPECT_EQ(res->status, row.statuses[i]) << "request " << i;
			}
		}
	}

	TEST(FakeServiceHost, AHiddenHeaderStaysInProcessButNeverReachesTheRecordFileOrTheControlRoute)
	{
		const std::filesystem::path record = std::filesystem::temp_directory_path() /
			("fake_services_hidden_" + std::to_string(::getpid()) + ".ndjson");
		std::filesystem::remove(record);
		std::string listed;
		{
			FakeServiceHost host(record.string());
			InstallTwoServices(host);
			host.HideHeader("x-api-key");
			ASSERT_GT(host.Start(), 0);
			httplib::Client client(host.BaseUrl());
			ASSERT_TRUE(client.Post("/beta/echo?format=pcm_48000&x=a%2Fb", httplib::Headers{{"X-Api-Key", "sk_secret"}, {"Accept", "audio/*"}}, "hi", "text/plain"));
			const auto recorded = host.Requests();
			ASSERT_EQ(recorded.size(), 1u);
			// Header names compare without case, as HTTP has them.
			EXPECT_EQ(recorded[0].headers.at("x-api-key"), "sk_secret");
			EXPECT_EQ(recorded[0].headers.at("ACCEPT"), "audio/*");
			EXPECT_EQ(recorded[0].target, "/beta/echo?format=pcm_48000&x=a%2Fb");
			auto control = client.Get("/_control/requests");
			ASSERT_TRUE(control);
			listed = control->body;
		}
		std::ifstream in(record);
		const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		std::filesystem::remove(record);
		for (const std::string& text : {file, listed})
		{
			EXPECT_EQ(text.find("sk_secret"), std::string::npos) << text;
			EXPECT_NE(text.find("X-Api-Key"), std::string::npos) << "the header's presence still shows: " << text;
		}
	}

	TEST(FakeServiceHost, MultipartPartsAreRecordedInTheOrderSentOnMultipartRoutesAndReachTheHandler)
	{
		FakeServiceHost host;
		std::string seen;
		host.PostMultipart("/gamma", "/upload", [&seen](const httplib::Request& req, httplib::Response& res)
		{
			seen = req.get_file_value("n").content + "/" + std::to_string(req.files.count("image[]"));
			res.set_content("{}", "application/json");
		});
		host.Post("/gamma", "/sorted", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
		ASSERT_GT(host.Start(), 0);
		httplib::Client client(host.BaseUrl());
		const httplib::MultipartFormDataItems items = {
			{"prompt", "a cat", "", ""},
			{"n", "2", "", ""},
			{"image[]", "PNG", "a.png", "image/png"},
			{"image[]", "JPG", "b.jpg", "image/jpeg"},
		};
		ASSERT_TRUE(client.Post("/gamma/upload", items));
		ASSERT_TRUE(client.Post("/gamma/sorted", items));
		EXPECT_EQ(seen, "2/2");

		auto names = [](const fake_services::Recorded& r)
		{
			std::string out;
			for (const fake_services::Part& part : r.parts)
			{
				out += part.name + (part.filename.empty() ? "=" + part.content : ":" + part.filename + ":" + part.content_type) + " ";
			}
			return out;
		};
		const auto requests = host.Requests();
		ASSERT_EQ(requests.size(), 2u);
		EXPECT_EQ(names(requests[0]), "prompt=a cat n=2 image[]:a.png:image/png image[]:b.jpg:image/jpeg ");
		EXPECT_EQ(names(requests[1]), "image[]:a.png:image/png image[]:b.jpg:image/jpeg n=2 prompt=a cat ") << "other routes: by name";
	}
}
