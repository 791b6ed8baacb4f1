#include "RunUntilSignalled.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <thread>

namespace fake_services
{
	namespace
	{
		volatile std::sig_atomic_t g_run_until_signalled_stop = 0;
		void OnStopSignal(int) { g_run_until_signalled_stop = 1; }
	}

	bool ReadPortAndRecord(int argc, char** argv, const std::string& program, int& port, std::string& record)
	{
		for (int i = 1; i < argc; ++i)
		{
			if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc)
			{
				port = std::atoi(argv[++i]);
			}
			else if (std::strcmp(argv[i], "--record") == 0 && i + 1 < argc)
			{
				record = argv[++i];
			}
			else
			{
				std::cerr << "usage: " << program << " [--port N] [--record FILE]\n";
				return false;
			}
		}
		return true;
	}

	int RunUntilSignalled(const std::string& program, int port, const std::function<int(int)>& start, const std::function<void()>& stop,
		const RunOptions& options)
	{
		std::signal(SIGTERM, OnStopSignal);
		std::signal(SIGINT, OnStopSignal);
		const int bound = start(port);
		if (bound <= 0)
		{
			std::cerr << program << ": cannot listen on port " << port << "\n";
			return 1;
		}
		std::cout << "PORT " << bound << "\n";
		if (options.announce)
		{
			options.announce();
		}
		std::cout << std::flush;
		if (options.until_stdin_closes)
		{
			std::thread([] {
				std::string line;
				while (std::getline(std::cin, line))
				{
				}
				g_run_until_signalled_stop = 1;
			}).detach();
		}
		while (!g_run_until_signalled_stop)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
		}
		stop();
		return 0;
	}
}
