// Splitting of a parameter string into an argument vector (private to Core).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace StandIn::Os
{
	// The engine's (Windows-style) rules: whitespace separates arguments; double quotes group and are removed;
	// inside quotes "" is one literal quote; backslashes are literal except before a quote, where 2n of them
	// make n and a quoted group, and 2n+1 make n and a literal quote.
	std::vector<std::u16string> SplitArguments(std::u16string_view Params);
}
