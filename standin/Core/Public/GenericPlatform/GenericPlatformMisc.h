// Stand-in for the engine's GenericPlatform/GenericPlatformMisc.h: the message-box button sets and answers.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

namespace EAppMsgType
{
	enum Type
	{
		Ok,
		YesNo,
		OkCancel,
		YesNoCancel,
		CancelRetryContinue,
		YesNoYesAllNoAll,
		YesNoYesAllNoAllCancel,
		YesNoYesAll,
	};
}

namespace EAppReturnType
{
	enum Type
	{
		No,
		Yes,
		YesAll,
		NoAll,
		Cancel,
		Ok,
		Retry,
		Continue,
	};
}

// How severe a message dialog is (its icon).
enum class EAppMsgCategory : uint8
{
	Warning,
	Error,
	Success,
	Info,
};

// A computed SHA-256 digest.
struct FSHA256Signature
{
	uint8 Signature[32] = {};

	// The digest as 64 hexadecimal digits.
	FString ToString() const;
};
