// The digest of a generated 400 MB archive through the module's 1 MiB reader against `sha256sum` on the same
// file, warm cache (one untimed pass of each first). The check runs once per install, between download and
// unpacking; target: ratio <= 1.2.
#include "BestTime.h"
#include "BlenderArchiveUnpacker.h"
#include "StandIn/StringInterop.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

int main()
{
	if (std::system("command -v sha256sum >/dev/null 2>&1") != 0)
	{
		std::fprintf(stderr, "sha256sum is missing (coreutils)\n");
		return 1;
	}
	constexpr size_t Bytes = 400ull * 1000 * 1000;
	const std::filesystem::path File = std::filesystem::temp_directory_path() / ("dravik-digest-bench-" + std::to_string(::getpid()) + ".zip");
	{
		std::vector<char> Block(1 << 20);
		uint32_t State = 12345;
		std::ofstream Out(File, std::ios::binary);
		for (size_t Written = 0; Written < Bytes; Written += Block.size())
		{
			for (char& Byte : Block)
			{
				State = State * 1664525u + 1013904223u;
				Byte = static_cast<char>(State >> 24);
			}
			Out.write(Block.data(), static_cast<std::streamsize>(std::min(Block.size(), Bytes - Written)));
		}
	}
	const FString Path = StandIn::FromUtf8(File.string());
	FString Digest;
	FString Error;
	const std::string Command = "sha256sum '" + File.string() + "' >/dev/null";
	// Warm the page cache with both readers.
	FBlenderArchiveUnpacker::ComputeFileSha256(Path, Digest, Error);
	(void)std::system(Command.c_str());

	bool bOk = true;
	const double Ours = BestMs(3, [&] { bOk &= FBlenderArchiveUnpacker::ComputeFileSha256(Path, Digest, Error); });
	const double Theirs = BestMs(3, [&] { (void)std::system(Command.c_str()); });
	std::filesystem::remove(File);
	if (!bOk)
	{
		std::fprintf(stderr, "digest failed: %s\n", StandIn::ToUtf8(Error).c_str());
		return 1;
	}
	std::printf("sha256 of 400 MB: 1 MiB reader %.1f ms, sha256sum %.1f ms, ratio %.2f (target <= 1.2)\n", Ours, Theirs, Ours / Theirs);
	return 0;
}
