// What every fake program does once its arguments are read: start its server, say where it listens and wait to
// be told to stop.
#pragma once

#include <functional>
#include <string>

namespace fake_services
{
	struct RunOptions
	{
		// Also stop when stdin closes (the parent that holds the pipe has gone).
		bool until_stdin_closes = false;
		// Prints more lines after "PORT <n>" (before the flush).
		std::function<void()> announce;
	};

	// Reads the arguments most fake programs take, [--port N] [--record FILE]; on anything else prints the usage
	// line and returns false.
	bool ReadPortAndRecord(int argc, char** argv, const std::string& program, int& port, std::string& record);

	// Starts the server with `start(port)` (the bound port, or -1), prints "PORT <n>", runs until SIGTERM or
	// SIGINT, then calls `stop`. Returns the program's exit code.
	int RunUntilSignalled(const std::string& program, int port, const std::function<int(int)>& start, const std::function<void()>& stop,
		const RunOptions& options = RunOptions());
}
