#include "Serialization/JsonReader.h"

#include "JsonNumberText.h"
#include "StandIn/JsonTesting.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

namespace
{
	// One code point of UTF-8 at Data[Position], read exactly as FUTF8ToTCHAR reads it (U+FFFD for each maximal
	// ill-formed subpart), so a body read from its bytes gives the strings its converted text would.
	uint32 DecodeUtf8(const UTF8CHAR* Data, int32 Length, int32& Position)
	{
		SIZE_T Index = static_cast<SIZE_T>(Position);
		const char32_t Code = StandIn::Private::DecodeUtf8CodePoint(reinterpret_cast<const unsigned char*>(Data), static_cast<SIZE_T>(Length), Index);
		Position = static_cast<int32>(Index);
		return static_cast<uint32>(Code);
	}

	// Counts the UTF-16 units a string becomes, so it is allocated once at its size.
	struct FMeasureSink
	{
		int64 Units = 0;
		void Char(uint32) { ++Units; }
		template <class CharType>
		void Run(const CharType*, int32 Count) { Units += Count; }
		void CodePoint(uint32 Code) { Units += Code >= 0x10000 ? 2 : 1; }
	};

	struct FWriteSink
	{
		FString& Out;
		void Char(uint32 Char) { Out.AppendChar(static_cast<TCHAR>(Char)); }
		void Run(const TCHAR* Chars, int32 Count) { Out.AppendChars(Chars, Count); }
		void Run(const UTF8CHAR* Bytes, int32 Count)
		{
			// ASCII only: each byte is one unit.
			TCHAR Widened[1024];
			while (Count > 0)
			{
				const int32 Piece = Count < 1024 ? Count : 1024;
				for (int32 Index = 0; Index < Piece; ++Index)
				{
					Widened[Index] = static_cast<TCHAR>(Bytes[Index]);
				}
				Out.AppendChars(Widened, Piece);
				Bytes += Piece;
				Count -= Piece;
			}
		}
		void CodePoint(uint32 Code)
		{
			if (Code >= 0x10000)
			{
				Code -= 0x10000;
				Out.AppendChar(static_cast<TCHAR>(0xD800 + (Code >> 10)));
				Out.AppendChar(static_cast<TCHAR>(0xDC00 + (Code & 0x3FF)));
				return;
			}
			Out.AppendChar(static_cast<TCHAR>(Code));
		}
	};

	struct FLongStringObserver
	{
		std::mutex Mutex;
		std::atomic<int32> MinChars{0};
		std::shared_ptr<TFunction<void()>> Observer;
	};

	FLongStringObserver& LongStringObserver()
	{
		static FLongStringObserver Instance;
		return Instance;
	}

	void NoteStringRead(int32 Chars)
	{
		FLongStringObserver& State = LongStringObserver();
		const int32 MinChars = State.MinChars.load(std::memory_order_relaxed);
		if (MinChars <= 0 || Chars < MinChars)
		{
			return;
		}
		std::shared_ptr<TFunction<void()>> Observer;
		{
			std::lock_guard<std::mutex> Guard(State.Mutex);
			Observer = State.Observer;
		}
		if (Observer && *Observer)
		{
			(*Observer)();
		}
	}
}

namespace StandIn
{
	void SetLongJsonStringObserver(int32 MinChars, TFunction<void()> Observer)
	{
		FLongStringObserver& State = LongStringObserver();
		std::lock_guard<std::mutex> Guard(State.Mutex);
		State.Observer = Observer ? std::make_shared<TFunction<void()>>(MoveTemp(Observer)) : nullptr;
		State.MinChars = State.Observer ? (MinChars > 0 ? MinChars : 1) : 0;
	}
}

template <class CharType>
TJsonReader<CharType>::TJsonReader(FString&& InContent)
	: Content(MoveTemp(InContent))
{
	// Only TCHAR readers are made from an FString; a UTF-8 reader holding one reads nothing.
	if constexpr (std::is_same_v<CharType, TCHAR>)
	{
		Data = *Content;
		Length = Content.Len();
	}
}

template <class CharType>
TJsonReader<CharType>::TJsonReader(TStringView<CharType> InView)
	: Data(InView.GetData())
	, Length(InView.Len())
{
}

template <class CharType>
uint32 TJsonReader<CharType>::GetLineNumber() const
{
	uint32 Line = 1;
	for (int32 Index = 0; Index < Position && Index < Length; ++Index)
	{
		if (Data[Index] == TCHAR('\n'))
		{
			++Line;
		}
	}
	return Line;
}

template <class CharType>
uint32 TJsonReader<CharType>::GetCharacterNumber() const
{
	uint32 Column = 1;
	for (int32 Index = 0; Index < Position && Index < Length; ++Index)
	{
		Column = Data[Index] == TCHAR('\n') ? 1 : Column + 1;
	}
	return Column;
}

