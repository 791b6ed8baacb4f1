// Stand-in for the engine's Misc/MessageDialog.h: modal message boxes, here answered by a script that tests set up.
#pragma once

#include "CoreTypes.h"
#include "GenericPlatform/GenericPlatformMisc.h"
#include "Internationalization/Text.h"

class FMessageDialog
{
public:
	// Shows the message and returns the button the user picked (the next scripted answer, else the
	// box's "no" choice: Ok for Ok, No for the yes/no kinds, Cancel where there is a Cancel button).
	static EAppReturnType::Type Open(EAppMsgType::Type MessageType, const FText& Message, const FText& Title);
	static EAppReturnType::Type Open(EAppMsgType::Type MessageType, const FText& Message);
	static EAppReturnType::Type Open(EAppMsgType::Type MessageType, const FText& Message, const FText* OptTitle);
	static EAppReturnType::Type Open(EAppMsgCategory MessageCategory, EAppMsgType::Type MessageType, const FText& Message, const FText& Title);
	static EAppReturnType::Type Open(EAppMsgType::Type MessageType, EAppReturnType::Type DefaultValue, const FText& Message, const FText& Title);
	static void Debugf(const FText& Message, const FText& Title = FText());
};
