#include "Misc/CoreDelegates.h"

FSimpleMulticastDelegate& FCoreDelegates::GetOnPostEngineInit()
{
	static FSimpleMulticastDelegate Event;
	return Event;
}

FSimpleMulticastDelegate FCoreDelegates::OnPreExit;