template <class CharType>
void TJsonReader<CharType>::SkipWhiteSpace()
{
	while (Position < Length)
	{
		const uint32 Char = static_cast<uint32>(Data[Position]);
		if (Char != ' ' && Char != '\t' && Char != '\n' && Char != '\r')
		{
			break;
		}
		++Position;
	}
}

template <class CharType>
bool TJsonReader<CharType>::Fail(const TCHAR* Message, EJsonNotation& Notation)
{
	ErrorMessage = FString::Printf(TEXT("%s Line: %u Ch: %u"), Message, GetLineNumber(), GetCharacterNumber());
	Notation = EJsonNotation::Error;
	return true;
}

template <class CharType>
bool TJsonReader<CharType>::ReadNext(EJsonNotation& Notation)
{
	if (!ErrorMessage.IsEmpty())
	{
		Notation = EJsonNotation::Error;
		return false;
	}

	Identifier.Empty();
	SkipWhiteSpace();

	if (bFinishedReadingRootValue)
	{
		if (AtEnd())
		{
			return false;
		}
		Fail(TEXT("Unexpected additional input found."), Notation);
		return false;
	}

	if (ParseState.Num() == 0)
	{
		if (AtEnd())
		{
			Fail(TEXT("Empty input: a JSON value was expected."), Notation);
			return false;
		}
		return ReadValue(Notation);
	}

	if (AtEnd())
	{
		return Fail(TEXT("Unexpected end of input."), Notation);
	}

	const EJson Container = ParseState.Top();
	const uint32 Close = Container == EJson::Object ? '}' : ']';
	if (Peek() == Close)
	{
		return CloseContainer(Notation);
	}
	if (bAfterValue)
	{
		if (Peek() != TCHAR(','))
		{
			return Fail(Container == EJson::Object ? TEXT("Expected ',' or '}' after an object member.") : TEXT("Expected ',' or ']' after an array element."), Notation);
		}
		++Position;
		SkipWhiteSpace();
		if (AtEnd())
		{
			return Fail(TEXT("Unexpected end of input."), Notation);
		}
		if (Peek() == Close)
		{
			return Fail(TEXT("Trailing comma."), Notation);
		}
	}

	if (Container == EJson::Object)
	{
		if (Peek() != TCHAR('"'))
		{
			return Fail(TEXT("Expected a member name in double quotes."), Notation);
		}
		if (!ParseString(Identifier, Notation))
		{
			return true;
		}
		SkipWhiteSpace();
		if (AtEnd() || Peek() != TCHAR(':'))
		{
			return Fail(TEXT("Expected ':' after a member name."), Notation);
		}
		++Position;
		SkipWhiteSpace();
	}
	return ReadValue(Notation);
}

template <class CharType>
bool TJsonReader<CharType>::ReadValue(EJsonNotation& Notation)
{
	if (AtEnd())
	{
		return Fail(TEXT("Unexpected end of input: a value was expected."), Notation);
	}
	switch (Peek())
	{
	case TCHAR('{'):
		return OpenContainer(EJson::Object, Notation);
	case TCHAR('['):
		return OpenContainer(EJson::Array, Notation);
	case TCHAR('"'):
		if (!ParseString(StringValue, Notation))
		{
			return true;
		}
		Notation = EJsonNotation::String;
		CompleteValue();
		return true;
	case TCHAR('t'):
		if (!ParseLiteral("true", 4))
		{
			return Fail(TEXT("Invalid literal: 'true' was expected."), Notation);
		}
		BoolValue = true;
		Notation = EJsonNotation::Boolean;
		CompleteValue();
		return true;
	case TCHAR('f'):
		if (!ParseLiteral("false", 5))
		{
			return Fail(TEXT("Invalid literal: 'false' was expected."), Notation);
		}
		BoolValue = false;
		Notation = EJsonNotation::Boolean;
		CompleteValue();
		return true;
	case TCHAR('n'):
		if (!ParseLiteral("null", 4))
		{
			return Fail(TEXT("Invalid literal: 'null' was expected."), Notation);
		}
		Notation = EJsonNotation::Null;
		CompleteValue();
		return true;
	default:
		if (Peek() == TCHAR('-') || (Peek() >= TCHAR('0') && Peek() <= TCHAR('9')))
		{
			if (!ParseNumber(Notation))
			{
				return true;
			}
			Notation = EJsonNotation::Number;
			CompleteValue();
			return true;
		}
		return Fail(TEXT("Unexpected character: a value was expected."), Notation);
	}
}

