#include "Serialization/JsonSerializer.h"

namespace
{
	// One open object or array while the tree is built; the reader bounds how many there can be.
	struct FOpenContainer
	{
		TSharedPtr<FJsonObject> Object;
		TArray<TSharedPtr<FJsonValue>> Array;
		// The member name under which the finished container goes into its parent object.
		FString Identifier;
	};

	void AddToParent(TArray<FOpenContainer>& Stack, const FString& Identifier, TSharedPtr<FJsonValue>&& Value, TSharedPtr<FJsonValue>& OutRoot)
	{
		if (Stack.Num() == 0)
		{
			OutRoot = MoveTemp(Value);
			return;
		}
		FOpenContainer& Parent = Stack.Top();
		if (Parent.Object.IsValid())
		{
			// A repeated name replaces the earlier value in its place, as FJsonObject::SetField does.
			Parent.Object->SetField(Identifier, Value);
		}
		else
		{
			Parent.Array.Add(MoveTemp(Value));
		}
	}
}

template <class CharType>
bool FJsonSerializer::ReadTree(TJsonReader<CharType>& Reader, TSharedPtr<FJsonValue>& OutRoot, EFlags Options)
{
	TArray<FOpenContainer> Stack;
	TSharedPtr<FJsonValue> Root;
	EJsonNotation Notation;
	while (Reader.ReadNext(Notation))
	{
		switch (Notation)
		{
		case EJsonNotation::ObjectStart:
		{
			Stack.AddDefaulted();
			Stack.Last().Object = MakeShared<FJsonObject>();
			Stack.Last().Identifier = Reader.GetIdentifier();
			break;
		}
		case EJsonNotation::ArrayStart:
		{
			Stack.AddDefaulted();
			Stack.Last().Identifier = Reader.GetIdentifier();
			break;
		}
		case EJsonNotation::ObjectEnd:
		case EJsonNotation::ArrayEnd:
		{
			if (Stack.Num() == 0)
			{
				return false;
			}
			FOpenContainer Finished = Stack.Pop();
			TSharedPtr<FJsonValue> Value;
			if (Finished.Object.IsValid())
			{
				Value = MakeShared<FJsonValueObject>(Finished.Object);
			}
			else
			{
				Value = MakeShared<FJsonValueArray>(MoveTemp(Finished.Array));
			}
			AddToParent(Stack, Finished.Identifier, MoveTemp(Value), Root);
			break;
		}
		case EJsonNotation::String:
			// The reader's string is handed over, not copied: a long one (a base64 file) is held once.
			AddToParent(Stack, Reader.GetIdentifier(), MakeShared<FJsonValueString>(Reader.TakeValueAsString()), Root);
			break;
		case EJsonNotation::Number:
			if (EnumHasAnyFlags(Options, FJsonSerializer::EFlags::StoreNumbersAsStrings))
			{
				AddToParent(Stack, Reader.GetIdentifier(), MakeShared<FJsonValueNumberString>(Reader.GetValueAsNumberString()), Root);
			}
			else
			{
				AddToParent(Stack, Reader.GetIdentifier(), MakeShared<FJsonValueNumber>(Reader.GetValueAsNumber()), Root);
			}
			break;
		case EJsonNotation::Boolean:
			AddToParent(Stack, Reader.GetIdentifier(), MakeShared<FJsonValueBoolean>(Reader.GetValueAsBoolean()), Root);
			break;
		case EJsonNotation::Null:
			AddToParent(Stack, Reader.GetIdentifier(), MakeShared<FJsonValueNull>(), Root);
			break;
		case EJsonNotation::Error:
		default:
			return false;
		}
	}
	if (!Reader.GetErrorMessage().IsEmpty() || Stack.Num() != 0 || !Root.IsValid())
	{
		return false;
	}
	OutRoot = MoveTemp(Root);
	return true;
}

template <class CharType>
bool FJsonSerializer::Deserialize(TJsonReader<CharType>& Reader, TSharedPtr<FJsonObject>& OutObject, EFlags InOptions)
{
	TSharedPtr<FJsonValue> Root;
	if (!ReadTree(Reader, Root, InOptions) || Root->Type != EJson::Object)
	{
		return false;
	}
	OutObject = Root->AsObject();
	return true;
}

template <class CharType>
bool FJsonSerializer::Deserialize(TJsonReader<CharType>& Reader, TArray<TSharedPtr<FJsonValue>>& OutArray, EFlags InOptions)
{
	TSharedPtr<FJsonValue> Root;
	if (!ReadTree(Reader, Root, InOptions) || Root->Type != EJson::Array)
	{
		return false;
	}
	OutArray = Root->AsArray();
	return true;
}

template <class CharType>
bool FJsonSerializer::Deserialize(TJsonReader<CharType>& Reader, TSharedPtr<FJsonValue>& OutValue, EFlags InOptions)
{
	TSharedPtr<FJsonValue> Root;
	if (!ReadTree(Reader, Root, InOptions))
	{
		return false;
	}
	OutValue = MoveTemp(Root);
	return true;
}

template bool FJsonSerializer::Deserialize(TJsonReader<TCHAR>&, TSharedPtr<FJsonObject>&, EFlags);
template bool FJsonSerializer::Deserialize(TJsonReader<TCHAR>&, TArray<TSharedPtr<FJsonValue>>&, EFlags);
template bool FJsonSerializer::Deserialize(TJsonReader<TCHAR>&, TSharedPtr<FJsonValue>&, EFlags);
template bool FJsonSerializer::Deserialize(TJsonReader<UTF8CHAR>&, TSharedPtr<FJsonObject>&, EFlags);
template bool FJsonSerializer::Deserialize(TJsonReader<UTF8CHAR>&, TArray<TSharedPtr<FJsonValue>>&, EFlags);
template bool FJsonSerializer::Deserialize(TJsonReader<UTF8CHAR>&, TSharedPtr<FJsonValue>&, EFlags);
