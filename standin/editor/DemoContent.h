// What the stand-in editor offers beyond the core module when run with --demo-content: an action that
// runs as an asynchronous job, a prompt and a resource. The core module registers none of these kinds
// itself (its actions finish at once, and prompts and resources come from feature modules), so the demo
// and the MCP client test would otherwise have nothing to poll, list or read.
#pragma once

namespace StandInEditor
{
	void RegisterDemoContent();
	void UnregisterDemoContent();
}
