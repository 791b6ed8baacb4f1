// fake_meshy: the loopback Meshy fake as a program. Prints "PORT <n>" when listening; runs until stdin
// closes or SIGTERM. --record FILE appends every request as NDJSON.
#include "FakeMeshy.h"
#include "RunUntilSignalled.h"

#include <string>

int main(int argc, char** argv)
{
	int port = 0;
	std::string record;
	if (!fake_services::ReadPortAndRecord(argc, argv, "fake_meshy", port, record))
	{
		return 2;
	}
	fake_meshy::FakeMeshy fake(record);
	fake_services::RunOptions options;
	options.until_stdin_closes = true;
	return fake_services::RunUntilSignalled("fake_meshy", port, [&](int at) { return fake.Start(at); }, [&]() { fake.Stop(); }, options);
}
