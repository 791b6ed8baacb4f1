// A downloaded glTF is outside input: the Alpha-map target finder takes any JSON without crashing, answers
// an index inside "images" or -1 with a reason, never both.
#include "AssetImport/Providers/GltfAlphaMerge.h"
#include "StandIn/StringInterop.h"
#include "TessaronJsonUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	const FString Text = StandIn::FromUtf8(std::string_view(reinterpret_cast<const char*>(Data), Size));
	const TSharedPtr<FJsonObject> Gltf = FTessaronJsonUtils::Parse(Text);
	FString Reason;
	const int32 Index = GltfAlphaMerge::FindAlphaTargetImage(Gltf, Reason);
	if (Index < 0)
	{
		if (Index != -1 || Reason.IsEmpty())
		{
			std::abort();
		}
		return 0;
	}
	const TArray<TSharedPtr<FJsonValue>>* Images = nullptr;
	if (!Reason.IsEmpty() || !Gltf.IsValid() || !Gltf->TryGetArrayField(TEXT("images"), Images) || Index >= Images->Num())
	{
		std::abort();
	}
	return 0;
}
