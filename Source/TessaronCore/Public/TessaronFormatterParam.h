#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronActionTypes.h"

class UEdGraph;

// The "formatter" parameter of graph layout actions: "auto" prefers the external graph formatter and falls
// back to the built-in layout, "blueprint_assist" demands the external one, "dravik" is the built-in layout.
namespace Tessaron::FormatterParam
{
	extern TESSARONCORE_API const TCHAR* const AutoName;
	extern TESSARONCORE_API const TCHAR* const BAName;
	extern TESSARONCORE_API const TCHAR* const DravikName;

	enum class EPref : uint8
	{
		Auto = 0,
		BlueprintAssist = 1,
		Dravik = 2,
	};

	enum class EAttempt : uint8
	{
		// The external formatter laid the graph out.
		Formatted = 0,
		// The caller lays the graph out itself.
		NotAttempted = 1,
		// The formatter the agent demanded could not; OutError says why.
		Failed = 2,
	};

	// Reads "formatter" (absent or blank: Auto). UnsupportedReason, when not null, refuses "dravik" for an
	// action that cannot use the built-in layout. On failure Result holds a -32602 parameter error and
	// OutPref keeps its value.
	TESSARONCORE_API bool Parse(const TSharedPtr<FJsonObject>& Params, const TCHAR* UnsupportedReason, EPref& OutPref, FTessaronActionResult& Result);
	TESSARONCORE_API bool Parse(const TSharedPtr<FJsonObject>& Params, EPref& OutPref, FTessaronActionResult& Result);

	// The parameter's schema description.
	TESSARONCORE_API FString Description(const TCHAR* UnsupportedReason = nullptr);

	// Tries the external formatter as Pref allows.
	TESSARONCORE_API EAttempt TryExternal(EPref Pref, UEdGraph* Graph, int32& OutValue, FString& OutError);

	// Whether TryExternal would call the external formatter's Format for this graph.
	TESSARONCORE_API bool WillTryExternal(EPref Pref, UEdGraph* Graph);

	// Sets "formatter_used" on Result (nothing when it is null).
	TESSARONCORE_API void SetUsed(const TSharedPtr<FJsonObject>& Result, bool bExternal);

	// "blueprint_assist" or "dravik".
	TESSARONCORE_API const TCHAR* UsedName(bool bExternal);
}
