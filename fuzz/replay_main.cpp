// Runs a fuzz target's entry point once over each file of the folders (or files) named on the command
// line, without libFuzzer: the sanitizer build's tests replay every target's seed corpus this way, so a
// target that no longer builds or no longer survives its own seeds fails the ordinary test run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* Argc, char*** Argv);

namespace
{
	std::vector<std::filesystem::path> InputsOf(const std::filesystem::path& Path)
	{
		std::vector<std::filesystem::path> Inputs;
		std::error_code Error;
		if (std::filesystem::is_directory(Path, Error))
		{
			for (const auto& Entry : std::filesystem::recursive_directory_iterator(Path, Error))
			{
				if (Entry.is_regular_file())
				{
					Inputs.push_back(Entry.path());
				}
			}
			std::sort(Inputs.begin(), Inputs.end());
		}
		else if (std::filesystem::is_regular_file(Path, Error))
		{
			Inputs.push_back(Path);
		}
		return Inputs;
	}
}

int main(int Argc, char** Argv)
{
	if (LLVMFuzzerInitialize)
	{
		LLVMFuzzerInitialize(&Argc, &Argv);
	}
	std::size_t Replayed = 0;
	for (int Index = 1; Index < Argc; ++Index)
	{
		const std::vector<std::filesystem::path> Inputs = InputsOf(Argv[Index]);
		if (Inputs.empty())
		{
			std::fprintf(stderr, "replay: no inputs in %s\n", Argv[Index]);
			return 2;
		}
		for (const std::filesystem::path& Input : Inputs)
		{
			std::ifstream In(Input, std::ios::binary);
			const std::vector<char> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
			// Named before it runs: a sanitizer report that ends the process follows this line.
			std::fprintf(stderr, "replay: %s (%zu bytes)\n", Input.c_str(), Bytes.size());
			LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size());
			++Replayed;
		}
	}
	std::fprintf(stderr, "replay: %zu inputs, no failure\n", Replayed);
	return 0;
}
