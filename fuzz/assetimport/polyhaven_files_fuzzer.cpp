// A Poly Haven /files reply is outside input: the tier pick, the format pick and the model-file resolution
// take any JSON without crashing, a picked tier is a key the node has, a chosen model has a URL, and every
// include entry it keeps has a path and a URL.
#include "AssetImport/Providers/PolyHavenAssetImportProvider.h"
#include "StandIn/StringInterop.h"
#include "TessaronJsonUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	const FString Text = StandIn::FromUtf8(std::string_view(reinterpret_cast<const char*>(Data), Size));
	const TSharedPtr<FJsonObject> Files = FTessaronJsonUtils::Parse(Text);
	if (!Files.IsValid())
	{
		return 0;
	}
	for (const TCHAR* Wanted : { TEXT("2k"), TEXT("8k"), TEXT(""), TEXT("3k"), TEXT("huge") })
	{
		for (const auto& Member : Files->Values)
		{
			const TSharedPtr<FJsonObject>* Node = nullptr;
			if (!Member.Value.IsValid() || !Member.Value->TryGetObject(Node) || !Node)
			{
				continue;
			}
			const FString Tier = PolyHavenImport::PickResolutionTier(*Node, Wanted);
			if (!Tier.IsEmpty() && !(*Node)->HasField(Tier))
			{
				std::abort();
			}
			FString Format;
			FString Url;
			if (PolyHavenImport::PickFormatUrl(*Node, Tier, { TEXT("png"), TEXT("jpg"), TEXT("exr") }, Format, Url) && Url.IsEmpty())
			{
				std::abort();
			}
		}
		FString Format;
		FString Error;
		PolyHavenImport::FPolyHavenModelFiles Model;
		if (PolyHavenImport::ResolveModelFiles(Files, Wanted, Format, Model, Error))
		{
			if (Model.Url.IsEmpty() || Model.Resolution.IsEmpty())
			{
				std::abort();
			}
			for (const TPair<FString, FString>& Include : Model.Include)
			{
				if (Include.Value.IsEmpty())
				{
					std::abort();
				}
			}
		}
		else if (Error.IsEmpty())
		{
			std::abort();
		}
	}
	return 0;
}
