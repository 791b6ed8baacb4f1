// Stand-in for the engine's HttpModule.h: FHttpModule, the factory of HTTP requests.
#pragma once

#include "CoreMinimal.h"
#include "HttpFwd.h"
#include "Interfaces/IHttpRequest.h"
#include "Modules/ModuleInterface.h"

// Requests go out over real sockets (http, and https through OpenSSL) on worker threads; their
// completion delegates run on the game thread (StandIn::PumpGameThread). A refused connection, a
// timeout or a cancel completes with no response and bSucceeded false. Timeouts are measured on the
// stand-in clock and checked as the game thread pumps, so tests move them with the virtual clock.
class FHttpModule : public IModuleInterface
{
public:
	static FHttpModule& Get();

	TSharedRef<IHttpRequest, ESPMode::ThreadSafe> CreateRequest();

	// Default whole-request timeout in seconds for requests that set none.
	float GetHttpTotalTimeout() const { return HttpTotalTimeout; }
	void SetHttpTotalTimeout(float Seconds) { HttpTotalTimeout = Seconds; }

	void StartupModule() override;
	void ShutdownModule() override;

private:
	float HttpTotalTimeout = 180.0f;
};
