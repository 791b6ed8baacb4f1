// Stand-in for the engine's Input/Reply.h: FReply, whether a widget handled an input event.
#pragma once

#include "CoreTypes.h"

class FReply
{
public:
	static FReply Handled() { return FReply(true); }
	static FReply Unhandled() { return FReply(false); }

	bool IsEventHandled() const { return bHandled; }

private:
	explicit FReply(bool bInHandled)
		: bHandled(bInHandled)
	{
	}

	bool bHandled;
};
