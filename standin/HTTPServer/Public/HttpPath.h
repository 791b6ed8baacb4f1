// Stand-in for the engine's HttpPath.h: FHttpPath, a request path such as "/mcp".
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

struct FHttpPath
{
	FHttpPath() = default;
	FHttpPath(FString InPath);

	const FString& GetPath() const { return Path; }
	void SetPath(FString InPath);

	// A valid path starts with "/".
	bool IsValidPath() const;
	bool IsRoot() const { return Path == TEXT("/"); }

	// Makes this path relative to OtherPath when it starts with it ("/mcp/x" against "/mcp" gives "/x").
	bool MakeRelative(const FString& OtherPath);

private:
	FString Path;
};
