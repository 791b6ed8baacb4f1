// Stand-in for the engine's HttpServerModule.h: FHttpServerModule, the owner of the HTTP listeners.
#pragma once

#include "CoreTypes.h"
#include "IHttpRouter.h"
#include "Modules/ModuleInterface.h"
#include "Templates/SharedPointer.h"

// One listener per port, on 127.0.0.1, over real sockets (HTTP/1.1 with keep-alive). Requests are
// handed to the route handlers on the game thread, one at a time (StandIn::PumpGameThread runs them);
// the listener's connection thread waits until the handler completes the request.
class FHttpServerModule : public IModuleInterface
{
public:
	// The loaded module; loads it when needed.
	static FHttpServerModule& Get();
	static bool IsAvailable();

	// The router of Port, created on first use. With bFailOnBindFailure the port is bound at once and
	// null is returned when it cannot be; otherwise binding waits for StartAllListeners.
	TSharedPtr<IHttpRouter> GetHttpRouter(uint32 Port, bool bFailOnBindFailure = false);

	// Starts listening on every port that has a router and is not listening yet.
	void StartAllListeners();
	// Stops every listener; routers and their routes stay, and StartAllListeners listens again.
	void StopAllListeners();
	bool HasPendingListeners() const;

	void StartupModule() override;
	void ShutdownModule() override;
};
