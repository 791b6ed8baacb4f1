#pragma once

#include "CoreMinimal.h"

// Which of the project's config layers set a key, so a warning about a value that is ignored sends the user
// to the file (or switch) that really holds it.
namespace TessaronConfigLayers
{
	// The layers of Branch that set Key in Section, joined for a message: "the project's
	// Config/Default<Branch>.ini", "the command line (-ini:<Branch>:…)", and "the project's saved config
	// (Saved/Config)" for a value that neither of those carries. Empty when the merged config has no value.
	FString DescribeLayersSetting(const FString& Section, const TCHAR* Key, const FString& Branch);
}
