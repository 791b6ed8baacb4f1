// Stand-in for the engine's Internationalization/Regex.h: FRegexPattern and FRegexMatcher.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

#include <memory>

enum class ERegexPatternFlags : uint32
{
	None = 0,
	CaseInsensitive = 1 << 0,
};

// The engine compiles ICU patterns; this stand-in uses the ECMAScript grammar of std::regex, after turning
// the ICU forms "(?i)" at the start, "\A", "\z", "\Z" and named groups "(?<name>...)" into their equivalents.
// Not available here: look-behind, possessive quantifiers, atomic groups, \p{...} classes and inline flags
// other than a leading (?i). A pattern that does not compile matches nothing. Case folding is ASCII only.
class FRegexPattern
{
public:
	explicit FRegexPattern(const FString& SourceString, ERegexPatternFlags Flags = ERegexPatternFlags::None);

	const FString& GetSourceString() const { return Source; }
	bool IsValid() const;

private:
	friend class FRegexMatcher;
	struct FImplementation;

	FString Source;
	std::shared_ptr<const FImplementation> Implementation;
};

// Finds successive matches in a copy of the input. Indices are UTF-16 positions in that input (as FString
// indices are); an unmatched capture group has beginning and ending INDEX_NONE and an empty text.
class FRegexMatcher
{
public:
	FRegexMatcher(const FRegexPattern& Pattern, const FString& Input);
	FRegexMatcher(const FRegexPattern& Pattern, FString&& Input);
	~FRegexMatcher();
	FRegexMatcher(const FRegexMatcher&) = delete;
	FRegexMatcher& operator=(const FRegexMatcher&) = delete;

	// The next match after the previous one (after an empty match, one character further on).
	bool FindNext();

	int32 GetMatchBeginning();
	int32 GetMatchEnding();
	int32 GetCaptureGroupBeginning(const int32 Index);
	int32 GetCaptureGroupEnding(const int32 Index);
	FString GetCaptureGroup(const int32 Index);

	int32 GetBeginLimit();
	int32 GetEndLimit();
	// Searches only [BeginIndex, EndIndex) from now on, starting again at BeginIndex; "^" and "$" match at the limits.
	void SetLimits(const int32 BeginIndex, const int32 EndIndex);

private:
	struct FState;
	std::unique_ptr<FState> State;
};
