// fake_openai: the loopback OpenAI Images fake as a program. Prints "PORT <n>" when listening; runs until stdin closes
// or SIGTERM. --record FILE appends every request as NDJSON.
#include "FakeOpenAi.h"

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
		else
		{
			std::cerr << "usage: fake_openai [--port N] [--record FILE]\n";
			return 2;
		}
	}
	std::signal(SIGTERM, OnSignal);
	std::signal(SIGINT, OnSignal);
	fake_openai::FakeOpenAi fake(record);
	const int bound = fake.Start(port);
	if (bound <= 0)
	{
		std::cerr << "fake_openai: cannot listen on port " << port << "\n";
		return 1;
	}
	std::cout << "PORT " << bound << std::endl;
	while (!g_stop)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	fake.Stop();
	return 0;
}
