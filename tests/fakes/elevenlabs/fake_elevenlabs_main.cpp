// fake_elevenlabs: the loopback ElevenLabs fake as a program. Prints "PORT <n>" when listening; runs
// until SIGTERM. --tier sets the subscription tier, --refuse-lossless refuses every lossless format,
// --record FILE appends every request as NDJSON.
#include "FakeElevenLabs.h"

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
	fake_elevenlabs::Options options;
	for (int i = 1; i < argc; ++i)
	{
		if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc)
		{
			port = std::stoi(argv[++i]);
		}
		else if (std::strcmp(argv[i], "--tier") == 0 && i + 1 < argc)
		{
			options.tier = argv[++i];
		}
		else if (std::strcmp(argv[i], "--refuse-lossless") == 0)
		{
			options.refuse_lossless = true;
		}
		else if (std::strcmp(argv[i], "--record") == 0 && i + 1 < argc)
		{
			options.record_path = argv[++i];
		}
		else
		{
			std::cerr << "usage: fake_elevenlabs [--port N] [--tier T] [--refuse-lossless] [--record FILE]\n";
			return 2;
		}
	}
	std::signal(SIGTERM, OnSignal);
	std::signal(SIGINT, OnSignal);
	fake_elevenlabs::FakeElevenLabs fake(options);
	const int bound = fake.Start(port);
	if (bound <= 0)
	{
		std::cerr << "fake_elevenlabs: cannot listen on port " << port << "\n";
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
