// POST /mcp through FTessaronHttpServer's route, with requests built in memory the way the listener
// builds them. The input is optional header lines ("Name: Value", one a line) ending at an empty line,
// then the body; an input without an empty line is all body. Besides not crashing, every request is
// answered at once; a foreign host or web origin never gets through; every reply is strict JSON (checked with
// a second, independent parser) in the JSON-RPC 2.0 envelope, answering the id it was asked with; and
// the session named in X-Tessaron-Session is on record in the activity file afterwards (shortened when long).
#include "support/LoopbackHttp.h"
#include "FuzzCheck.h"

#include "HttpServerModule.h"
#include "HttpServerRequest.h"
#include "Modules/ModuleManager.h"
#include "StandIn/Clock.h"
#include "StandIn/HttpServerTesting.h"
#include "StandIn/LogCapture.h"
#include "StandIn/StringInterop.h"
#include "TessaronHttpServer.h"
#include "TessaronJsonUtils.h"
#include "TessaronParamSchema.h"
#include "Instance/TessaronRestartLockFiles.h"
#include "TessaronToolRegistry.h"
#include "HAL/FileManager.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace
{
	int Port = 0;

	// Actions the fuzzer can reach through tools/call: one with a parameter schema to check against,
	// one that fails. Neither touches anything outside the process.
	void RegisterFuzzActions()
	{
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Tessaron::AddSchemaParam(Schema, TEXT("text"), TEXT("string"), TEXT("Echoed back"), true);
		Tessaron::AddSchemaParam(Schema, TEXT("count"), TEXT("integer"), TEXT("A number"), false, TEXT("1"), true, {TEXT("n")});
		Tessaron::AddSchemaParam(Schema, TEXT("flag"), TEXT("bool"), TEXT("A switch"), false);
		FTessaronToolRegistry::Get().RegisterAction(TEXT("fuzz"), TEXT("echo"), TEXT("Echoes its parameters."),
			FTessaronActionHandler::CreateLambda([](const TSharedPtr<FJsonObject>& Params) { return FTessaronActionResult::Success(Params); }),
			Schema, FString());
		FTessaronToolRegistry::Get().RegisterAction(TEXT("fuzz"), TEXT("fail"), TEXT("Always fails."),
			FTessaronActionHandler::CreateLambda([](const TSharedPtr<FJsonObject>&) { return FTessaronActionResult::Error(TEXT("failed on purpose"), -32000); }),
			nullptr, FString());
	}

	struct FInput
	{
		std::vector<std::pair<std::string, std::string>> Headers;
		std::string Body;
	};

	FInput SplitInput(std::string_view Raw)
	{
		FInput Input;
		const size_t Blank = Raw.find("\n\n");
		if (Blank == std::string_view::npos)
		{
			Input.Body = std::string(Raw);
			return Input;
		}
		std::string_view Head = Raw.substr(0, Blank + 1);
		Input.Body = std::string(Raw.substr(Blank + 2));
		while (!Head.empty())
		{
			const size_t End = Head.find('\n');
			const std::string_view Line = Head.substr(0, End);
			Head.remove_prefix(End + 1);
			const size_t Colon = Line.find(':');
			if (Colon == std::string_view::npos || Colon == 0)
			{
				continue;
			}
			std::string_view Value = Line.substr(Colon + 1);
			while (!Value.empty() && Value.front() == ' ')
			{
				Value.remove_prefix(1);
			}
			Input.Headers.emplace_back(std::string(Line.substr(0, Colon)), std::string(Value));
		}
		return Input;
	}

	std::string AsciiLower(std::string_view Text)
	{
		std::string Out(Text);
		for (char& C : Out)
		{
			C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
		}
		return Out;
	}

	bool AllDigits(std::string_view Text, size_t MaxDigits)
	{
		if (Text.empty() || Text.size() > MaxDigits)
		{
			return false;
		}
		for (char C : Text)
		{
			if (C < '0' || C > '9')
			{
				return false;
			}
		}
		return true;
	}

	// A deliberately narrow reading of "a loopback host": localhost, [::1] or a dotted 127.x.y.z, then at
	// most a port. Any Host the server serves must pass it.
	bool IsPlainLoopbackHost(std::string_view HostAndPort)
	{
		const std::string Rest = AsciiLower(HostAndPort);
		std::string Host = Rest;
		std::string PortText;
		if (Rest.rfind("[::1]", 0) == 0)
		{
			Host = "[::1]";
			PortText = Rest.substr(5);
		}
		else if (const size_t Colon = Rest.find(':'); Colon != std::string::npos)
		{
			Host = Rest.substr(0, Colon);
			PortText = Rest.substr(Colon);
		}
		if (!PortText.empty() && (PortText[0] != ':' || !AllDigits(std::string_view(PortText).substr(1), 5)))
		{
			return false;
		}
		if (Host == "localhost" || Host == "[::1]")
		{
			return true;
		}
		if (Host.rfind("127.", 0) != 0)
		{
			return false;
		}
		int Octets = 0;
		std::string_view Parts(Host);
		while (true)
		{
			const size_t Dot = Parts.find('.');
			const std::string_view Part = Parts.substr(0, Dot);
			if (!AllDigits(Part, 3) || std::stoi(std::string(Part)) > 255)
			{
				return false;
			}
			++Octets;
			if (Dot == std::string_view::npos)
			{
				break;
			}
			Parts.remove_prefix(Dot + 1);
		}
		return Octets == 4;
	}

	// The same for a web origin: http or https, then a plain loopback host. Anything the server lets
	// through must pass it.
	bool IsPlainLoopbackOrigin(std::string_view Origin)
	{
		const std::string Lower = AsciiLower(Origin);
		if (Lower.rfind("http://", 0) == 0)
		{
			return IsPlainLoopbackHost(std::string_view(Lower).substr(7));
		}
		if (Lower.rfind("https://", 0) == 0)
		{
			return IsPlainLoopbackHost(std::string_view(Lower).substr(8));
		}
		return false;
	}

	std::string JoinedHeader(const FHttpServerResponse& Response, const TCHAR* Name, bool& bFound)
	{
		const TArray<FString>* Values = Response.Headers.Find(Name);
		bFound = Values != nullptr;
		return bFound ? StandIn::ToUtf8(FString::Join(*Values, TEXT(", "))) : std::string();
	}

	bool HasString(const nlohmann::json& Object, const char* Key, const char* Expected)
	{
		const auto Found = Object.find(Key);
		return Found != Object.end() && Found->is_string() && Found->get<std::string>() == Expected;
	}

	// Whether Key in the activity file stands for Session, as the editor promises to keep it: an id of up to 128
	// characters as it is; a longer one shortened to at most 128, as its start, '~' and a 16-digit hex digest
	// of the whole (so that long ids sharing a start stay apart). Letter case never counts.
	bool IsActivityKeyOf(const FString& Key, const FString& Session)
	{
		constexpr int32 MaxChars = 128;
		constexpr int32 DigestDigits = 16;
		if (Session.Len() <= MaxChars)
		{
			return Key.Equals(Session, ESearchCase::IgnoreCase);
		}
		const int32 Mark = Key.Len() - DigestDigits - 1;
		if (Key.Len() > MaxChars || Mark < 1 || Key[Mark] != TEXT('~'))
		{
			return false;
		}
		for (int32 Index = Mark + 1; Index < Key.Len(); ++Index)
		{
			if (!FChar::IsHexDigit(Key[Index]))
			{
				return false;
			}
		}
		return Key.Left(Mark).Equals(Session.Left(Mark), ESearchCase::IgnoreCase);
	}

	void CheckEnvelope(const nlohmann::json& Reply)
	{
		FUZZ_CHECK(Reply.is_object(), "every reply of a batch is an object");
		FUZZ_CHECK(HasString(Reply, "jsonrpc", "2.0"), "every reply says jsonrpc 2.0");
		FUZZ_CHECK(Reply.contains("result") != Reply.contains("error"), "every reply has exactly one of result and error");
		FUZZ_CHECK(Reply.contains("id"), "every reply has an id (null when the request's could not be read)");
		if (Reply.contains("error"))
		{
			const nlohmann::json& Error = Reply["error"];
			FUZZ_CHECK(Error.is_object() && Error.contains("code") && Error["code"].is_number_integer() && Error.contains("message")
					&& Error["message"].is_string(),
				"an error has an integer code and a message");
		}
	}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	FuzzSupport::ScratchFolder();
	StandIn::SetLogToStderr(false);
	StandIn::UseVirtualClock();
	RegisterFuzzActions();
	Port = EndpointTest::FreeLoopbackPort();
	static FTessaronHttpServer Server;
	if (!Server.Start(Port))
	{
		std::fprintf(stderr, "fuzz_editor_post_mcp: the MCP server did not start on port %d\n", Port);
		std::abort();
	}
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
	const FInput Input = SplitInput(std::string_view(reinterpret_cast<const char*>(Data), Size));
	// The activity file only grows with the sessions of earlier inputs: start each input without it.
	IFileManager::Get().Delete(*TessaronRestartLock::GetActivityFilePath(), false, true, true);

	FHttpServerRequest Request;
	Request.Verb = EHttpServerRequestVerbs::VERB_POST;
	Request.RelativePath = FHttpPath(TEXT("/mcp"));
	bool bForeignOrigin = false;
	std::string Session;
	bool bSessionSeen = false;
	int Hosts = 0;
	bool bForeignHost = false;
	for (const auto& [Name, Value] : Input.Headers)
	{
		Request.Headers.FindOrAdd(StandIn::FromUtf8(Name)).Add(StandIn::FromUtf8(Value));
		const std::string LowerName = AsciiLower(Name);
		if (LowerName == "host")
		{
			++Hosts;
			bForeignHost |= !IsPlainLoopbackHost(Value);
		}
		if (LowerName == "origin" && !Value.empty() && !IsPlainLoopbackOrigin(Value))
		{
			bForeignOrigin = true;
		}
		if (LowerName == "x-tessaron-session" && !bSessionSeen)
		{
			Session = Value;
			bSessionSeen = true;
		}
	}
	// Every client names the host; an input that names none gets the one a local client sends, so that
	// the body still reaches the parser.
	if (Hosts == 0)
	{
		Request.Headers.Add(TEXT("Host"), { TEXT("127.0.0.1:9417") });
	}
	bForeignHost |= Hosts > 1;
	Request.Body.Append(reinterpret_cast<const uint8*>(Input.Body.data()), static_cast<int32>(Input.Body.size()));

	const TUniquePtr<FHttpServerResponse> Response = StandIn::RouteHttpRequest(static_cast<uint32>(Port), Request);
	FUZZ_CHECK(Response.IsValid(), "a POST to /mcp is answered before the handler returns");
	const int Status = static_cast<int>(Response->Code);

	bool bHasAllowOrigin = false;
	const std::string AllowOrigin = JoinedHeader(*Response, TEXT("Access-Control-Allow-Origin"), bHasAllowOrigin);
	FUZZ_CHECK(!bHasAllowOrigin || IsPlainLoopbackOrigin(AllowOrigin), "only a loopback origin is ever granted");
	if (bForeignHost || bForeignOrigin)
	{
		FUZZ_CHECK(Status == 403 && !bHasAllowOrigin, "a request for a foreign host or from a foreign web origin is refused with 403");
		return 0;
	}
	FUZZ_CHECK(Status == 200 || Status == 202 || Status == 400 || Status == 403 || Status == 404, "the status is one the endpoint answers with");
	if (Status == 403)
	{
		return 0;
	}

	const std::string Body(reinterpret_cast<const char*>(Response->Body.GetData()), static_cast<size_t>(Response->Body.Num()));
	if (Status == 202)
	{
		FUZZ_CHECK(Body.empty(), "a 202 (only notifications) has no body");
	}
	else
	{
		const nlohmann::json Reply = nlohmann::json::parse(Body, nullptr, false);
		FUZZ_CHECK(!Reply.is_discarded(), "a reply body is strict JSON in valid UTF-8");
		if (Reply.is_array())
		{
			FUZZ_CHECK(!Reply.empty(), "a batch reply is not empty");
			for (const nlohmann::json& Element : Reply)
			{
				CheckEnvelope(Element);
			}
		}
		else
		{
			CheckEnvelope(Reply);
		}

		// A single request with a plain id gets that id back (numbers as far as a double holds them exactly).
		// A body with a NUL escape anywhere is refused whole as invalid JSON: an FString ends at a NUL.
		const nlohmann::json Sent = nlohmann::json::parse(Input.Body, nullptr, false);
		const bool bNulEscape = Sent.dump().find("\\u0000") != std::string::npos;
		const bool bPlainId = !bNulEscape && Sent.is_object() && Sent.contains("id")
			&& (Sent["id"].is_string() || (Sent["id"].is_number_integer() && std::fabs(Sent["id"].get<double>()) <= 9007199254740992.0));
		if (bPlainId && HasString(Sent, "jsonrpc", "2.0") && Sent.contains("method") && Sent["method"].is_string() && Reply.is_object())
		{
			FUZZ_CHECK(Reply["id"] == Sent["id"], "a reply answers the id it was asked with");
		}
	}

	// The session the request named is on record (the first header value counts; none is "anonymous").
	// A NUL cannot reach a header value through the listener, which refuses it, so such input proves nothing.
	if (Session.find('\0') != std::string::npos)
	{
		return 0;
	}
	const FString Expected = Session.empty() ? FString(TEXT("anonymous")) : StandIn::FromUtf8(Session);
	bool bRecorded = false;
	for (const TPair<FString, int64>& Entry : TessaronRestartLock::LoadSessions())
	{
		bRecorded |= IsActivityKeyOf(Entry.Key, Expected);
	}
	FUZZ_CHECK(bRecorded, "the request's session is on record in the activity file");
	return 0;
}
