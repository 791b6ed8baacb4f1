#include "OsText.h"

#include "Containers/UnrealString.h"

#include <mutex>
#include <unordered_set>

namespace StandIn::Os
{
	namespace
	{
		constexpr char32_t ReplacementChar = 0xFFFD;

		void AppendUtf16(std::u16string& Out, char32_t Cp)
		{
			if (Cp >= 0x10000)
			{
				Cp -= 0x10000;
				Out.push_back(static_cast<char16_t>(0xD800 + (Cp >> 10)));
				Out.push_back(static_cast<char16_t>(0xDC00 + (Cp & 0x3FF)));
			}
			else
			{
				Out.push_back(static_cast<char16_t>(Cp));
			}
		}

		void AppendUtf8(std::string& Out, char32_t Cp)
		{
			if (Cp < 0x80)
			{
				Out.push_back(static_cast<char>(Cp));
			}
			else if (Cp < 0x800)
			{
				Out.push_back(static_cast<char>(0xC0 | (Cp >> 6)));
				Out.push_back(static_cast<char>(0x80 | (Cp & 0x3F)));
			}
			else if (Cp < 0x10000)
			{
				Out.push_back(static_cast<char>(0xE0 | (Cp >> 12)));
				Out.push_back(static_cast<char>(0x80 | ((Cp >> 6) & 0x3F)));
				Out.push_back(static_cast<char>(0x80 | (Cp & 0x3F)));
			}
			else
			{
				Out.push_back(static_cast<char>(0xF0 | (Cp >> 18)));
				Out.push_back(static_cast<char>(0x80 | ((Cp >> 12) & 0x3F)));
				Out.push_back(static_cast<char>(0x80 | ((Cp >> 6) & 0x3F)));
				Out.push_back(static_cast<char>(0x80 | (Cp & 0x3F)));
			}
		}

		// Decodes one code point at Index and moves Index past it.
		char32_t NextUtf16(std::u16string_view Text, size_t& Index)
		{
			const char16_t C = Text[Index++];
			if (C >= 0xD800 && C <= 0xDBFF)
			{
				if (Index < Text.size() && Text[Index] >= 0xDC00 && Text[Index] <= 0xDFFF)
				{
					const char16_t Low = Text[Index++];
					return 0x10000 + ((static_cast<char32_t>(C) - 0xD800) << 10) + (Low - 0xDC00);
				}
				return ReplacementChar;
			}
			if (C >= 0xDC00 && C <= 0xDFFF)
			{
				return ReplacementChar;
			}
			return C;
		}
	}

