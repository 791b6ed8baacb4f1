#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"

class UEdGraph;
class UEdGraphNode;
class UEdGraphPin;

// Sizes of graph nodes and positions of their pins as the graph editor draws them at zoom 1, for layout
// actions; and the "measure" parameter that chooses whether they measure.
namespace Tessaron::GraphMeasure
{
	enum class EMode : uint8
	{
		Auto = 0,
		Force = 1,
		Off = 2,
	};

	struct FMeasuredNode
	{
		// The node widget's desired size in graph units at zoom 1.
		FVector2f Size = FVector2f(0.0f, 0.0f);
		// Each shown pin's anchor (left edge for inputs, right edge for outputs, middle in height) relative
		// to the node's top-left corner.
		TMap<const UEdGraphPin*, FVector2f> PinOffsets;
	};

	// Labels for where a caller's node sizes came from.
	extern TESSARONCORE_API const TCHAR* const MeasuredName;
	extern TESSARONCORE_API const TCHAR* const EstimatedName;

	// "measure": absent, "auto" → Auto; true or "true" → Force; false or "false" → Off (strings in any case).
	// Anything else is refused with OutError; OutMode is then Auto.
	TESSARONCORE_API bool ParseMode(const TSharedPtr<FJsonObject>& Params, EMode& OutMode, FString& OutError);

	// The editor's user interface exists (Slate is up and this is not a commandlet).
	TESSARONCORE_API bool HasEditorUI();

	// A graph editor shows the graph.
	TESSARONCORE_API bool IsGraphOpen(const UEdGraph* Graph);

	// Measures every node that has a widget in the graph's open editor and adds it to OutNodes (replacing
	// entries of the same node, keeping others). The editor's view is put back as it was. On failure OutError
	// says why and OutNodes is untouched.
	TESSARONCORE_API bool Measure(const UEdGraph* Graph, TMap<const UEdGraphNode*, FMeasuredNode>& OutNodes, FString& OutError);
}
