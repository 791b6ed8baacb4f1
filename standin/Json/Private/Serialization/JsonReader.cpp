#include "Serialization/JsonReader.h"

#include "JsonNumberText.h"

#include <cmath>

TJsonReader<TCHAR>::TJsonReader(FString&& InContent)
	: Content(MoveTemp(InContent))
{
	Data = *Content;
	Length = Content.Len();
}

TSharedRef<TJsonReader<TCHAR>> TJsonReader<TCHAR>::Create(const FString& JsonString)
{
	return MakeShareable(new TJsonReader<TCHAR>(FString(JsonString)));
}

TSharedRef<TJsonReader<TCHAR>> TJsonReader<TCHAR>::Create(FString&& JsonString)
{
	return MakeShareable(new TJsonReader<TCHAR>(MoveTemp(JsonString)));
}

uint32 TJsonReader<TCHAR>::GetLineNumber() const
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

uint32 TJsonReader<TCHAR>::GetCharacterNumber() const
{
	uint32 Column = 1;
	for (int32 Index = 0; Index < Position && Index < Length; ++Index)
	{
		Column = Data[Index] == TCHAR('\n') ? 1 : Column + 1;
	}
	return Column;
}

void TJsonReader<TCHAR>::SkipWhiteSpace()
{
	while (Position < Length)
	{
		const TCHAR Char = Data[Position];
		if (Char != TCHAR(' ') && Char != TCHAR('\t') && Char != TCHAR('\n') && Char != TCHAR('\r'))
		{
			break;
		}
		++Position;
	}
}

bool TJsonReader<TCHAR>::Fail(const TCHAR* Message, EJsonNotation& Notation)
{
	ErrorMessage = FString::Printf(TEXT("%s Line: %u Ch: %u"), Message, GetLineNumber(), GetCharacterNumber());
	Notation = EJsonNotation::Error;
	return true;
}

bool TJsonReader<TCHAR>::ReadNext(EJsonNotation& Notation)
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
	const TCHAR Close = Container == EJson::Object ? TCHAR('}') : TCHAR(']');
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

bool TJsonReader<TCHAR>::ReadValue(EJsonNotation& Notation)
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
		if (!ParseLiteral(TEXT("true"), 4))
		{
			return Fail(TEXT("Invalid literal: 'true' was expected."), Notation);
		}
		BoolValue = true;
		Notation = EJsonNotation::Boolean;
		CompleteValue();
		return true;
	case TCHAR('f'):
		if (!ParseLiteral(TEXT("false"), 5))
		{
			return Fail(TEXT("Invalid literal: 'false' was expected."), Notation);
		}
		BoolValue = false;
		Notation = EJsonNotation::Boolean;
		CompleteValue();
		return true;
	case TCHAR('n'):
		if (!ParseLiteral(TEXT("null"), 4))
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

bool TJsonReader<TCHAR>::OpenContainer(EJson Kind, EJsonNotation& Notation)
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

bool TJsonReader<TCHAR>::CloseContainer(EJsonNotation& Notation)
{
	++Position;
	const EJson Kind = ParseState.Pop();
	Notation = Kind == EJson::Object ? EJsonNotation::ObjectEnd : EJsonNotation::ArrayEnd;
	CompleteValue();
	return true;
}

void TJsonReader<TCHAR>::CompleteValue()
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

bool TJsonReader<TCHAR>::ParseLiteral(const TCHAR* Word, int32 WordLength)
{
	if (Length - Position < WordLength)
	{
		return false;
	}
	for (int32 Index = 0; Index < WordLength; ++Index)
	{
		if (Data[Position + Index] != Word[Index])
		{
			return false;
		}
	}
	Position += WordLength;
	return true;
}

