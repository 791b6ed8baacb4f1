// The central-directory check of a 50,000-entry zip against `bsdtar -tf` on the same file (which only
// lists it). The check runs before every extraction, so it should cost no more than listing: ratio <= 1.
#include "StandIn/StringInterop.h"
#include "TessaronZipArchive.h"
#include "ZipFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
	constexpr int EntryCount = 50000;
	constexpr int Rounds = 5;

	template <typename F>
	double BestSeconds(F&& Run)
	{
		double Best = 1e9;
		for (int Round = 0; Round < Rounds; ++Round)
		{
			const auto Start = std::chrono::steady_clock::now();
			Run();
			Best = std::min(Best, std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
		}
		return Best;
	}
}

int main()
{
	if (std::system("command -v bsdtar >/dev/null 2>&1") != 0)
	{
		std::fprintf(stderr, "bsdtar is missing: install libarchive-tools\n");
		return 1;
	}
	std::vector<ZipFixture::FEntry> Entries;
	Entries.reserve(EntryCount);
	for (int Index = 0; Index < EntryCount; ++Index)
	{
		Entries.push_back({ "Pack/Folder" + std::to_string(Index % 100) + "/file_" + std::to_string(Index) + ".png", "x" });
	}
	const std::filesystem::path Zip = std::filesystem::temp_directory_path() / ("dravik-zip-bench-" + std::to_string(::getpid()) + ".zip");
	ZipFixture::Write(Zip.string(), ZipFixture::Make(Entries));
	const FString ZipPath = StandIn::FromUtf8(Zip.string());

	bool bAccepted = true;
	const double Check = BestSeconds([&]
	{
		FString Error;
		bAccepted &= TessaronZipDirectory::CheckArchiveFile(ZipPath, Error);
	});
	const std::string List = "bsdtar -tf '" + Zip.string() + "' >/dev/null";
	const double Listing = BestSeconds([&] { (void)std::system(List.c_str()); });
	std::filesystem::remove(Zip);
	if (!bAccepted)
	{
		std::fprintf(stderr, "the check refused the benchmark archive\n");
		return 1;
	}
	std::printf("zip entry check, %d entries: %.2f ms; bsdtar -tf: %.2f ms; ratio %.3f\n", EntryCount, Check * 1000.0, Listing * 1000.0,
		Check / Listing);
	return 0;
}
