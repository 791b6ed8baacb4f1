// Stand-in for the engine's Serialization/JsonWriter.h: TJsonWriter, TJsonStringWriter and TJsonWriterFactory.
#pragma once

#include "CoreMinimal.h"
#include "Serialization/JsonTypes.h"
#include "Policies/PrettyJsonPrintPolicy.h"

#include <charconv>
#include <cstddef>
#include <type_traits>

class FJsonSerializer;

// Writes JSON text token by token into an FString. The pretty layout follows the engine's: members on their own
// lines, "key": value, short values (numbers, booleans, null) of an array on one line, strings, objects and arrays in
// an array each on a new line, the brace of a named object on the line after its name.
template <class CharType = TCHAR, class PrintPolicy = TPrettyJsonPrintPolicy<CharType>>
class TJsonWriter
{
	static_assert(std::is_same_v<CharType, TCHAR>, "The stand-in JSON writer writes TCHAR text only");

public:
	static TSharedRef<TJsonWriter> Create(FString* const InStream, int32 InitialIndentLevel = 0)
	{
		return MakeShareable(new TJsonWriter(InStream, InitialIndentLevel));
	}

	virtual ~TJsonWriter() = default;

	int32 GetIndentLevel() const { return IndentLevel; }

	EJson GetCurrentElementType() const { return Stack.Num() > 0 ? Stack.Top() : EJson::None; }

	bool CanWriteValueWithoutIdentifier() const
	{
		return Stack.Num() <= 0 || Stack.Top() == EJson::Array || PreviousTokenWritten == EJsonToken::Identifier;
	}

	bool CanWriteObjectWithoutIdentifier() const { return CanWriteValueWithoutIdentifier(); }

	bool CanWriteObjectStart() const { return CanWriteObjectWithoutIdentifier(); }

	void WriteObjectStart()
	{
		check(CanWriteObjectWithoutIdentifier());
		WriteCommaIfNeeded();
		if (PreviousTokenWritten != EJsonToken::None)
		{
			PrintPolicy::WriteLineTerminator(Stream);
			PrintPolicy::WriteTabs(Stream, IndentLevel);
		}
		PrintPolicy::WriteChar(Stream, CharType('{'));
		++IndentLevel;
		Stack.Push(EJson::Object);
		PreviousTokenWritten = EJsonToken::CurlyOpen;
	}

	void WriteObjectStart(const FString& Identifier)
	{
		WriteIdentifierPrefix(Identifier);
		WriteObjectStart();
	}

	void WriteObjectEnd()
	{
		check(GetCurrentElementType() == EJson::Object);
		PrintPolicy::WriteLineTerminator(Stream);
		--IndentLevel;
		PrintPolicy::WriteTabs(Stream, IndentLevel);
		PrintPolicy::WriteChar(Stream, CharType('}'));
		Stack.Pop();
		PreviousTokenWritten = EJsonToken::CurlyClose;
	}

	void WriteArrayStart()
	{
		check(CanWriteValueWithoutIdentifier());
		if (PreviousTokenWritten == EJsonToken::Identifier)
		{
			PrintPolicy::WriteSpace(Stream);
		}
		else
		{
			WriteCommaIfNeeded();
			if (PreviousTokenWritten != EJsonToken::None)
			{
				PrintPolicy::WriteLineTerminator(Stream);
				PrintPolicy::WriteTabs(Stream, IndentLevel);
			}
		}
		PrintPolicy::WriteChar(Stream, CharType('['));
		++IndentLevel;
		Stack.Push(EJson::Array);
		PreviousTokenWritten = EJsonToken::SquareOpen;
	}

	void WriteArrayStart(const FString& Identifier)
	{
		WriteIdentifierPrefix(Identifier);
		WriteArrayStart();
	}

	void WriteArrayEnd()
	{
		check(GetCurrentElementType() == EJson::Array);
		--IndentLevel;
		if (PreviousTokenWritten == EJsonToken::SquareClose || PreviousTokenWritten == EJsonToken::CurlyClose || PreviousTokenWritten == EJsonToken::String)
		{
			PrintPolicy::WriteLineTerminator(Stream);
			PrintPolicy::WriteTabs(Stream, IndentLevel);
		}
		else if (PreviousTokenWritten != EJsonToken::SquareOpen)
		{
			PrintPolicy::WriteSpace(Stream);
		}
		PrintPolicy::WriteChar(Stream, CharType(']'));
		Stack.Pop();
		PreviousTokenWritten = EJsonToken::SquareClose;
	}

