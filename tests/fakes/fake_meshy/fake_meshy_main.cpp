// fake_meshy: the loopback Meshy fake as a program. Prints "PORT <n>" when listening; runs until stdin
// closes or SIGTERM. --record FILE appends every request as NDJSON.
#include "FakeMeshy.h"

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace
{
	volatile std::sig_atomic_t g_stop = 0;
	void OnSignal(int) { g_stop = 1; }
}

int main(int argc, char** argv)
{
	int port = 0;
	std::string record;
	for (int i = 1; i < argc; ++i)
	{
		if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc)
		{
			port = std::stoi(argv[++i]);
		}
		else if (std::strcmp(argv[i], "--record") == 0 && i + 1 < argc)
		{
			record = argv[++i];
		}
	}
	std::signal(SIGTERM, OnSignal);
	std::signal(SIGINT, OnSignal);
	fake_meshy::FakeMeshy fake(record);
	const int bound = fake.Start(port);
	if (bound <= 0)
	{
		std::cerr << "fake_meshy: cannot listen\n";
		return 1;
	}
	std::cout << "PORT " << bound << std::endl;
	std::thread stdin_watch([] {
		std::string line;
		while (std::getline(std::cin, line))
		{
		}
		g_stop = 1;
	});
	stdin_watch.detach();
	while (!g_stop)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	fake.Stop();
	return 0;
}