	std::u16string Utf8ToUtf16(std::string_view Utf8)
	{
		std::u16string Out;
		Out.reserve(Utf8.size());
		size_t Index = 0;
		const size_t Size = Utf8.size();
		while (Index < Size)
		{
			const unsigned char Lead = static_cast<unsigned char>(Utf8[Index]);
			if (Lead < 0x80)
			{
				Out.push_back(Lead);
				++Index;
				continue;
			}
			int Extra = 0;
			char32_t Cp = 0;
			char32_t Min = 0;
			if (Lead >= 0xC2 && Lead <= 0xDF) { Extra = 1; Cp = Lead & 0x1F; Min = 0x80; }
			else if (Lead >= 0xE0 && Lead <= 0xEF) { Extra = 2; Cp = Lead & 0x0F; Min = 0x800; }
			else if (Lead >= 0xF0 && Lead <= 0xF4) { Extra = 3; Cp = Lead & 0x07; Min = 0x10000; }
			else
			{
				Out.push_back(static_cast<char16_t>(ReplacementChar));
				++Index;
				continue;
			}
			size_t Pos = Index + 1;
			bool bValid = true;
			for (int I = 0; I < Extra; ++I, ++Pos)
			{
				if (Pos >= Size || (static_cast<unsigned char>(Utf8[Pos]) & 0xC0) != 0x80)
				{
					bValid = false;
					break;
				}
				Cp = (Cp << 6) | (static_cast<unsigned char>(Utf8[Pos]) & 0x3F);
			}
			if (!bValid || Cp < Min || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF))
			{
				// Replace the lead byte alone, so a valid sequence right after a broken one still decodes.
				Out.push_back(static_cast<char16_t>(ReplacementChar));
				++Index;
				continue;
			}
			AppendUtf16(Out, Cp);
			Index = Pos;
		}
		return Out;
	}

	std::string Utf16ToUtf8(std::u16string_view Utf16)
	{
		std::string Out;
		Out.reserve(Utf16.size());
		size_t Index = 0;
		while (Index < Utf16.size())
		{
			AppendUtf8(Out, NextUtf16(Utf16, Index));
		}
		return Out;
	}

	std::u32string Utf16ToUtf32(std::u16string_view Utf16, std::vector<int32>* OutUtf16Starts)
	{
		std::u32string Out;
		Out.reserve(Utf16.size());
		if (OutUtf16Starts)
		{
			OutUtf16Starts->clear();
			OutUtf16Starts->reserve(Utf16.size() + 1);
		}
		size_t Index = 0;
		while (Index < Utf16.size())
		{
			if (OutUtf16Starts)
			{
				OutUtf16Starts->push_back(static_cast<int32>(Index));
			}
			Out.push_back(NextUtf16(Utf16, Index));
		}
		if (OutUtf16Starts)
		{
			OutUtf16Starts->push_back(static_cast<int32>(Utf16.size()));
		}
		return Out;
	}

	std::u16string Utf32ToUtf16(std::u32string_view Utf32)
	{
		std::u16string Out;
		Out.reserve(Utf32.size());
		for (char32_t Cp : Utf32)
		{
			AppendUtf16(Out, (Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) ? ReplacementChar : Cp);
		}
		return Out;
	}

	std::u16string_view View(const FString& Str)
	{
		return std::u16string_view(*Str, static_cast<size_t>(Str.Len()));
	}

	std::u16string_view View(const TCHAR* Str)
	{
		return Str ? std::u16string_view(Str) : std::u16string_view();
	}

	FString ToFString(std::u16string_view Str)
	{
		FString Result;
		if (!Str.empty())
		{
			Result.AppendChars(Str.data(), static_cast<int32>(Str.size()));
		}
		return Result;
	}

	std::string ToNative(const FString& Str)
	{
		return Utf16ToUtf8(View(Str));
	}

	std::string ToNative(const TCHAR* Str)
	{
		return Utf16ToUtf8(View(Str));
	}

	FString FromNative(std::string_view Utf8)
	{
		return ToFString(Utf8ToUtf16(Utf8));
	}

	const TCHAR* Intern(std::u16string_view Str)
	{
		static std::mutex Mutex;
		static auto* Pool = new std::unordered_set<std::u16string>();
		std::lock_guard<std::mutex> Lock(Mutex);
		return Pool->emplace(Str).first->c_str();
	}

	TCHAR ToLowerAscii(TCHAR C)
	{
		return (C >= u'A' && C <= u'Z') ? static_cast<TCHAR>(C - u'A' + u'a') : C;
	}

	bool EqualsIgnoreCaseAscii(std::u16string_view A, std::u16string_view B)
	{
		if (A.size() != B.size())
		{
			return false;
		}
		for (size_t I = 0; I < A.size(); ++I)
		{
			if (ToLowerAscii(A[I]) != ToLowerAscii(B[I]))
			{
				return false;
			}
		}
		return true;
	}

	bool IsSpace(TCHAR C)
	{
		return C == u' ' || C == u'\t' || C == u'\r' || C == u'\n' || C == u'\v' || C == u'\f';
	}
}

bool StandIn::Os::MatchesWildcard(std::u16string_view Name, std::u16string_view Pattern)
{
	size_t N = 0;
	size_t P = 0;
	size_t StarP = std::u16string_view::npos;
	size_t StarN = 0;
	while (N < Name.size())
	{
		if (P < Pattern.size() && (Pattern[P] == u'?' || ToLowerAscii(Pattern[P]) == ToLowerAscii(Name[N])))
		{
			++N;
			++P;
		}
		else if (P < Pattern.size() && Pattern[P] == u'*')
		{
			StarP = P++;
			StarN = N;
		}
		else if (StarP != std::u16string_view::npos)
		{
			P = StarP + 1;
			N = ++StarN;
		}
		else
		{
			return false;
		}
	}
	while (P < Pattern.size() && Pattern[P] == u'*')
	{
		++P;
	}
	return P == Pattern.size();
}