	// A value in an array, at the top level, or after WriteIdentifierPrefix.
	template <class FValue>
	void WriteValue(FValue Value)
	{
		if constexpr (IsStringLike<FValue>())
		{
			WriteStringElement(FString(Value));
		}
		else
		{
			check(CanWriteValueWithoutIdentifier());
			WriteCommaIfNeeded();
			if (PreviousTokenWritten == EJsonToken::Identifier || PreviousTokenWritten == EJsonToken::SquareOpen || EJsonToken_IsShortValue(PreviousTokenWritten))
			{
				PrintPolicy::WriteSpace(Stream);
			}
			else if (PreviousTokenWritten != EJsonToken::None)
			{
				PrintPolicy::WriteLineTerminator(Stream);
				PrintPolicy::WriteTabs(Stream, IndentLevel);
			}
			PreviousTokenWritten = WriteValueOnly(Value);
		}
	}

	void WriteValue(const FString& Value) { WriteStringElement(Value); }

	void WriteValue(const TCHAR* Value) { WriteStringElement(FString(Value)); }

	template <class ElementType>
	void WriteValue(const TArray<ElementType>& Array)
	{
		WriteArrayStart();
		for (const ElementType& Element : Array)
		{
			WriteValue(Element);
		}
		WriteArrayEnd();
	}

	// A member of an object: equivalent to WriteIdentifierPrefix(Identifier) followed by WriteValue(Value).
	template <class FValue>
	void WriteValue(const FString& Identifier, FValue Value)
	{
		WriteIdentifierPrefix(Identifier);
		WriteValue(Value);
	}

	template <class ElementType>
	void WriteValue(const FString& Identifier, const TArray<ElementType>& Array)
	{
		WriteIdentifierPrefix(Identifier);
		WriteValue(Array);
	}

	void WriteNull() { WriteValue(nullptr); }

	void WriteNull(const FString& Identifier) { WriteValue(Identifier, nullptr); }

	// The text goes out as it is: the caller vouches that it is valid JSON.
	void WriteRawJSONValue(const FString& Value) { WriteRawValue(Value, EJsonToken::String); }

	void WriteRawJSONValue(const FString& Identifier, const FString& Value)
	{
		WriteIdentifierPrefix(Identifier);
		WriteRawJSONValue(Value);
	}

	void WriteIdentifierPrefix(const FString& Identifier)
	{
		check(GetCurrentElementType() == EJson::Object && PreviousTokenWritten != EJsonToken::Identifier);
		WriteCommaIfNeeded();
		PrintPolicy::WriteLineTerminator(Stream);
		PrintPolicy::WriteTabs(Stream, IndentLevel);
		WriteStringValue(Identifier);
		PrintPolicy::WriteChar(Stream, CharType(':'));
		PreviousTokenWritten = EJsonToken::Identifier;
	}

	// True when every object and array that was opened has been closed.
	virtual bool Close() { return Stack.Num() == 0 && PreviousTokenWritten != EJsonToken::Identifier; }

protected:
	friend class FJsonSerializer;

	// Number text kept from the reader: written as it is, laid out like a number.
	void WriteRawNumberValue(const FString& Value) { WriteRawValue(Value, EJsonToken::Number); }

	TJsonWriter(FString* const InStream, int32 InitialIndentLevel)
		: Stream(InStream)
		, IndentLevel(InitialIndentLevel)
	{
		check(Stream != nullptr);
	}

	template <class T>
	static constexpr bool IsStringLike()
	{
		using D = std::decay_t<T>;
		return std::is_same_v<D, FString> || std::is_same_v<D, const TCHAR*> || std::is_same_v<D, TCHAR*>;
	}

	void WriteCommaIfNeeded()
	{
		if (PreviousTokenWritten != EJsonToken::CurlyOpen && PreviousTokenWritten != EJsonToken::SquareOpen
			&& PreviousTokenWritten != EJsonToken::Identifier && PreviousTokenWritten != EJsonToken::None)
		{
			PrintPolicy::WriteChar(Stream, CharType(','));
		}
	}

	void WriteStringElement(const FString& Value)
	{
		check(CanWriteValueWithoutIdentifier());
		WriteCommaIfNeeded();
		if (PreviousTokenWritten == EJsonToken::Identifier)
		{
			PrintPolicy::WriteSpace(Stream);
		}
		else if (PreviousTokenWritten != EJsonToken::None)
		{
			PrintPolicy::WriteLineTerminator(Stream);
			PrintPolicy::WriteTabs(Stream, IndentLevel);
		}
		WriteStringValue(Value);
		PreviousTokenWritten = EJsonToken::String;
	}

	void WriteRawValue(const FString& Value, EJsonToken LayoutAs)
	{
		check(CanWriteValueWithoutIdentifier());
		WriteCommaIfNeeded();
		const bool bShort = EJsonToken_IsShortValue(LayoutAs);
		if (PreviousTokenWritten == EJsonToken::Identifier
			|| (bShort && (PreviousTokenWritten == EJsonToken::SquareOpen || EJsonToken_IsShortValue(PreviousTokenWritten))))
		{
			PrintPolicy::WriteSpace(Stream);
		}
		else if (PreviousTokenWritten != EJsonToken::None)
		{
			PrintPolicy::WriteLineTerminator(Stream);
			PrintPolicy::WriteTabs(Stream, IndentLevel);
		}
		PrintPolicy::WriteString(Stream, Value);
		PreviousTokenWritten = LayoutAs;
	}

