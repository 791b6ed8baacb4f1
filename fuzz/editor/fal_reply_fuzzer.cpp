// fal replies and downloaded files are outside input: the error, file-URL and image readers take any
// JSON text, and the image and audio sniffers any bytes, without crashing.
#include "AssetGen/TessaronAssetGenFiles.h"
#include "FalHttp.h"
#include "StandIn/StringInterop.h"
#include "TessaronJsonUtils.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	TArray<uint8> Bytes;
	Bytes.Append(Data, static_cast<int32>(Size));
	TessaronAssetGen::DetectImageExtension(Bytes);
	TessaronAssetGen::SniffAudioFormat(Bytes);

	const FString Text = StandIn::FromUtf8(std::string_view(reinterpret_cast<const char*>(Data), Size));
	const TSharedPtr<FJsonObject> Json = FTessaronJsonUtils::Parse(Text);
	FalHttp::ExtractError(Json);
	FalHttp::FindFileUrl(Json, {TEXT("image"), TEXT("video"), TEXT("model_urls.glb"), TEXT("model_mesh")});
	FalHttp::ParseImages(Json);
	FalHttp::MimeTypeForFile(Text);
	FalHttp::ImageExtensionForContentType(Text);
	return 0;
}