bool TJsonReader<TCHAR>::ParseHex4(uint32& OutCode)
{
	if (Length - Position < 4)
	{
		return false;
	}
	uint32 Code = 0;
	for (int32 Index = 0; Index < 4; ++Index)
	{
		const TCHAR Char = Data[Position + Index];
		uint32 Digit = 0;
		if (Char >= TCHAR('0') && Char <= TCHAR('9'))
		{
			Digit = Char - TCHAR('0');
		}
		else if (Char >= TCHAR('a') && Char <= TCHAR('f'))
		{
			Digit = Char - TCHAR('a') + 10;
		}
		else if (Char >= TCHAR('A') && Char <= TCHAR('F'))
		{
			Digit = Char - TCHAR('A') + 10;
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

bool TJsonReader<TCHAR>::ParseString(FString& Out, EJsonNotation& Notation)
{
	Out.Empty();
	++Position; // opening quote
	for (;;)
	{
		if (AtEnd())
		{
			Fail(TEXT("Unterminated string."), Notation);
			return false;
		}
		const TCHAR Char = Data[Position];
		if (Char == TCHAR('"'))
		{
			++Position;
			return true;
		}
		if (Char < TCHAR(0x20))
		{
			Fail(TEXT("Control character in a string: it must be escaped."), Notation);
			return false;
		}
		if (Char != TCHAR('\\'))
		{
			Out.AppendChar(Char);
			++Position;
			continue;
		}

		++Position;
		if (AtEnd())
		{
			Fail(TEXT("Unterminated string."), Notation);
			return false;
		}
		const TCHAR Escape = Data[Position++];
		switch (Escape)
		{
		case TCHAR('"'): Out.AppendChar(TCHAR('"')); break;
		case TCHAR('\\'): Out.AppendChar(TCHAR('\\')); break;
		case TCHAR('/'): Out.AppendChar(TCHAR('/')); break;
		case TCHAR('b'): Out.AppendChar(TCHAR('\b')); break;
		case TCHAR('f'): Out.AppendChar(TCHAR('\f')); break;
		case TCHAR('n'): Out.AppendChar(TCHAR('\n')); break;
		case TCHAR('r'): Out.AppendChar(TCHAR('\r')); break;
		case TCHAR('t'): Out.AppendChar(TCHAR('\t')); break;
		case TCHAR('u'):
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
				if (Length - Position < 2 || Data[Position] != TCHAR('\\') || Data[Position + 1] != TCHAR('u'))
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
				Out.AppendChar(static_cast<TCHAR>(Code));
				Out.AppendChar(static_cast<TCHAR>(Low));
				break;
			}
			if (Code == 0)
			{
				// FString ends at a NUL; a string with one inside cannot be represented.
				Fail(TEXT("Invalid \\u escape: NUL characters are not supported."), Notation);
				return false;
			}
			Out.AppendChar(static_cast<TCHAR>(Code));
			break;
		}
		default:
			--Position;
			Fail(TEXT("Bad JSON escaped char."), Notation);
			return false;
		}
	}
}

bool TJsonReader<TCHAR>::ParseNumber(EJsonNotation& Notation)
{
	const int32 Start = Position;
	auto IsDigitAt = [this](int32 At) { return At < Length && Data[At] >= TCHAR('0') && Data[At] <= TCHAR('9'); };

	if (Data[Position] == TCHAR('-'))
	{
		++Position;
	}
	if (!IsDigitAt(Position))
	{
		Fail(TEXT("Invalid number: a digit was expected."), Notation);
		return false;
	}
	if (Data[Position] == TCHAR('0'))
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
	if (Position < Length && Data[Position] == TCHAR('.'))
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
	if (Position < Length && (Data[Position] == TCHAR('e') || Data[Position] == TCHAR('E')))
	{
		++Position;
		if (Position < Length && (Data[Position] == TCHAR('+') || Data[Position] == TCHAR('-')))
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

	NumberText = Content.Mid(Start, Position - Start);
	NumberValue = UE::Json::Private::ParseDouble(NumberText);
	if (!std::isfinite(NumberValue))
	{
		Position = Start;
		Fail(TEXT("Number out of range."), Notation);
		return false;
	}
	return true;
}

bool TJsonReader<TCHAR>::SkipContainer(EJson Kind)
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

bool TJsonReader<TCHAR>::SkipObject()
{
	return SkipContainer(EJson::Object);
}

bool TJsonReader<TCHAR>::SkipArray()
{
	return SkipContainer(EJson::Array);
}
