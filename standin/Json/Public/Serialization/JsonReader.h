// Stand-in for the engine's Serialization/JsonReader.h: the pull reader of JSON text and TJsonReaderFactory.
#pragma once

#include "CoreMinimal.h"
#include "Containers/StringView.h"
#include "Serialization/JsonTypes.h"

#include <type_traits>

namespace UE::Json
{
	// Objects and arrays nested deeper than this are refused: the text comes from outside.
	inline constexpr int32 MaxReaderNestingDepth = 1024;
}

class FJsonSerializer;

// Reads strict JSON (RFC 8259) one token at a time, from TCHAR text or from UTF-8 bytes (whose strings become
// FString as FUTF8ToTCHAR would make them: a malformed sequence gives U+FFFD). The top-level value may be of any
// kind; anything but white space after it is an error, as are raw control characters in strings, unknown escapes,
// lone surrogates in \u escapes, numbers outside the JSON grammar or the range of a double, trailing commas and
// nesting beyond the limit above.
template <class CharType = TCHAR>
class TJsonReader
{
	static_assert(std::is_same_v<CharType, TCHAR> || std::is_same_v<CharType, UTF8CHAR>, "The stand-in JSON reader reads TCHAR and UTF-8 text");

public:
	virtual ~TJsonReader() = default;

	// The next token. False at the clean end of the input or once an error was met (then Notation is Error);
	// a token that fails to read gives true with Notation Error and the message in GetErrorMessage().
	bool ReadNext(EJsonNotation& Notation);

	// After ObjectStart (or ArrayStart): reads up to and including the matching end.
	bool SkipObject();
	bool SkipArray();

	// The member name of the last token read inside an object; empty elsewhere.
	const FString& GetIdentifier() const { return Identifier; }
	const FString& GetValueAsString() const { return StringValue; }
	double GetValueAsNumber() const { return NumberValue; }
	// The number's text exactly as it appeared.
	const FString& GetValueAsNumberString() const { return NumberText; }
	bool GetValueAsBoolean() const { return BoolValue; }

	const FString& GetErrorMessage() const { return ErrorMessage; }
	uint32 GetLineNumber() const;
	uint32 GetCharacterNumber() const;

protected:
	// Reads TCHAR text it holds itself.
	explicit TJsonReader(FString&& InContent);
	// Reads text it does not own: the caller keeps it alive while the reader reads.
	explicit TJsonReader(TStringView<CharType> InView);

private:
	friend class FJsonSerializer;

	// The string value just read, handed over whole (the serializer keeps it in the tree without a copy).
	FString TakeValueAsString() { return MoveTemp(StringValue); }

	bool AtEnd() const { return Position >= Length; }
	uint32 Peek() const { return static_cast<uint32>(Data[Position]); }
	void SkipWhiteSpace();
	bool Fail(const TCHAR* Message, EJsonNotation& Notation);
	bool ReadValue(EJsonNotation& Notation);
	bool OpenContainer(EJson Kind, EJsonNotation& Notation);
	bool CloseContainer(EJsonNotation& Notation);
	void CompleteValue();
	bool ParseString(FString& Out, EJsonNotation& Notation);
	template <class SinkType>
	bool ScanString(SinkType& Sink, EJsonNotation& Notation);
	bool ParseHex4(uint32& OutCode);
	bool ParseNumber(EJsonNotation& Notation);
	bool ParseLiteral(const ANSICHAR* Word, int32 WordLength);
	bool SkipContainer(EJson Kind);

	FString Content;
	const CharType* Data = nullptr;
	int32 Length = 0;
	int32 Position = 0;

	TArray<EJson> ParseState;
	// Inside the innermost container: a value was read, so ',' or the closing bracket comes next.
	bool bAfterValue = false;
	bool bFinishedReadingRootValue = false;

	FString Identifier;
	FString StringValue;
	FString NumberText;
	double NumberValue = 0.0;
	bool BoolValue = false;
	FString ErrorMessage;
};

template <class CharType = TCHAR>
class TJsonStringReader;

template <>
class TJsonStringReader<TCHAR> : public TJsonReader<TCHAR>
{
public:
	static TSharedRef<TJsonStringReader<TCHAR>> Create(const FString& JsonString)
	{
		return MakeShareable(new TJsonStringReader(FString(JsonString)));
	}

	static TSharedRef<TJsonStringReader<TCHAR>> Create(FString&& JsonString)
	{
		return MakeShareable(new TJsonStringReader(MoveTemp(JsonString)));
	}

protected:
	explicit TJsonStringReader(FString&& InContent)
		: TJsonReader<TCHAR>(MoveTemp(InContent))
	{
	}
};

// Reads text it does not own: the viewed characters must outlive the reader.
template <class CharType = TCHAR>
class TJsonStringViewReader : public TJsonReader<CharType>
{
public:
	static TSharedRef<TJsonStringViewReader> Create(TStringView<CharType> JsonString)
	{
		return MakeShareable(new TJsonStringViewReader(JsonString));
	}

protected:
	explicit TJsonStringViewReader(TStringView<CharType> JsonString)
		: TJsonReader<CharType>(JsonString)
	{
	}
};

template <class CharType = TCHAR>
class TJsonReaderFactory
{
public:
	static TSharedRef<TJsonReader<TCHAR>> Create(const FString& JsonString)
		requires std::is_same_v<CharType, TCHAR>
	{
		return TJsonStringReader<TCHAR>::Create(JsonString);
	}

	static TSharedRef<TJsonReader<TCHAR>> Create(FString&& JsonString)
		requires std::is_same_v<CharType, TCHAR>
	{
		return TJsonStringReader<TCHAR>::Create(MoveTemp(JsonString));
	}

	static TSharedRef<TJsonReader<CharType>> CreateFromView(TStringView<CharType> JsonString)
	{
		return TJsonStringViewReader<CharType>::Create(JsonString);
	}
};

extern template class TJsonReader<TCHAR>;
extern template class TJsonReader<UTF8CHAR>;