template <class CharType>
bool TJsonReader<CharType>::OpenContainer(EJson Kind, EJsonNotation& Notation)
{
	if (ParseState.Num() >= UE::Json::MaxReaderNestingDepth)
	{
		return Fail(TEXT("Objects and arrays are nested too deeply."), Notation);
	}
	++Position;
	ParseState.Push(Kind);
	bAfterValue = false;
	Notation = Kind == EJson::Object ? EJsonNotation::ObjectStart : EJsonNotation::ArrayStart;
	return true;
}

template <class CharType>
bool TJsonReader<CharType>::CloseContainer(EJsonNotation& Notation)
{
	++Position;
	const EJson Kind = ParseState.Pop();
	Notation = Kind == EJson::Object ? EJsonNotation::ObjectEnd : EJsonNotation::ArrayEnd;
	CompleteValue();
	return true;
}

template <class CharType>
void TJsonReader<CharType>::CompleteValue()
{
	if (ParseState.Num() == 0)
	{
		bFinishedReadingRootValue = true;
	}
	else
	{
		bAfterValue = true;
	}
}

template <class CharType>
bool TJsonReader<CharType>::ParseLiteral(const ANSICHAR* Word, int32 WordLength)
{
	if (Length - Position < WordLength)
	{
		return false;
	}
	for (int32 Index = 0; Index < WordLength; ++Index)
	{
		if (static_cast<uint32>(Data[Position + Index]) != static_cast<uint32>(Word[Index]))
		{
			return false;
		}
	}
	Position += WordLength;
	return true;
}

template <class CharType>
bool TJsonReader<CharType>::ParseHex4(uint32& OutCode)
{
	if (Length - Position < 4)
	{
		return false;
	}
	uint32 Code = 0;
	for (int32 Index = 0; Index < 4; ++Index)
	{
		const uint32 Char = static_cast<uint32>(Data[Position + Index]);
		uint32 Digit = 0;
		if (Char >= '0' && Char <= '9')
		{
			Digit = Char - '0';
		}
		else if (Char >= 'a' && Char <= 'f')
		{
			Digit = Char - 'a' + 10;
		}
		else if (Char >= 'A' && Char <= 'F')
		{
			Digit = Char - 'A' + 10;
		}
		else
		{
			return false;
		}
		Code = (Code << 4) | Digit;
	}
	Position += 4;
	OutCode = Code;
	return true;
}

template <class CharType>
bool TJsonReader<CharType>::ParseString(FString& Out, EJsonNotation& Notation)
{
	// Measured first, then written: the string is allocated once at its size however long it is.
	const int32 Start = Position;
	FMeasureSink Measure;
	if (!ScanString(Measure, Notation))
	{
		return false;
	}
	if (Measure.Units > MAX_int32)
	{
		Fail(TEXT("String too long."), Notation);
		return false;
	}
	Position = Start;
	Out.Reset(static_cast<int32>(Measure.Units));
	FWriteSink Write{Out};
	ScanString(Write, Notation);
	NoteStringRead(Out.Len());
	return true;
}

