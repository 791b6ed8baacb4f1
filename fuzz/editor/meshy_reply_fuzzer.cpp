// Meshy replies are outside input: the task, model-URL, animation and library readers take any JSON text
// without crashing, and no task id they accept can change a poll URL.
#include "AssetGen/Providers/MeshyAssetGenProvider.h"
#include "FuzzCheck.h"
#include "StandIn/StringInterop.h"
#include "TessaronJsonUtils.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	const FString Text = StandIn::FromUtf8(std::string_view(reinterpret_cast<const char*>(Data), Size));
	const TSharedPtr<FJsonObject> Json = FTessaronJsonUtils::Parse(Text);

	const FString TaskId = FMeshyAssetGenProvider::TaskIdOf(Json);
	if (FMeshyAssetGenProvider::IsSafeTaskId(TaskId))
	{
		for (const TCHAR Character : TaskId)
		{
			const bool bAscii = (Character >= TEXT('a') && Character <= TEXT('z')) || (Character >= TEXT('A') && Character <= TEXT('Z')) || (Character >= TEXT('0') && Character <= TEXT('9'));
			FUZZ_CHECK(bAscii || Character == TEXT('-') || Character == TEXT('_'), "a safe task id holds only letters, digits, - and _");
		}
	}
	FMeshyAssetGenProvider::IsSafeTaskId(Text);
	const FMeshyTaskStatus Status = FMeshyAssetGenProvider::ParseTaskStatus(Json);
	FUZZ_CHECK(!Status.bSucceeded || Status.bTerminal, "a succeeded task is terminal");
	FMeshyAssetGenProvider::ExtractModelUrl(Json, TEXT("glb"));
	FMeshyAssetGenProvider::ExtractModelUrl(Json, TEXT("fbx"));
	FMeshyAssetGenProvider::BasicAnimationUrls(Json);
	FMeshyAssetGenProvider::RetryDelaySeconds(static_cast<int32>(Size % 12), Text);

	TArray<TSharedPtr<FJsonValue>> Entries;
	if (FMeshyAssetGenProvider::ReadAnimationLibrary(Text, Entries))
	{
		FMeshyAssetGenProvider::FilterAnimationLibrary(TEXT("walk"), TEXT("Locomotion"), Entries);
		FMeshyAssetGenProvider::FilterAnimationLibrary(FString(), FString(), Entries);
	}
	return 0;
}
