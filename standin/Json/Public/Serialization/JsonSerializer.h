// Stand-in for the engine's Serialization/JsonSerializer.h: FJsonSerializer, between JSON text and FJsonValue trees.
#pragma once

#include "CoreMinimal.h"
#include "Serialization/JsonTypes.h"
#include "Dom/JsonValue.h"
#include "Dom/JsonObject.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonWriter.h"

namespace UE::Json::Private
{
	// Whether the text follows the JSON number grammar exactly.
	bool IsJsonNumberText(const FString& Text);
}

class FJsonSerializer
{
public:
	enum class EFlags
	{
		None = 0,
		// Numbers become FJsonValueNumberString, keeping their text (no precision lost).
		StoreNumbersAsStrings = 1,
	};

	// Each reads the whole input: it fails on a syntax error, on anything but white space after the top-level value,
	// and when the top-level value is not of the kind asked for. On failure the output is left as it was.
	// For readers of TCHAR text and of UTF-8 bytes alike.
	template <class CharType>
	static bool Deserialize(TJsonReader<CharType>& Reader, TSharedPtr<FJsonObject>& OutObject, EFlags InOptions = EFlags::None);
	template <class CharType>
	static bool Deserialize(TJsonReader<CharType>& Reader, TArray<TSharedPtr<FJsonValue>>& OutArray, EFlags InOptions = EFlags::None);
	template <class CharType>
	static bool Deserialize(TJsonReader<CharType>& Reader, TSharedPtr<FJsonValue>& OutValue, EFlags InOptions = EFlags::None);

	template <class ReaderType>
	static bool Deserialize(const TSharedRef<ReaderType>& Reader, TSharedPtr<FJsonObject>& OutObject, EFlags InOptions = EFlags::None)
	{
		return Deserialize(AsReader(*Reader), OutObject, InOptions);
	}

	template <class ReaderType>
	static bool Deserialize(const TSharedRef<ReaderType>& Reader, TArray<TSharedPtr<FJsonValue>>& OutArray, EFlags InOptions = EFlags::None)
	{
		return Deserialize(AsReader(*Reader), OutArray, InOptions);
	}

	template <class ReaderType>
	static bool Deserialize(const TSharedRef<ReaderType>& Reader, TSharedPtr<FJsonValue>& OutValue, EFlags InOptions = EFlags::None)
	{
		return Deserialize(AsReader(*Reader), OutValue, InOptions);
	}

	// Serialize returns the writer's Close() result when bCloseWriter is set (true when everything opened was closed).
	template <class CharType, class PrintPolicy>
	static bool Serialize(const TSharedRef<FJsonObject>& Object, TJsonWriter<CharType, PrintPolicy>& Writer, bool bCloseWriter = true)
	{
		WriteObject(*Object, Writer);
		return Finish(Writer, bCloseWriter);
	}

	template <class CharType, class PrintPolicy>
	static bool Serialize(const TArray<TSharedPtr<FJsonValue>>& Array, TJsonWriter<CharType, PrintPolicy>& Writer, bool bCloseWriter = true)
	{
		WriteArray(Array, Writer);
		return Finish(Writer, bCloseWriter);
	}

	// An empty identifier writes the value alone (top level or array element); otherwise as a member of the open object.
	template <class CharType, class PrintPolicy>
	static bool Serialize(const TSharedPtr<FJsonValue>& Value, const FString& Identifier, TJsonWriter<CharType, PrintPolicy>& Writer, bool bCloseWriter = true)
	{
		WriteValue(Value, Identifier.IsEmpty() ? nullptr : &Identifier, Writer);
		return Finish(Writer, bCloseWriter);
	}

	template <class WriterType>
	static bool Serialize(const TSharedRef<FJsonObject>& Object, const TSharedRef<WriterType>& Writer, bool bCloseWriter = true)
	{
		return Serialize(Object, *Writer, bCloseWriter);
	}

