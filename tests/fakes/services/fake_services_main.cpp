// fake_services: the loopback fakes of the online services as one program. Mounts each route set at
// "/<name>" (all of them, or those --services names), prints "PORT <n>" and one "SERVICE <name> <url>" line
// per service when listening, and runs until SIGTERM or SIGINT. --record FILE appends every request as NDJSON;
// --fixtures DIR reads fixture files from DIR.
#include "FakeServiceHost.h"
#include "RouteSets.h"

#include <csignal>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace
{
	volatile std::sig_atomic_t g_stop = 0;
	void OnSignal(int) { g_stop = 1; }

	int Usage()
	{
		std::cerr << "usage: fake_services [--port N] [--record FILE] [--fixtures DIR] [--services a,b,...]\nservices:";
		for (const fake_services::RouteSet& set : fake_services::AllRouteSets())
		{
			std::cerr << " " << set.name;
		}
		std::cerr << "\n";
		return 2;
	}
}

int main(int argc, char** argv)
{
	int port = 0;
	std::string record;
	std::string fixtures;
	std::string services;
	for (int i = 1; i < argc; ++i)
	{
		const bool has_value = i + 1 < argc;
		if (std::strcmp(argv[i], "--port") == 0 && has_value)
		{
			port = std::atoi(argv[++i]);
		}
		else if (std::strcmp(argv[i], "--record") == 0 && has_value)
		{
			record = argv[++i];
		}
		else if (std::strcmp(argv[i], "--fixtures") == 0 && has_value)
		{
			fixtures = argv[++i];
		}
		else if (std::strcmp(argv[i], "--services") == 0 && has_value)
		{
			services = argv[++i];
		}
		else
		{
			return Usage();
		}
	}

	std::vector<const fake_services::RouteSet*> chosen;
	if (services.empty())
	{
		for (const fake_services::RouteSet& set : fake_services::AllRouteSets())
		{
			chosen.push_back(&set);
		}
	}
	else
	{
		std::stringstream list(services);
		std::string name;
		while (std::getline(list, name, ','))
		{
			const fake_services::RouteSet* set = fake_services::FindRouteSet(name);
			if (set == nullptr)
			{
				std::cerr << "fake_services: unknown service '" << name << "'\n";
				return Usage();
			}
			chosen.push_back(set);
		}
	}

	std::signal(SIGTERM, OnSignal);
	std::signal(SIGINT, OnSignal);
	fake_services::FakeServiceHost host(record);
	if (!fixtures.empty())
	{
		host.SetFixtureDir(fixtures);
	}
	for (const fake_services::RouteSet* set : chosen)
	{
		set->install(host, std::string("/") + set->name);
	}
	const int bound = host.Start(port);
	if (bound <= 0)
	{
		std::cerr << "fake_services: cannot listen on port " << port << "\n";
		return 1;
	}
	std::cout << "PORT " << bound << "\n";
	for (const fake_services::RouteSet* set : chosen)
	{
		std::cout << "SERVICE " << set->name << " " << host.ServiceUrl(std::string("/") + set->name) << "\n";
	}
	std::cout << std::flush;
	while (!g_stop)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	host.Stop();
	return 0;
}
