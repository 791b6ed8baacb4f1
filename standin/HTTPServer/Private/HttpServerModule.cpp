#include "HttpServerModule.h"

#include "HttpListener.h"
#include "Modules/ModuleManager.h"
#include "StandIn/HttpServerTesting.h"

#include <map>
#include <memory>
#include <mutex>

namespace
{
	const TCHAR* const ModuleName = TEXT("HTTPServer");

	struct FListeners
	{
		std::mutex Mutex;
		std::map<uint32, std::shared_ptr<StandIn::HttpServer::FListener>> ByPort;
	};

	// The listeners outlive the module object, so routers handed out earlier stay valid after unload.
	FListeners& Listeners()
	{
		static FListeners* const Instance = new FListeners();
		return *Instance;
	}

	TSharedPtr<FStandInHttpRouter> RouterOfPort(uint32 Port)
	{
		FListeners& State = Listeners();
		std::lock_guard<std::mutex> Guard(State.Mutex);
		auto Found = State.ByPort.find(Port);
		return Found != State.ByPort.end() ? Found->second->GetRouter() : nullptr;
	}
}

FHttpServerModule& FHttpServerModule::Get()
{
	return FModuleManager::LoadModuleChecked<FHttpServerModule>(ModuleName);
}

bool FHttpServerModule::IsAvailable()
{
	return FModuleManager::Get().IsModuleLoaded(ModuleName);
}

TSharedPtr<IHttpRouter> FHttpServerModule::GetHttpRouter(uint32 Port, bool bFailOnBindFailure)
{
	FListeners& State = Listeners();
	std::lock_guard<std::mutex> Guard(State.Mutex);
	auto Found = State.ByPort.find(Port);
	if (Found != State.ByPort.end())
	{
		return Found->second->GetRouter();
	}
	auto Listener = std::make_shared<StandIn::HttpServer::FListener>(Port, MakeShared<FStandInHttpRouter>());
	if (bFailOnBindFailure && !Listener->Bind())
	{
		return nullptr;
	}
	State.ByPort.emplace(Port, Listener);
	return Listener->GetRouter();
}

void FHttpServerModule::StartAllListeners()
{
	FListeners& State = Listeners();
	std::lock_guard<std::mutex> Guard(State.Mutex);
	for (auto& [Port, Listener] : State.ByPort)
	{
		Listener->Start();
	}
}

void FHttpServerModule::StopAllListeners()
{
	std::vector<std::shared_ptr<StandIn::HttpServer::FListener>> Stopping;
	{
		FListeners& State = Listeners();
		std::lock_guard<std::mutex> Guard(State.Mutex);
		for (auto& [Port, Listener] : State.ByPort)
		{
			Stopping.push_back(Listener);
		}
	}
	for (const auto& Listener : Stopping)
	{
		Listener->Stop();
	}
}

bool FHttpServerModule::HasPendingListeners() const
{
	FListeners& State = Listeners();
	std::lock_guard<std::mutex> Guard(State.Mutex);
	for (const auto& [Port, Listener] : State.ByPort)
	{
		if (!Listener->IsAccepting())
		{
			return true;
		}
	}
	return false;
}

void FHttpServerModule::StartupModule()
{
}

void FHttpServerModule::ShutdownModule()
{
	StopAllListeners();
	FListeners& State = Listeners();
	std::lock_guard<std::mutex> Guard(State.Mutex);
	State.ByPort.clear();
}

IMPLEMENT_MODULE(FHttpServerModule, HTTPServer)

namespace StandIn
{
	TUniquePtr<FHttpServerResponse> RouteHttpRequest(uint32 Port, const FHttpServerRequest& Request)
	{
		const TSharedPtr<FStandInHttpRouter> Router = RouterOfPort(Port);
		auto Result = std::make_shared<TUniquePtr<FHttpServerResponse>>();
		HttpServer::RouteOnGameThread(Router, Request, [Result](TUniquePtr<FHttpServerResponse>&& Response) { *Result = MoveTemp(Response); });
		return MoveTemp(*Result);
	}

	void RouteHttpRequest(uint32 Port, const FHttpServerRequest& Request, TFunction<void(TUniquePtr<FHttpServerResponse>&&)> OnComplete)
	{
		HttpServer::RouteOnGameThread(RouterOfPort(Port), Request, MoveTemp(OnComplete));
	}
}
