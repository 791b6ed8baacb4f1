#pragma once

#include "CoreMinimal.h"

namespace Tessaron
{
	// Levenshtein distance (insertions, deletions and substitutions cost 1) with A-Z equal to a-z; an empty
	// text is as far from another as that one is long.
	int32 CaseInsensitiveEditDistance(const FString& A, const FString& B);
}
