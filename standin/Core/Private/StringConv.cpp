#include "Containers/StringConv.h"

namespace
{
	constexpr char32_t ReplacementChar = 0xFFFD;

	bool IsSurrogate(char32_t CodePoint)
	{
		return CodePoint >= 0xD800 && CodePoint <= 0xDFFF;
	}
}

namespace StandIn::Private
{
	char32_t DecodeUtf8CodePoint(const unsigned char* Source, SIZE_T Length, SIZE_T& Index)
	{
		const unsigned char Lead = Source[Index];
		if (Lead < 0x80)
		{
			++Index;
			return Lead;
		}

		int32 Needed = 0;
		unsigned char Low = 0x80;
		unsigned char High = 0xBF;
		char32_t CodePoint = 0;
		if (Lead >= 0xC2 && Lead <= 0xDF)
		{
			Needed = 1;
			CodePoint = Lead & 0x1F;
		}
		else if (Lead >= 0xE0 && Lead <= 0xEF)
		{
			Needed = 2;
			CodePoint = Lead & 0x0F;
			if (Lead == 0xE0)
			{
				Low = 0xA0; // overlong below U+0800
			}
			else if (Lead == 0xED)
			{
				High = 0x9F; // surrogates
			}
		}
		else if (Lead >= 0xF0 && Lead <= 0xF4)
		{
			Needed = 3;
			CodePoint = Lead & 0x07;
			if (Lead == 0xF0)
			{
				Low = 0x90; // overlong below U+10000
			}
			else if (Lead == 0xF4)
			{
				High = 0x8F; // above U+10FFFF
			}
		}
		else
		{
			++Index;
			return ReplacementChar;
		}

		SIZE_T Next = Index + 1;
		for (int32 Trail = 0; Trail < Needed; ++Trail, ++Next)
		{
			const unsigned char Byte = Next < Length ? Source[Next] : 0;
			const unsigned char TrailLow = Trail == 0 ? Low : 0x80;
			const unsigned char TrailHigh = Trail == 0 ? High : 0xBF;
			if (Next >= Length || Byte < TrailLow || Byte > TrailHigh)
			{
				Index = Next;
				return ReplacementChar;
			}
			CodePoint = (CodePoint << 6) | (Byte & 0x3F);
		}
		Index = Next;
		return CodePoint;
	}
}

namespace
{
	// Calls Sink for each code point; malformed input yields U+FFFD for each maximal ill-formed
	// subpart (the Unicode recommendation), so a cut-off sequence costs one replacement, not one per byte.
	template <typename SinkType>
	void ForEachUtf8CodePoint(const unsigned char* Source, SIZE_T Length, SinkType&& Sink)
	{
		SIZE_T Index = 0;
		while (Index < Length)
		{
			Sink(StandIn::Private::DecodeUtf8CodePoint(Source, Length, Index));
		}
	}

	template <typename SinkType>
	void ForEachUtf16CodePoint(const char16_t* Source, SIZE_T Length, SinkType&& Sink)
	{
		for (SIZE_T Index = 0; Index < Length; ++Index)
		{
			const char32_t Unit = Source[Index];
			if (Unit >= 0xD800 && Unit <= 0xDBFF && Index + 1 < Length && Source[Index + 1] >= 0xDC00 && Source[Index + 1] <= 0xDFFF)
			{
				Sink(0x10000 + ((Unit - 0xD800) << 10) + (static_cast<char32_t>(Source[Index + 1]) - 0xDC00));
				++Index;
			}
			else
			{
				Sink(IsSurrogate(Unit) ? ReplacementChar : Unit);
			}
		}
	}

	// Copies runs of ASCII, most of any text, straight into Out and hands each stretch between them to
	// Convert. A stretch ends where ASCII starts again, which no multi-unit sequence contains, so it is
	// converted exactly as it would be inside the whole text.
	template <typename InUnit, typename OutString, typename FConvert>
	void ForEachAsciiRun(const InUnit* Source, SIZE_T Length, OutString& Out, FConvert&& Convert)
	{
		SIZE_T Index = 0;
		while (Index < Length)
		{
			SIZE_T End = Index;
			while (End < Length && Source[End] < 0x80)
			{
				++End;
			}
			if (End > Index)
			{
				const SIZE_T At = Out.size();
				Out.resize(At + (End - Index));
				for (SIZE_T Unit = Index; Unit < End; ++Unit)
				{
					Out[At + (Unit - Index)] = static_cast<typename OutString::value_type>(Source[Unit]);
				}
				Index = End;
			}
			while (End < Length && Source[End] >= 0x80)
			{
				++End;
			}
			if (End > Index)
			{
				Convert(Source + Index, End - Index);
				Index = End;
			}
		}
	}

