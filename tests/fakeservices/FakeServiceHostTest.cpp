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
}
