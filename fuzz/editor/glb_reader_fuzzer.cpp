// Downloaded binary glTF is outside input: the container reader takes any bytes, and the clean-up any file,
// without crashing or reading past the end; what the reader accepts it writes back whole.
#include "AssetGen/TessaronGlbSanitizer.h"
#include "FuzzCheck.h"
#include "Misc/FileHelper.h"
#include "StandIn/StringInterop.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	TArray<uint8> Bytes;
	Bytes.Append(Data, static_cast<int32>(Size));
	TessaronAssetGen::FGlbChunks Chunks;
	if (TessaronAssetGen::ReadGlbChunks(Bytes, Chunks))
	{
		FUZZ_CHECK(Chunks.bIsGlb && Chunks.Json.IsValid(), "an accepted GLB has a JSON chunk");
		TessaronAssetGen::FGlbChunks Again;
		FUZZ_CHECK(TessaronAssetGen::ReadGlbChunks(TessaronAssetGen::WriteGlbChunks(Chunks.Json, Chunks.Bin), Again), "a written GLB reads back");
		FUZZ_CHECK(Again.Bin.Num() >= Chunks.Bin.Num(), "the binary chunk survives a round trip");
	}

	// No powershell.exe exists here, so WebP images fail to convert and the textures go.
	const FString Path = StandIn::FromUtf8(FuzzSupport::ScratchFolder() + "/model.glb");
	if (FFileHelper::SaveArrayToFile(Bytes, *Path))
	{
		FString Note;
		TessaronAssetGen::SanitizeGlb(Path, Note);
	}
	return 0;
}
