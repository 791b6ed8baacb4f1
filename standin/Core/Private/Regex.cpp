#include "Internationalization/Regex.h"

#include "OsText.h"

#include <algorithm>
#include <pthread.h>
#include <regex>
#include <string>
#include <vector>

static_assert(sizeof(wchar_t) == 4, "the regex stand-in matches code points through 32-bit wchar_t");

using namespace StandIn::Os;

struct FRegexPattern::FImplementation
{
	bool bValid = false;
	std::wregex Expression;
};

namespace
{
	// ICU forms that ECMAScript spells differently.
	std::u32string TranslateIcuPattern(const std::u32string& Pattern, bool& bInOutCaseInsensitive)
	{
		std::u32string Out;
		size_t Index = 0;
		const size_t Size = Pattern.size();
		if (Pattern.compare(0, 4, U"(?i)") == 0)
		{
			bInOutCaseInsensitive = true;
			Index = 4;
		}
		bool bInClass = false;
		while (Index < Size)
		{
			const char32_t C = Pattern[Index];
			if (C == U'\\' && Index + 1 < Size)
			{
				const char32_t Next = Pattern[Index + 1];
				if (!bInClass && Next == U'A')
				{
					Out.push_back(U'^');
				}
				else if (!bInClass && (Next == U'z' || Next == U'Z'))
				{
					Out.push_back(U'$');
				}
				else
				{
					Out.push_back(C);
					Out.push_back(Next);
				}
				Index += 2;
				continue;
			}
			if (bInClass)
			{
				bInClass = C != U']';
				Out.push_back(C);
				++Index;
				continue;
			}
			if (C == U'[')
			{
				bInClass = true;
			}
			else if (C == U'(' && Pattern.compare(Index, 3, U"(?<") == 0 && Index + 3 < Size && Pattern[Index + 3] != U'=' && Pattern[Index + 3] != U'!')
			{
				// A named group keeps its number; the name itself is dropped.
				const size_t Close = Pattern.find(U'>', Index + 3);
				if (Close != std::u32string::npos)
				{
					Out.push_back(U'(');
					Index = Close + 1;
					continue;
				}
			}
			Out.push_back(C);
			++Index;
		}
		return Out;
	}

	std::wstring ToWide(const std::u32string& Text)
	{
		return std::wstring(Text.begin(), Text.end());
	}

	using FWideMatch = std::match_results<std::wstring::const_iterator>;

	struct FSearch
	{
		std::wstring::const_iterator Begin;
		std::wstring::const_iterator End;
		const std::wregex* Expression = nullptr;
		std::regex_constants::match_flag_type Flags = std::regex_constants::match_default;
		FWideMatch Match;
		bool bFound = false;

		void Run()
		{
			try
			{
				bFound = std::regex_search(Begin, End, Match, *Expression, Flags);
			}
			catch (const std::regex_error&)
			{
				bFound = false;
			}
		}
	};

	// std::regex recurses about once per character, so long inputs are searched on a thread whose stack
	// grows with the input instead of overflowing the caller's.
	bool Search(FSearch& Request)
	{
		const size_t Length = static_cast<size_t>(Request.End - Request.Begin);
		if (Length < 2000)
		{
			Request.Run();
			return Request.bFound;
		}
		pthread_attr_t Attributes;
		pthread_attr_init(&Attributes);
		const size_t StackBytes = std::min<size_t>(size_t(1) << 30, std::max<size_t>(size_t(16) << 20, Length * 2048));
		pthread_attr_setstacksize(&Attributes, StackBytes);
		pthread_t Thread;
		const int Error = pthread_create(&Thread, &Attributes, [](void* Argument) -> void* {
			static_cast<FSearch*>(Argument)->Run();
			return nullptr;
		}, &Request);
		pthread_attr_destroy(&Attributes);
		if (Error != 0)
		{
			Request.Run();
		}
		else
		{
			pthread_join(Thread, nullptr);
		}
		return Request.bFound;
	}
}

FRegexPattern::FRegexPattern(const FString& SourceString, ERegexPatternFlags Flags)
	: Source(SourceString)
{
	auto Impl = std::make_shared<FImplementation>();
	bool bCaseInsensitive = (static_cast<uint32>(Flags) & static_cast<uint32>(ERegexPatternFlags::CaseInsensitive)) != 0;
	const std::u32string Pattern = TranslateIcuPattern(Utf16ToUtf32(View(SourceString), nullptr), bCaseInsensitive);
	try
	{
		std::regex_constants::syntax_option_type Options = std::regex_constants::ECMAScript;
		if (bCaseInsensitive)
		{
			Options |= std::regex_constants::icase;
		}
		Impl->Expression = std::wregex(ToWide(Pattern), Options);
		Impl->bValid = true;
	}
	catch (const std::regex_error&)
	{
		Impl->bValid = false;
	}
	Implementation = std::move(Impl);
}

bool FRegexPattern::IsValid() const
{
	return Implementation && Implementation->bValid;
}

