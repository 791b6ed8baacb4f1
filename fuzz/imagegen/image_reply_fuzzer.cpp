// Image service replies are outside input: the OpenAI reply splitter (Base64 images decoded from the reply file
// into files of their own) and reader (which stages them), its error-detail reader, and the fal and Meshy
// first-image readers take any text without crashing; every item reported as successful names a staged file.
#include "AssetGen/Providers/FalImageGenProvider.h"
#include "AssetGen/Providers/MeshyAssetGenProvider.h"
#include "AssetGen/Providers/OpenAiImageGenProvider.h"
#include "AssetGen/Providers/OpenAiReplySplitter.h"
#include "FalHttp.h"
#include "HAL/FileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "StandIn/StringInterop.h"
#include "TessaronJsonUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	const FString Text = StandIn::FromUtf8(std::string_view(reinterpret_cast<const char*>(Data), Size));
	FOpenAiImageGenProvider::ErrorDetail(Text);

	static const FString Folder = FString::Printf(TEXT("/tmp/dravik-fuzz-openai-%d"), static_cast<int32>(::getpid()));
	const FString ReplyPath = Folder / TEXT("reply.json");
	const FString Staging = Folder / TEXT("staging");
	IFileManager::Get().MakeDirectory(*Folder, true);
	TArray<uint8> Bytes;
	Bytes.Append(Data, static_cast<int32>(Size));
	if (FFileHelper::SaveArrayToFile(Bytes, *ReplyPath))
	{
		FOpenAiSplitReply Split;
		FString Error;
		if (OpenAiReplySplitter::Split(ReplyPath, Staging, Split, Error))
		{
			TArray<FImageGenBatchItem> Items;
			FOpenAiImageGenProvider::ReadImagesReply(FTessaronJsonUtils::Parse(Split.Json), Split.Files, Staging, TEXT("img"), 0, 10, TEXT("gpt-image-2"), 3,
				TEXT("OpenAI Images"), Items);
			for (const FImageGenBatchItem& Item : Items)
			{
				if (Item.bSuccess && (Item.LocalPath.IsEmpty() || Item.Extension.IsEmpty() || IFileManager::Get().FileSize(*Item.LocalPath) <= 0))
				{
					std::abort();
				}
			}
		}
	}
	IFileManager::Get().DeleteDirectory(*Folder, false, true);

	const TSharedPtr<FJsonObject> Json = FTessaronJsonUtils::Parse(Text);
	FalHttp::ParseImages(Json);
	FMeshyAssetGenProvider::FirstImageUrl(Json);
	return 0;
}