	void AppendUtf8(std::string& Out, char32_t CodePoint)
	{
		if (CodePoint > 0x10FFFF || IsSurrogate(CodePoint))
		{
			CodePoint = ReplacementChar;
		}
		if (CodePoint < 0x80)
		{
			Out += static_cast<char>(CodePoint);
		}
		else if (CodePoint < 0x800)
		{
			Out += static_cast<char>(0xC0 | (CodePoint >> 6));
			Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
		}
		else if (CodePoint < 0x10000)
		{
			Out += static_cast<char>(0xE0 | (CodePoint >> 12));
			Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
			Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
		}
		else
		{
			Out += static_cast<char>(0xF0 | (CodePoint >> 18));
			Out += static_cast<char>(0x80 | ((CodePoint >> 12) & 0x3F));
			Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
			Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
		}
	}

	void AppendUtf16(std::u16string& Out, char32_t CodePoint)
	{
		if (CodePoint > 0x10FFFF || IsSurrogate(CodePoint))
		{
			CodePoint = ReplacementChar;
		}
		if (CodePoint < 0x10000)
		{
			Out += static_cast<char16_t>(CodePoint);
		}
		else
		{
			CodePoint -= 0x10000;
			Out += static_cast<char16_t>(0xD800 + (CodePoint >> 10));
			Out += static_cast<char16_t>(0xDC00 + (CodePoint & 0x3FF));
		}
	}
}

namespace StandIn::Private
{
	std::u32string DecodeUtf8(const char* Source, SIZE_T Length)
	{
		std::u32string Out;
		Out.reserve(Length);
		ForEachUtf8CodePoint(reinterpret_cast<const unsigned char*>(Source), Length, [&Out](char32_t CodePoint) { Out += CodePoint; });
		return Out;
	}

	std::u32string DecodeUtf16(const char16_t* Source, SIZE_T Length)
	{
		std::u32string Out;
		Out.reserve(Length);
		ForEachUtf16CodePoint(Source, Length, [&Out](char32_t CodePoint) { Out += CodePoint; });
		return Out;
	}

	std::u32string DecodeUtf32(const char32_t* Source, SIZE_T Length)
	{
		std::u32string Out;
		Out.reserve(Length);
		for (SIZE_T Index = 0; Index < Length; ++Index)
		{
			const char32_t CodePoint = Source[Index];
			Out += (CodePoint > 0x10FFFF || IsSurrogate(CodePoint)) ? ReplacementChar : CodePoint;
		}
		return Out;
	}

	std::u32string DecodeLatin1(const char* Source, SIZE_T Length)
	{
		std::u32string Out;
		Out.reserve(Length);
		for (SIZE_T Index = 0; Index < Length; ++Index)
		{
			Out += static_cast<char32_t>(static_cast<unsigned char>(Source[Index]));
		}
		return Out;
	}

	std::string EncodeUtf8(const std::u32string& CodePoints)
	{
		std::string Out;
		Out.reserve(CodePoints.size());
		for (char32_t CodePoint : CodePoints)
		{
			AppendUtf8(Out, CodePoint);
		}
		return Out;
	}

	std::u16string EncodeUtf16(const std::u32string& CodePoints)
	{
		std::u16string Out;
		Out.reserve(CodePoints.size());
		for (char32_t CodePoint : CodePoints)
		{
			AppendUtf16(Out, CodePoint);
		}
		return Out;
	}

	std::string EncodeAscii(const std::u32string& CodePoints)
	{
		std::string Out;
		Out.reserve(CodePoints.size());
		for (char32_t CodePoint : CodePoints)
		{
			Out += CodePoint < 0x80 ? static_cast<char>(CodePoint) : '?';
		}
		return Out;
	}

	std::string Utf16ToUtf8(const char16_t* Source, SIZE_T Length)
	{
		std::string Out;
		if (Source)
		{
			Out.reserve(Length);
			ForEachAsciiRun(Source, Length, Out,
				[&Out](const char16_t* Segment, SIZE_T SegmentLength)
				{
					ForEachUtf16CodePoint(Segment, SegmentLength, [&Out](char32_t CodePoint) { AppendUtf8(Out, CodePoint); });
				});
		}
		return Out;
	}

	std::u16string Utf8ToUtf16(const char* Source, SIZE_T Length)
	{
		std::u16string Out;
		if (Source)
		{
			Out.reserve(Length);
			const unsigned char* Bytes = reinterpret_cast<const unsigned char*>(Source);
			ForEachAsciiRun(Bytes, Length, Out,
				[&Out](const unsigned char* Segment, SIZE_T SegmentLength)
				{
					ForEachUtf8CodePoint(Segment, SegmentLength, [&Out](char32_t CodePoint) { AppendUtf16(Out, CodePoint); });
				});
		}
		return Out;
	}
}
