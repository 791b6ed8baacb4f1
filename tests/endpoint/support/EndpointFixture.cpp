#include "EndpointFixture.h"

#include "LoopbackHttp.h"
#include "Modules/ModuleManager.h"
#include "StandIn/Clock.h"
#include "StandIn/GameThread.h"
#include "StandIn/HttpServerTesting.h"
#include "StandIn/StringInterop.h"
#include "TessaronJsonUtils.h"
#include "TessaronToolRegistry.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace EndpointTest
{
	std::string FReply::Header(const std::string& LowerName) const
	{
		auto Found = Headers.find(LowerName);
		return Found == Headers.end() ? std::string() : Found->second;
	}

	TSharedPtr<FJsonObject> FReply::Json() const
	{
		return ParseJson(Body);
	}

	TSharedPtr<FJsonObject> ParseJson(const std::string& Utf8)
	{
		return FTessaronJsonUtils::Parse(StandIn::FromUtf8(Utf8));
	}

	std::string JsonEscape(const std::string& Text)
	{
		std::string Out;
		for (char C : Text)
		{
			if (C == '"' || C == '\\')
			{
				Out.push_back('\\');
			}
			Out.push_back(C);
		}
		return Out;
	}

	int CountOf(const std::string& Text, const std::string& Needle)
	{
		int Count = 0;
		for (size_t At = Text.find(Needle); At != std::string::npos; At = Text.find(Needle, At + Needle.size()))
		{
			++Count;
		}
		return Count;
	}

	std::string ToText(const TSharedPtr<FJsonObject>& Object)
	{
		return Object.IsValid() ? StandIn::ToUtf8(FTessaronJsonUtils::Serialize(Object)) : std::string("<null>");
	}

	void FEndpointFixture::SetUp()
	{
		UseTemporaryUserFolder();
		StandIn::UseVirtualClock();
		Port = FreeLoopbackPort();
		Server = MakeUnique<FTessaronHttpServer>();
		ASSERT_TRUE(Server->Start(Port));
	}

	void FEndpointFixture::TearDown()
	{
		Server.Reset();
		FModuleManager::Get().UnloadModule(TEXT("HTTPServer"));
		for (const FString& Namespace : Namespaces)
		{
			FTessaronToolRegistry::Get().UnregisterNamespace(Namespace);
		}
		StandIn::UseRealClock();
	}

	FReply FEndpointFixture::Send(EHttpServerRequestVerbs Verb, const std::string& Path, const FHeaders& Headers, const std::string& Body)
	{
		FHeaders WithHost = Headers;
		const bool bNamesHost = std::any_of(Headers.begin(), Headers.end(), [](const auto& Header)
		{
			return Header.first.size() == 4 && std::equal(Header.first.begin(), Header.first.end(), "host",
				[](char A, char B) { return std::tolower(static_cast<unsigned char>(A)) == B; });
		});
		if (!bNamesHost)
		{
			WithHost.emplace_back("Host", "127.0.0.1:" + std::to_string(Port));
		}
		return SendExactly(Verb, Path, WithHost, Body);
	}

	FReply FEndpointFixture::SendExactly(EHttpServerRequestVerbs Verb, const std::string& Path, const FHeaders& Headers, const std::string& Body)
	{
		FHttpServerRequest Request;
		Request.Verb = Verb;
		Request.RelativePath = FHttpPath(StandIn::FromUtf8(Path));
		for (const auto& [Name, Value] : Headers)
		{
			Request.Headers.FindOrAdd(StandIn::FromUtf8(Name)).Add(StandIn::FromUtf8(Value));
		}
		Request.Body.Append(reinterpret_cast<const uint8*>(Body.data()), static_cast<int32>(Body.size()));

		FReply Reply;
		auto Completed = std::make_shared<TUniquePtr<FHttpServerResponse>>();
		auto bCompleted = std::make_shared<bool>(false);
		StandIn::RouteHttpRequest(static_cast<uint32>(Port), Request, [Completed, bCompleted](TUniquePtr<FHttpServerResponse>&& Response)
		{
			*Completed = MoveTemp(Response);
			*bCompleted = true;
		});
		// A large body is parsed on a worker and answered on a later pump of the game thread.
		while (!*bCompleted && (StandIn::NumWorkerTasksInFlight() > 0 || StandIn::NumQueuedGameThreadTasks() > 0))
		{
			StandIn::WaitForGameThreadWork(0.01);
			StandIn::PumpGameThread();
		}
		TUniquePtr<FHttpServerResponse> Response = MoveTemp(*Completed);
		if (!Response.IsValid())
		{
			return Reply;
		}
		Reply.Status = static_cast<int>(Response->Code);
		for (const TPair<FString, TArray<FString>>& Header : Response->Headers)
		{
			std::string Name = StandIn::ToUtf8(Header.Key);
			for (char& C : Name)
			{
				C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
			}
			Reply.Headers[Name] = StandIn::ToUtf8(FString::Join(Header.Value, TEXT(", ")));
		}
		Reply.Body.assign(reinterpret_cast<const char*>(Response->Body.GetData()), static_cast<size_t>(Response->Body.Num()));
		return Reply;
	}

	FReply FEndpointFixture::Post(const std::string& Body, const FHeaders& Headers)
	{
		return Send(EHttpServerRequestVerbs::VERB_POST, "/mcp", Headers, Body);
	}

	TSharedPtr<FJsonObject> FEndpointFixture::Call(const std::string& Method, const std::string& ParamsJson)
	{
		const FReply Reply = Post("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"" + Method + "\",\"params\":" + ParamsJson + "}", {ProxyAgent});
		return Reply.Json();
	}

	TSharedPtr<FJsonObject> FEndpointFixture::CallInBatch(const std::string& Method, const std::string& ParamsJson)
	{
		const FReply Reply = Post("[{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"" + Method + "\",\"params\":" + ParamsJson
			+ "},{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}]", {ProxyAgent});
		return Reply.Json();
	}

	TSharedPtr<FJsonObject> FEndpointFixture::Result(const std::string& Method, const std::string& ParamsJson)
	{
		const TSharedPtr<FJsonObject> Reply = Call(Method, ParamsJson);
		const TSharedPtr<FJsonObject>* Found = nullptr;
		if (Reply.IsValid() && Reply->TryGetObjectField(TEXT("result"), Found))
		{
			return *Found;
		}
		return nullptr;
	}

	void FEndpointFixture::RegisterAction(const FString& Namespace, const FString& Action, FTessaronActionHandler Handler,
		const TSharedPtr<FJsonObject>& Schema, const FString& Description)
	{
		ForgetNamespaceAfterTest(Namespace);
		FTessaronToolRegistry::Get().RegisterAction(Namespace, Action, Description, Handler, Schema, FString());
	}

	void FEndpointFixture::ForgetNamespaceAfterTest(const FString& Namespace)
	{
		Namespaces.AddUnique(Namespace);
	}
}
