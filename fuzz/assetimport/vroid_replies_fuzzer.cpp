// VRoid Hub replies are outside input: the model and download-licence readers take any JSON without crashing,
// accept exactly the replies that carry an id, make a viewer URL only then, and name one of the known formats.
#include "AssetImport/Providers/VRoidHubApi.h"
#include "StandIn/StringInterop.h"
#include "TessaronJsonUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	using namespace TessaronAssetImport;
	const FString Text = StandIn::FromUtf8(std::string_view(reinterpret_cast<const char*>(Data), Size));
	const TSharedPtr<FJsonObject> Json = FTessaronJsonUtils::Parse(Text);
	if (!Json.IsValid())
	{
		return 0;
	}
	FVRoidHubCharacterModel Model;
	const bool bModel = VRoidHubApi::ParseCharacterModel(*Json, Model);
	if (bModel == Model.Id.IsEmpty() || Model.ViewerUrl.IsEmpty() != Model.Id.IsEmpty())
	{
		std::abort();
	}
	if (!Model.VrmFormat.IsEmpty() && Model.VrmFormat != TEXT("vrm0") && Model.VrmFormat != TEXT("vrm10"))
	{
		std::abort();
	}
	FVRoidHubDownloadLicense License;
	if (VRoidHubApi::ParseDownloadLicense(*Json, License) == License.Id.IsEmpty())
	{
		std::abort();
	}
	return 0;
}
