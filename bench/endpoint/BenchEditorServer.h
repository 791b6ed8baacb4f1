// What both endpoint benches start with: the editor's MCP server on a free loopback port with one action
// that does nothing, and a per-user folder of their own.
#pragma once

#include "support/LoopbackHttp.h"
#include "StandIn/LogCapture.h"
#include "TessaronHttpServer.h"
#include "TessaronToolRegistry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace EndpointBench
{
	// Starts Server; false, having said why on stderr, when it could not. Every POST stamps the session's
	// activity file in the per-user folder, so that folder is a temporary one (Folder, for the caller to remove).
	inline bool StartServerWithNoop(const char* Bench, FTessaronHttpServer& Server, std::string& Folder, int& Port)
	{
		StandIn::SetLogToStderr(false);
		char Made[] = "/tmp/dravik-endpoint-bench-XXXXXX";
		if (!mkdtemp(Made))
		{
			std::fprintf(stderr, "%s: cannot make a temporary folder\n", Bench);
			return false;
		}
		Folder = Made;
		setenv("LOCALAPPDATA", Made, 1);
		FTessaronToolRegistry::Get().RegisterAction(TEXT("bench"), TEXT("noop"), TEXT("Does nothing."),
			FTessaronActionHandler::CreateLambda([](const TSharedPtr<FJsonObject>&) { return FTessaronActionResult::Success(nullptr); }),
			nullptr, FString());
		Port = EndpointTest::FreeLoopbackPort();
		if (!Server.Start(Port))
		{
			std::fprintf(stderr, "%s: the MCP server did not start on port %d\n", Bench, Port);
			return false;
		}
		return true;
	}
}
