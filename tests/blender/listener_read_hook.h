// Runs a test's work inside the next look of the calling thread at the machine's listener tables
// (/proc/net/tcp), so that a test can make something happen at exactly that point of a call: the look that
// decides whether a Blender still listens. Other threads' looks, and every other open, pass straight through.
#pragma once

#include <functional>

namespace ListenerReadHook
{
	// Work runs once, on this thread, as it next opens a listener table; a later Arm replaces it.
	void Arm(std::function<void()> Work);
	// Whether armed work is still waiting for its look; Disarm drops it.
	bool IsArmed();
	void Disarm();
}