struct FRegexMatcher::FState
{
	std::shared_ptr<const FRegexPattern::FImplementation> Pattern;
	FString Input;
	std::wstring Text;
	std::vector<int32> Starts; // UTF-16 index of each code point, plus the end
	int32 BeginCp = 0;
	int32 EndCp = 0;
	int32 BeginLimit = 0;
	int32 EndLimit = 0;
	int32 NextCp = 0;
	bool bHasMatch = false;
	std::vector<std::pair<int32, int32>> Groups; // code point ranges; -1 when unmatched

	void Init(const FRegexPattern& InPattern)
	{
		Pattern = InPattern.Implementation;
		const std::u32string CodePoints = Utf16ToUtf32(View(Input), &Starts);
		Text = ToWide(CodePoints);
		BeginCp = 0;
		EndCp = static_cast<int32>(Text.size());
		BeginLimit = 0;
		EndLimit = Input.Len();
		NextCp = 0;
	}

	int32 ToCodePoint(int32 Utf16Index) const
	{
		// The first code point that starts at or after the index.
		return static_cast<int32>(std::lower_bound(Starts.begin(), Starts.end(), Utf16Index) - Starts.begin());
	}

	bool GroupRange(int32 Index, int32& OutBegin, int32& OutEnd) const
	{
		if (!bHasMatch || Index < 0 || Index >= static_cast<int32>(Groups.size()) || Groups[Index].first < 0)
		{
			return false;
		}
		OutBegin = Starts[Groups[Index].first];
		OutEnd = Starts[Groups[Index].second];
		return true;
	}
};

FRegexMatcher::FRegexMatcher(const FRegexPattern& Pattern, const FString& Input)
	: State(std::make_unique<FState>())
{
	State->Input = Input;
	State->Init(Pattern);
}

FRegexMatcher::FRegexMatcher(const FRegexPattern& Pattern, FString&& Input)
	: State(std::make_unique<FState>())
{
	State->Input = std::move(Input);
	State->Init(Pattern);
}

FRegexMatcher::~FRegexMatcher() = default;

bool FRegexMatcher::FindNext()
{
	FState& S = *State;
	S.bHasMatch = false;
	S.Groups.clear();
	if (!S.Pattern || !S.Pattern->bValid || S.NextCp > S.EndCp)
	{
		return false;
	}
	std::regex_constants::match_flag_type Flags = std::regex_constants::match_default;
	if (S.NextCp > S.BeginCp)
	{
		// Lets "\b" see the character before; "^" stays at the start of the searched range only.
		Flags |= std::regex_constants::match_prev_avail;
	}
	const auto Begin = S.Text.cbegin();
	FSearch Request;
	Request.Begin = Begin + S.NextCp;
	Request.End = Begin + S.EndCp;
	Request.Expression = &S.Pattern->Expression;
	Request.Flags = Flags;
	const bool bFound = Search(Request);
	const FWideMatch& Match = Request.Match;
	if (!bFound)
	{
		S.NextCp = S.EndCp + 1;
		return false;
	}
	for (size_t Index = 0; Index < Match.size(); ++Index)
	{
		if (Match[Index].matched)
		{
			S.Groups.emplace_back(static_cast<int32>(Match[Index].first - Begin), static_cast<int32>(Match[Index].second - Begin));
		}
		else
		{
			S.Groups.emplace_back(-1, -1);
		}
	}
	S.bHasMatch = true;
	const int32 MatchBegin = S.Groups[0].first;
	const int32 MatchEnd = S.Groups[0].second;
	S.NextCp = MatchEnd == MatchBegin ? MatchEnd + 1 : MatchEnd;
	return true;
}

int32 FRegexMatcher::GetMatchBeginning()
{
	return GetCaptureGroupBeginning(0);
}

int32 FRegexMatcher::GetMatchEnding()
{
	return GetCaptureGroupEnding(0);
}

int32 FRegexMatcher::GetCaptureGroupBeginning(const int32 Index)
{
	int32 Begin = 0;
	int32 End = 0;
	return State->GroupRange(Index, Begin, End) ? Begin : INDEX_NONE;
}

int32 FRegexMatcher::GetCaptureGroupEnding(const int32 Index)
{
	int32 Begin = 0;
	int32 End = 0;
	return State->GroupRange(Index, Begin, End) ? End : INDEX_NONE;
}

FString FRegexMatcher::GetCaptureGroup(const int32 Index)
{
	int32 Begin = 0;
	int32 End = 0;
	if (!State->GroupRange(Index, Begin, End))
	{
		return FString();
	}
	return ToFString(View(State->Input).substr(static_cast<size_t>(Begin), static_cast<size_t>(End - Begin)));
}

int32 FRegexMatcher::GetBeginLimit()
{
	return State->BeginLimit;
}

int32 FRegexMatcher::GetEndLimit()
{
	return State->EndLimit;
}

void FRegexMatcher::SetLimits(const int32 BeginIndex, const int32 EndIndex)
{
	FState& S = *State;
	const int32 Length = S.Input.Len();
	S.BeginLimit = std::clamp(BeginIndex, 0, Length);
	S.EndLimit = std::clamp(EndIndex, S.BeginLimit, Length);
	S.BeginCp = S.ToCodePoint(S.BeginLimit);
	S.EndCp = std::max(S.BeginCp, S.ToCodePoint(S.EndLimit));
	S.NextCp = S.BeginCp;
	S.bHasMatch = false;
	S.Groups.clear();
}
