// fake_fal: the loopback fal fake as a program. Prints "PORT <n>" when listening; runs until SIGTERM or SIGINT.
// --record FILE appends every request as NDJSON.
#include "FakeFal.h"
#include "RunUntilSignalled.h"

#include <string>

int main(int argc, char** argv)
{
	int port = 0;
	std::string record;
	if (!fake_services::ReadPortAndRecord(argc, argv, "fake_fal", port, record))
	{
		return 2;
	}
	fake_fal::FakeFal fake(record);
	return fake_services::RunUntilSignalled("fake_fal", port, [&](int at) { return fake.Start(at); }, [&]() { fake.Stop(); });
}
