// Stand-in only: opening graphs in editor tabs. A graph stays open while the returned editor is held.
#pragma once

#include "CoreMinimal.h"
#include "GraphEditor.h"

namespace StandIn
{
	// Opens the graph in a new editor, with its view at (0, 0) and zoom 1. bWithPanel false gives an editor
	// without a graph panel.
	TSharedRef<SGraphEditor> OpenGraphEditor(UEdGraph* Graph, bool bWithPanel = true);
}
