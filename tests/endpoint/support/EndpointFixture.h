// A started FTessaronHttpServer on a free loopback port, with requests built in memory and routed the way
// the listener routes them, on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "HttpServerRequest.h"
#include "TessaronActionTypes.h"
#include "TessaronHttpServer.h"

#include <map>
#include <string>
#include <vector>

namespace EndpointTest
{
	// The expected text of a JSON-RPC reply with id 1: a successful result with the common members, then
	// the cache hints (Extra); or an error.
	inline std::string SuccessReply(const std::string& Result, const char* Extra = "")
	{
		return R"({"jsonrpc":"2.0","id":1,"result":)" + Result.substr(0, Result.size() - 1) + (Result.size() > 2 ? "," : "")
			+ R"("resultType":"complete","_meta":{"io.modelcontextprotocol/serverInfo":{"name":"dravik","version":"0.35.0"}})"
			+ Extra + "}}";
	}

	inline std::string ErrorReply(int Code, const std::string& Message)
	{
		return R"({"jsonrpc":"2.0","id":1,"error":{"code":)" + std::to_string(Code) + R"(,"message":")" + Message + "\"}}";
	}

	using FHeaders = std::vector<std::pair<std::string, std::string>>;

	struct FReply
	{
		// 0 when the handler did not complete the request, at once or once the work it handed to other threads
		// (a large body's parse) came back to the game thread.
		int Status = 0;
		// Names in lower case; values of one name joined with ", ".
		std::map<std::string, std::string> Headers;
		std::string Body;

		bool HasHeader(const std::string& LowerName) const { return Headers.count(LowerName) > 0; }
		std::string Header(const std::string& LowerName) const;
		// The body parsed as a JSON object (null when it is not one).
		TSharedPtr<FJsonObject> Json() const;
	};

	TSharedPtr<FJsonObject> ParseJson(const std::string& Utf8);
	// The text as it stands inside a JSON string (quotes and backslashes escaped).
	std::string JsonEscape(const std::string& Text);
	int CountOf(const std::string& Text, const std::string& Needle);
	std::string ToText(const TSharedPtr<FJsonObject>& Object);

	class FEndpointFixture : public ::testing::Test
	{
	protected:
		void SetUp() override;
		void TearDown() override;

		// Sends "Host: 127.0.0.1:<port>" as every HTTP/1.1 client does, unless Headers name a Host.
		FReply Send(EHttpServerRequestVerbs Verb, const std::string& Path, const FHeaders& Headers = {}, const std::string& Body = std::string());
		// The request with exactly these headers (no Host added).
		FReply SendExactly(EHttpServerRequestVerbs Verb, const std::string& Path, const FHeaders& Headers, const std::string& Body = std::string());
		FReply Post(const std::string& Body, const FHeaders& Headers = {});
		// A JSON-RPC request object (id 1) with the given method and params text, as sent by the proxy (no
		// warning member in the reply); returns the reply object.
		TSharedPtr<FJsonObject> Call(const std::string& Method, const std::string& ParamsJson = "{}");
		// As Call, but sent in a batch beside a notification, so that no echo headers are asked for even
		// when params._meta makes the request stateless.
		TSharedPtr<FJsonObject> CallInBatch(const std::string& Method, const std::string& ParamsJson = "{}");
		// The "result" member of Call's reply (null when the reply is an error).
		TSharedPtr<FJsonObject> Result(const std::string& Method, const std::string& ParamsJson = "{}");

		// Registers an action whose namespace is removed again after the test.
		void RegisterAction(const FString& Namespace, const FString& Action, FTessaronActionHandler Handler,
			const TSharedPtr<FJsonObject>& Schema = nullptr, const FString& Description = TEXT("test action"));
		void ForgetNamespaceAfterTest(const FString& Namespace);

		int Port = 0;
		TUniquePtr<FTessaronHttpServer> Server;

	private:
		TArray<FString> Namespaces;
	};

	// The header user agents of the proxy send; replies to it carry no warning member.
	inline const std::pair<std::string, std::string> ProxyAgent{"User-Agent", "TessaronProxy/1.0"};
}
