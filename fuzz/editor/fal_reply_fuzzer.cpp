// fal replies and downloaded files are outside input: the error, file-URL and image readers take any
// JSON text, and the image and audio sniffers any bytes, without crashing. The URLs a reply names decide
// where the key goes: an origin read from any text is its own origin and the text lies on it.
#include "AssetGen/TessaronAssetGenFiles.h"
#include "FalHttp.h"
#include "FuzzCheck.h"
#include "Net/TessaronUrlOrigin.h"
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

	int32 RestStart = INDEX_NONE;
	const FString Origin = TessaronUrlOrigin::OriginOf(Text, RestStart);
	if (!Origin.IsEmpty())
	{
		FUZZ_CHECK(RestStart >= 0 && RestStart <= Text.Len(), "the rest of a URL starts inside it");
		FUZZ_CHECK(TessaronUrlOrigin::OriginOf(Origin) == Origin, "an origin reads as itself");
		FUZZ_CHECK(TessaronUrlOrigin::IsOnOrigin(Text, Origin), "a URL lies on its own origin");
	}
	else
	{
		FUZZ_CHECK(RestStart == INDEX_NONE && !TessaronUrlOrigin::IsOnOrigin(Text, Text), "a URL without origin is on none");
	}
	return 0;
}
