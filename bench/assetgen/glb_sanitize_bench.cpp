// SanitizeGlb on a 200 MB GLB holding 50 WebP images (each converted by a quick fake powershell.exe) against
// reading the file and writing its bytes back, which any clean-up has to do: the target is a ratio <= 3.
#include "ModelFiles.h"
#include "Misc/FileHelper.h"
#include "StandIn/StringInterop.h"
#include "StandIn/Project.h"
#include "TessaronGlbSanitizer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace
{
	constexpr int ImageCount = 50;
	constexpr size_t ImageBytes = 4u << 20;
	constexpr int Rounds = 3;

	double Seconds(const std::chrono::steady_clock::time_point Start)
	{
		return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
	}
}

int main()
{
	const std::string Path = std::string(GLB_BENCH_FAKE_WINDOWS) + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
	setenv("PATH", Path.c_str(), 1);

	const std::filesystem::path Root = std::filesystem::temp_directory_path() / ("dravik-glb-bench-" + std::to_string(::getpid()));
	std::filesystem::create_directories(Root);
	std::ofstream(Root / "Bench.uproject") << "{}";
	StandIn::SetProjectFile(StandIn::FromUtf8((Root / "Bench.uproject").string()));

	fake_meshy::GlbSpec Spec;
	Spec.webp_used = true;
	for (int Index = 0; Index < ImageCount; ++Index)
	{
		Spec.images.push_back({"image/webp", fake_meshy::FakeWebp(ImageBytes, static_cast<char>('a' + Index % 26)), "T_" + std::to_string(Index)});
	}
	const std::filesystem::path Original = Root / "original.glb";
	{
		const std::string Glb = fake_meshy::MakeGlb(Spec);
		std::ofstream(Original, std::ios::binary).write(Glb.data(), static_cast<std::streamsize>(Glb.size()));
	}
	const std::filesystem::path Work = Root / "model.glb";
	const FString WorkPath = StandIn::FromUtf8(Work.string());

	double Copy = 1e9;
	double Sanitize = 1e9;
	FString Note;
	bool bOk = true;
	for (int Round = 0; Round < Rounds; ++Round)
	{
		std::filesystem::copy_file(Original, Work, std::filesystem::copy_options::overwrite_existing);
		auto Start = std::chrono::steady_clock::now();
		TArray<uint8> Bytes;
		bOk &= FFileHelper::LoadFileToArray(Bytes, *WorkPath) && FFileHelper::SaveArrayToFile(Bytes, *WorkPath);
		Copy = std::min(Copy, Seconds(Start));

		Start = std::chrono::steady_clock::now();
		bOk &= TessaronAssetGen::SanitizeGlb(WorkPath, Note);
		Sanitize = std::min(Sanitize, Seconds(Start));
	}
	const auto Size = std::filesystem::file_size(Original);
	std::filesystem::remove_all(Root);
	if (!bOk || !Note.Contains(TEXT("Converted 50")))
	{
		std::fprintf(stderr, "the clean-up failed: %s\n", StandIn::ToUtf8(Note).c_str());
		return 1;
	}
	std::printf("SanitizeGlb, %.0f MB, %d WebP images: %.1f ms; read and write the bytes: %.1f ms; ratio %.2f (target <= 3)\n",
		double(Size) / (1 << 20), ImageCount, Sanitize * 1000.0, Copy * 1000.0, Sanitize / Copy);
	return 0;
}
