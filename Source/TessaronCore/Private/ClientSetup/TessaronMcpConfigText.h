#pragma once

#include "CoreMinimal.h"

// What the .mcp.json writer and its splice share.
namespace TessaronMcpConfigText
{
	// The command as the body of a JSON string: tab, line feed, carriage return, quote and backslash
	// escaped, everything else (control and non-ASCII characters too) written as it is.
	FString EscapeCommand(const FString& Command);
}
