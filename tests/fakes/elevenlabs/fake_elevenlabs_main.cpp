// fake_elevenlabs: the loopback ElevenLabs fake as a program. Prints "PORT <n>" when listening; runs
// until SIGTERM or SIGINT. --tier sets the subscription tier, --refuse-lossless refuses every lossless format,
// --record FILE appends every request as NDJSON.
#include "FakeElevenLabs.h"
#include "RunUntilSignalled.h"

#include <cstring>
#include <iostream>
#include <string>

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
	fake_elevenlabs::FakeElevenLabs fake(options);
	return fake_services::RunUntilSignalled("fake_elevenlabs", port, [&](int at) { return fake.Start(at); }, [&]() { fake.Stop(); });
}
