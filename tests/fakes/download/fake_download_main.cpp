// fake_download: the loopback download server as a program. --serve URLPATH=FILE serves a file's bytes whole
// (repeatable), --log FILE appends every request as NDJSON. Prints "PORT <n>" when listening; runs until SIGTERM
// or SIGINT.
#include "FakeDownload.h"
#include "RunUntilSignalled.h"

#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
	int port = 0;
	std::string log;
	std::vector<std::pair<std::string, std::string>> served;
	for (int i = 1; i < argc; ++i)
	{
		if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc)
		{
			port = std::stoi(argv[++i]);
		}
		else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc)
		{
			log = argv[++i];
		}
		else if (std::strcmp(argv[i], "--serve") == 0 && i + 1 < argc)
		{
			const std::string serve_arg = argv[++i];
			const size_t eq = serve_arg.find('=');
			if (eq == std::string::npos || eq == 0 || serve_arg[0] != '/')
			{
				std::cerr << "fake_download: --serve wants /URLPATH=FILE\n";
				return 2;
			}
			served.emplace_back(serve_arg.substr(0, eq), serve_arg.substr(eq + 1));
		}
		else
		{
			std::cerr << "usage: fake_download [--port N] [--log FILE] [--serve /URLPATH=FILE]...\n";
			return 2;
		}
	}
	fake_download::FakeDownload fake(log);
	for (const auto& [path, file] : served)
	{
		std::ifstream in(file, std::ios::binary);
		if (!in)
		{
			std::cerr << "fake_download: cannot read " << file << "\n";
			return 1;
		}
		std::stringstream bytes;
		bytes << in.rdbuf();
		fake.Serve(path, fake_download::File{bytes.str()});
	}
	return fake_services::RunUntilSignalled("fake_download", port, [&](int at) { return fake.Start(at); }, [&]() { fake.Stop(); });
}