// From the opening quote through the closing one: what the string holds goes to the sink.
template <class CharType>
template <class SinkType>
bool TJsonReader<CharType>::ScanString(SinkType& Sink, EJsonNotation& Notation)
{
	++Position; // opening quote
	for (;;)
	{
		// A run of characters that stand for themselves (for UTF-8, ASCII ones).
		int32 RunEnd = Position;
		while (RunEnd < Length)
		{
			const uint32 Char = static_cast<uint32>(Data[RunEnd]);
			if (Char == '"' || Char == '\\' || Char < 0x20 || (std::is_same_v<CharType, UTF8CHAR> && Char >= 0x80))
			{
				break;
			}
			++RunEnd;
		}
		if (RunEnd > Position)
		{
			Sink.Run(Data + Position, RunEnd - Position);
			Position = RunEnd;
		}
		if (AtEnd())
		{
			Fail(TEXT("Unterminated string."), Notation);
			return false;
		}
		const uint32 Char = static_cast<uint32>(Data[Position]);
		if (Char == '"')
		{
			++Position;
			return true;
		}
		if (Char < 0x20)
		{
			Fail(TEXT("Control character in a string: it must be escaped."), Notation);
			return false;
		}
		if (Char != '\\')
		{
			if constexpr (std::is_same_v<CharType, UTF8CHAR>)
			{
				Sink.CodePoint(DecodeUtf8(Data, Length, Position));
			}
			continue;
		}

		++Position;
		if (AtEnd())
		{
			Fail(TEXT("Unterminated string."), Notation);
			return false;
		}
		const uint32 Escape = static_cast<uint32>(Data[Position++]);
		switch (Escape)
		{
		case '"': Sink.Char('"'); break;
		case '\\': Sink.Char('\\'); break;
		case '/': Sink.Char('/'); break;
		case 'b': Sink.Char('\b'); break;
		case 'f': Sink.Char('\f'); break;
		case 'n': Sink.Char('\n'); break;
		case 'r': Sink.Char('\r'); break;
		case 't': Sink.Char('\t'); break;
		case 'u':
		{
			uint32 Code = 0;
			if (!ParseHex4(Code))
			{
				Fail(TEXT("Invalid \\u escape: four hexadecimal digits were expected."), Notation);
				return false;
			}
			if (Code >= 0xDC00 && Code <= 0xDFFF)
			{
				Fail(TEXT("Invalid \\u escape: a low surrogate without a high surrogate."), Notation);
				return false;
			}
			if (Code >= 0xD800 && Code <= 0xDBFF)
			{
				uint32 Low = 0;
				if (Length - Position < 2 || static_cast<uint32>(Data[Position]) != '\\' || static_cast<uint32>(Data[Position + 1]) != 'u')
				{
					Fail(TEXT("Invalid \\u escape: a high surrogate without a low surrogate."), Notation);
					return false;
				}
				Position += 2;
				if (!ParseHex4(Low) || Low < 0xDC00 || Low > 0xDFFF)
				{
					Fail(TEXT("Invalid \\u escape: a high surrogate without a low surrogate."), Notation);
					return false;
				}
				Sink.Char(Code);
				Sink.Char(Low);
				break;
			}
			if (Code == 0)
			{
				// FString ends at a NUL; a string with one inside cannot be represented.
				Fail(TEXT("Invalid \\u escape: NUL characters are not supported."), Notation);
				return false;
			}
			Sink.Char(Code);
			break;
		}
		default:
			--Position;
			Fail(TEXT("Bad JSON escaped char."), Notation);
			return false;
		}
	}
}

template <class CharType>
bool TJsonReader<CharType>::ParseNumber(EJsonNotation& Notation)
{
	const int32 Start = Position;
	auto IsDigitAt = [this](int32 At) { return At < Length && static_cast<uint32>(Data[At]) >= '0' && static_cast<uint32>(Data[At]) <= '9'; };
	auto IsAt = [this](int32 At, uint32 Char) { return At < Length && static_cast<uint32>(Data[At]) == Char; };

	if (IsAt(Position, '-'))
	{
		++Position;
	}
	if (!IsDigitAt(Position))
	{
		Fail(TEXT("Invalid number: a digit was expected."), Notation);
		return false;
	}
	if (IsAt(Position, '0'))
	{
		++Position;
		if (IsDigitAt(Position))
		{
			Fail(TEXT("Invalid number: leading zeros are not allowed."), Notation);
			return false;
		}
	}
	else
	{
		while (IsDigitAt(Position))
		{
			++Position;
		}
	}
	if (IsAt(Position, '.'))
	{
		++Position;
		if (!IsDigitAt(Position))
		{
			Fail(TEXT("Invalid number: a digit was expected after '.'."), Notation);
			return false;
		}
		while (IsDigitAt(Position))
		{
			++Position;
		}
	}
	if (IsAt(Position, 'e') || IsAt(Position, 'E'))
	{
		++Position;
		if (IsAt(Position, '+') || IsAt(Position, '-'))
		{
			++Position;
		}
		if (!IsDigitAt(Position))
		{
			Fail(TEXT("Invalid number: a digit was expected in the exponent."), Notation);
			return false;
		}
		while (IsDigitAt(Position))
		{
			++Position;
		}
	}

	NumberText = FString::ConstructFromPtrSize(Data + Start, Position - Start);
	NumberValue = UE::Json::Private::ParseDouble(NumberText);
	if (!std::isfinite(NumberValue))
	{
		Position = Start;
		Fail(TEXT("Number out of range."), Notation);
		return false;
	}
	return true;
}

template <class CharType>
bool TJsonReader<CharType>::SkipContainer(EJson Kind)
{
	const int32 Depth = ParseState.Num();
	if (Depth == 0 || ParseState.Top() != Kind || !ErrorMessage.IsEmpty())
	{
		return false;
	}
	EJsonNotation Notation;
	while (ReadNext(Notation))
	{
		if (Notation == EJsonNotation::Error)
		{
			return false;
		}
		if (ParseState.Num() < Depth)
		{
			return true;
		}
	}
	return false;
}

template <class CharType>
bool TJsonReader<CharType>::SkipObject()
{
	return SkipContainer(EJson::Object);
}

template <class CharType>
bool TJsonReader<CharType>::SkipArray()
{
	return SkipContainer(EJson::Array);
}

template class TJsonReader<TCHAR>;
template class TJsonReader<UTF8CHAR>;
