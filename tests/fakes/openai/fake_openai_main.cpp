// fake_openai: the loopback OpenAI Images fake as a program. Prints "PORT <n>" when listening; runs until SIGTERM
// or SIGINT. --record FILE appends every request as NDJSON.
#include "FakeOpenAi.h"
#include "RunUntilSignalled.h"

#include <string>

int main(int argc, char** argv)
{
	int port = 0;
	std::string record;
	if (!fake_services::ReadPortAndRecord(argc, argv, "fake_openai", port, record))
	{
		return 2;
	}
	fake_openai::FakeOpenAi fake(record);
	return fake_services::RunUntilSignalled("fake_openai", port, [&](int at) { return fake.Start(at); }, [&]() { fake.Stop(); });
}