	template <class T>
	EJsonToken WriteValueOnly(const T& Value)
	{
		using D = std::decay_t<T>;
		if constexpr (std::is_same_v<D, bool>)
		{
			PrintPolicy::WriteString(Stream, Value ? TEXT("true") : TEXT("false"));
			return Value ? EJsonToken::True : EJsonToken::False;
		}
		else if constexpr (std::is_same_v<D, std::nullptr_t>)
		{
			PrintPolicy::WriteString(Stream, TEXT("null"));
			return EJsonToken::Null;
		}
		else if constexpr (std::is_same_v<D, float>)
		{
			PrintPolicy::WriteFloat(Stream, Value);
			return EJsonToken::Number;
		}
		else if constexpr (std::is_floating_point_v<D>)
		{
			PrintPolicy::WriteDouble(Stream, static_cast<double>(Value));
			return EJsonToken::Number;
		}
		else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>)
		{
			char Buffer[32];
			std::to_chars_result Result;
			if constexpr (std::is_enum_v<D>)
			{
				Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), static_cast<int64>(Value));
			}
			else if constexpr (std::is_signed_v<D>)
			{
				Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), static_cast<int64>(Value));
			}
			else
			{
				Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), static_cast<uint64>(Value));
			}
			for (const char* It = Buffer; It != Result.ptr; ++It)
			{
				PrintPolicy::WriteChar(Stream, CharType(*It));
			}
			return EJsonToken::Number;
		}
		else
		{
			static_assert(sizeof(D) == 0, "TJsonWriter::WriteValue: unsupported value type");
			return EJsonToken::None;
		}
	}

	// A quoted JSON string: quote, backslash and the control characters escaped; '/' and non-ASCII kept as they are.
	void WriteStringValue(const FString& String)
	{
		static constexpr char HexDigits[] = "0123456789abcdef";
		PrintPolicy::WriteChar(Stream, CharType('"'));
		const int32 Length = String.Len();
		const TCHAR* Data = *String;
		for (int32 Index = 0; Index < Length; ++Index)
		{
			const TCHAR Char = Data[Index];
			switch (Char)
			{
			case TCHAR('"'): PrintPolicy::WriteString(Stream, TEXT("\\\"")); break;
			case TCHAR('\\'): PrintPolicy::WriteString(Stream, TEXT("\\\\")); break;
			case TCHAR('\b'): PrintPolicy::WriteString(Stream, TEXT("\\b")); break;
			case TCHAR('\f'): PrintPolicy::WriteString(Stream, TEXT("\\f")); break;
			case TCHAR('\n'): PrintPolicy::WriteString(Stream, TEXT("\\n")); break;
			case TCHAR('\r'): PrintPolicy::WriteString(Stream, TEXT("\\r")); break;
			case TCHAR('\t'): PrintPolicy::WriteString(Stream, TEXT("\\t")); break;
			default:
				if (Char < TCHAR(0x20))
				{
					PrintPolicy::WriteString(Stream, TEXT("\\u00"));
					PrintPolicy::WriteChar(Stream, CharType(HexDigits[(Char >> 4) & 0xF]));
					PrintPolicy::WriteChar(Stream, CharType(HexDigits[Char & 0xF]));
				}
				else
				{
					PrintPolicy::WriteChar(Stream, Char);
				}
				break;
			}
		}
		PrintPolicy::WriteChar(Stream, CharType('"'));
	}

	FString* const Stream;
	TArray<EJson> Stack;
	EJsonToken PreviousTokenWritten = EJsonToken::None;
	int32 IndentLevel = 0;
};

// A writer whose output is an FString (the text is appended as it is written).
template <class PrintPolicy = TPrettyJsonPrintPolicy<TCHAR>>
class TJsonStringWriter : public TJsonWriter<TCHAR, PrintPolicy>
{
public:
	static TSharedRef<TJsonStringWriter> Create(FString* const InStream, int32 InitialIndent = 0)
	{
		return MakeShareable(new TJsonStringWriter(InStream, InitialIndent));
	}

protected:
	TJsonStringWriter(FString* const InOutString, int32 InitialIndent)
		: TJsonWriter<TCHAR, PrintPolicy>(InOutString, InitialIndent)
	{
	}
};

template <class CharType = TCHAR, class PrintPolicy = TPrettyJsonPrintPolicy<CharType>>
class TJsonWriterFactory
{
public:
	static TSharedRef<TJsonWriter<CharType, PrintPolicy>> Create(FString* const Stream, int32 InitialIndentLevel = 0)
	{
		return TJsonWriter<CharType, PrintPolicy>::Create(Stream, InitialIndentLevel);
	}
};
