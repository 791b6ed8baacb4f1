// Stand-in path arithmetic on plain UTF-16 strings, shared by FPaths and the file manager (private to Core).
#pragma once

#include "CoreTypes.h"

#include <string>
#include <string_view>
#include <vector>

namespace StandIn::Os::PathOps
{
	inline bool IsSlash(char16_t C) { return C == u'/' || C == u'\\'; }

	// Backslashes become forward slashes.
	void Normalize(std::u16string& Path);

	bool IsRelative(std::u16string_view Path);

	// Joins like the engine's path operator: one '/' between the parts, none doubled at the seam;
	// appending an empty part only makes sure a non-empty path ends with '/'.
	void Append(std::u16string& Path, std::u16string_view Part);

	// Resolves "." and "..", drops empty components (so "a//b" is "a/b") and keeps a trailing '/'.
	// A ".." that would climb above the start (or above the root) stays in place and the result is
	// false, so a path that escapes its root never looks as if it were inside it.
	bool Collapse(std::u16string& Path);

	// Base joined with Path when Path is relative, normalised and collapsed; never empty.
	std::u16string ToFull(std::u16string_view Base, std::u16string_view Path);

	// The components of a full path, without empty ones.
	std::vector<std::u16string_view> Components(std::u16string_view Path);

	// The process's current working directory with a trailing '/'.
	std::u16string CurrentDirectory();
}
