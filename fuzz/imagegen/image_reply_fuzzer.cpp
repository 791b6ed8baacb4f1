// Image service replies are outside input: the OpenAI reply reader (Base64 images it decodes and stages), its
// error-detail reader, and the fal and Meshy first-image readers take any text without crashing, and every
// item they report as successful carries bytes.
#include "AssetGen/Providers/FalImageGenProvider.h"
#include "AssetGen/Providers/MeshyAssetGenProvider.h"
#include "AssetGen/Providers/OpenAiImageGenProvider.h"
#include "FalHttp.h"
#include "StandIn/StringInterop.h"
#include "TessaronJsonUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	const FString Text = StandIn::FromUtf8(std::string_view(reinterpret_cast<const char*>(Data), Size));
	FOpenAiImageGenProvider::ErrorDetail(Text);
	const TSharedPtr<FJsonObject> Json = FTessaronJsonUtils::Parse(Text);
	TArray<FImageGenBatchItem> Items;
	// A folder that does not exist: staging fails, which the reader must take in its stride.
	FOpenAiImageGenProvider::ReadImagesReply(Json, TEXT("/nonexistent/dravik-fuzz"), TEXT("img"), 0, TEXT("gpt-image-2"), 3, TEXT("OpenAI Images"), Items);
	for (const FImageGenBatchItem& Item : Items)
	{
		if (Item.bSuccess && (Item.Bytes.Num() == 0 || Item.Extension.IsEmpty()))
		{
			std::abort();
		}
	}
	FalHttp::ParseImages(Json);
	FMeshyAssetGenProvider::FirstImageUrl(Json);
	return 0;
}