	template <class WriterType>
	static bool Serialize(const TArray<TSharedPtr<FJsonValue>>& Array, const TSharedRef<WriterType>& Writer, bool bCloseWriter = true)
	{
		return Serialize(Array, *Writer, bCloseWriter);
	}

	template <class WriterType>
	static bool Serialize(const TSharedPtr<FJsonValue>& Value, const FString& Identifier, const TSharedRef<WriterType>& Writer, bool bCloseWriter = true)
	{
		return Serialize(Value, Identifier, *Writer, bCloseWriter);
	}

private:
	// The reader class a derived reader (a string or view reader) is.
	template <class CharType>
	static TJsonReader<CharType>& AsReader(TJsonReader<CharType>& Reader)
	{
		return Reader;
	}

	// Builds the whole tree without recursion; true only when the input held exactly one valid value.
	template <class CharType>
	static bool ReadTree(TJsonReader<CharType>& Reader, TSharedPtr<FJsonValue>& OutRoot, EFlags Options);

	template <class CharType, class PrintPolicy>
	static bool Finish(TJsonWriter<CharType, PrintPolicy>& Writer, bool bCloseWriter)
	{
		return bCloseWriter ? Writer.Close() : true;
	}

	template <class CharType, class PrintPolicy>
	static void WriteObject(const FJsonObject& Object, TJsonWriter<CharType, PrintPolicy>& Writer)
	{
		Writer.WriteObjectStart();
		for (const auto& Pair : Object.Values)
		{
			WriteValue(Pair.Value, &Pair.Key, Writer);
		}
		Writer.WriteObjectEnd();
	}

	template <class CharType, class PrintPolicy>
	static void WriteArray(const TArray<TSharedPtr<FJsonValue>>& Array, TJsonWriter<CharType, PrintPolicy>& Writer)
	{
		Writer.WriteArrayStart();
		for (const TSharedPtr<FJsonValue>& Element : Array)
		{
			WriteValue(Element, nullptr, Writer);
		}
		Writer.WriteArrayEnd();
	}

	// Identifier is set for object members; a member of kind None is left out.
	template <class CharType, class PrintPolicy>
	static void WriteValue(const TSharedPtr<FJsonValue>& Value, const FString* Identifier, TJsonWriter<CharType, PrintPolicy>& Writer)
	{
		if (Value.IsValid() && Value->Type == EJson::None)
		{
			return;
		}
		if (Identifier)
		{
			Writer.WriteIdentifierPrefix(*Identifier);
		}
		if (!Value.IsValid())
		{
			Writer.WriteNull();
			return;
		}
		switch (Value->Type)
		{
		case EJson::String:
			Writer.WriteValue(Value->AsString());
			break;
		case EJson::Number:
			WriteNumber(*Value, Writer);
			break;
		case EJson::Boolean:
			Writer.WriteValue(Value->AsBool());
			break;
		case EJson::Array:
			WriteArray(Value->AsArray(), Writer);
			break;
		case EJson::Object:
			if (const TSharedPtr<FJsonObject>& Object = Value->AsObject(); Object.IsValid())
			{
				WriteObject(*Object, Writer);
			}
			else
			{
				Writer.WriteNull();
			}
			break;
		case EJson::Null:
		case EJson::None:
		default:
			Writer.WriteNull();
			break;
		}
	}

	template <class CharType, class PrintPolicy>
	static void WriteNumber(const FJsonValue& Value, TJsonWriter<CharType, PrintPolicy>& Writer)
	{
		if (const FJsonValueNumberString* NumberString = dynamic_cast<const FJsonValueNumberString*>(&Value))
		{
			FString Text;
			if (NumberString->TryGetString(Text) && UE::Json::Private::IsJsonNumberText(Text))
			{
				Writer.WriteRawNumberValue(Text);
				return;
			}
		}
		Writer.WriteValue(Value.AsNumber());
	}
};

ENUM_CLASS_FLAGS(FJsonSerializer::EFlags);
