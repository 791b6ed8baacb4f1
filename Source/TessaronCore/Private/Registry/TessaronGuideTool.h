#pragma once

#include "CoreMinimal.h"
#include "TessaronActionTypes.h"

// dravik_guide: the hand-written agent guide (Docs/DRAVIK_GUIDE.md of the plug-in), whole or one
// level-2 section at a time, with a live overlay of the registry.
namespace TessaronGuideTool
{
	void RegisterGuideAction();

	FTessaronActionResult HandleGuide(const TSharedPtr<FJsonObject>& Params);

	// Reads the guide once per editor session; false with OutError when the plug-in or file is missing.
	bool LoadGuideMarkdown(FString& OutMarkdown, FString& OutError);

	// Cuts the document at its "## " headings: lower-cased heading -> body (text before the first
	// heading belongs to no section).
	void ParseGuideSections(const FString& Markdown, TMap<FString, FString>& OutSections);

	TSharedPtr<FJsonObject> BuildGuideLiveOverlay();

	const TArray<FString>& GetGuideSectionNames();
}
