// What the stand-in editor offers when the project holds a stand-in play level
// (Content/StandIn/PlayLevel.json): the `editor` actions that start and stop play in editor, as the
// editor's own module would, and `standin.pie_state`, which shows what the play session's game has seen
// (input events, button clicks, typed text, jumps, the possessed pawn), so an MCP client can check the
// `pie` actions from outside.
#pragma once

namespace StandInEditor
{
	// True when the project has a play level and the actions were registered.
	bool RegisterPieSession();
	void UnregisterPieSession();
}
