// Stand-in for the engine's GenericPlatform/GenericWindow.h: the operating system's window behind a Slate
// window. The stand-in has no OS windows; one exists only as the handle a test or a play session made.
#pragma once

#include "CoreTypes.h"

class FGenericWindow
{
public:
	FGenericWindow() = default;
	virtual ~FGenericWindow() = default;

	virtual void* GetOSWindowHandle() const { return nullptr; }
};
