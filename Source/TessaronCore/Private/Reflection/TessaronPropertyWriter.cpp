/*
 * Writes a JSON value into a reflected property of an object. WriteProperty checks its input,
 * records the object for undo if asked, and hands the value to the writer for the property's type;
 * after that it masks secret values and sends the change event. Arrays, maps and types without a
 * writer of their own are built in scratch memory and copied over the property only when the whole
 * value was accepted. Array elements and map values go through a second, stricter dispatcher,
 * which shares the same writers. Failures come back as text in the result.
 */
#include "TessaronPropertyWriter.h"

#include "TessaronReflectionReader.h"
#include "TessaronScratchValue.h"
#include "TessaronStructTextCheck.h"
#include "TessaronVerifiedNumber.h"

#include "CoreGlobals.h"
#include "Engine/World.h"
#include "Misc/FeedbackContext.h"
#include "Misc/PackageName.h"
#include "Policies/PrettyJsonPrintPolicy.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"
#include "UObject/EnumProperty.h"
#include "UObject/Object.h"
#include "UObject/TextProperty.h"
#include "UObject/UnrealType.h"

#include <cmath>

namespace Tessaron::PropertyWriter
{
	// Path names the writer that took the value, such as "fast_path:Bool" or "array"; it is not
	// the property's path.
	FWriteResult FWriteResult::Ok(const FString& InPath, const FString& InValueRepr)
	{
		FWriteResult Result;
		Result.bSuccess = true;
		Result.Path = InPath;
		Result.ValueRepr = InValueRepr;
		return Result;
	}

	FWriteResult FWriteResult::Fail(const FString& InError)
	{
		FWriteResult Result;
		Result.Error = InError;
		return Result;
	}
}

namespace PropertyWriterImpl
{
	using namespace Tessaron::PropertyWriter;

	using Tessaron::Reflection::FScratchValue;

	using Tessaron::Reflection::CheckReadBack;
	using Tessaron::Reflection::CheckReferenceString;
	using Tessaron::Reflection::CheckNumberKeyText;
	using Tessaron::Reflection::FImportComplaints;
	using Tessaron::Reflection::FitsInt64;
	using Tessaron::Reflection::FNumberText;
	using Tessaron::Reflection::FNumericSnapshot;
	using Tessaron::Reflection::ReadNumberText;
	using Tessaron::Reflection::UnreadAfterImport;
	using Tessaron::Reflection::WriteVerifiedNumber;

	FString JsonKindText(const TSharedPtr<FJsonValue>& Value)
	{
		return Value->Type == EJson::String ? Value->AsString() : FString();
	}

	// The value goes through the property's accessors because a bool may be one bit of a shared
	// byte, which a plain store would overwrite.
	FWriteResult WriteBool(const FBoolProperty* BoolProp, void* ValuePtr, const TSharedPtr<FJsonValue>& Value)
	{
		bool bNew = false;
		switch (Value->Type)
		{
		case EJson::Boolean:
			bNew = Value->AsBool();
			break;
		case EJson::Number:
		{
			const double Number = Value->AsNumber();
			// Any number but zero is true, NaN included.
			bNew = Number != 0.0 || std::isnan(Number);
			break;
		}
		case EJson::String:
		{
			const FString Lower = Value->AsString().ToLower();
			// Text other than these three words, in any case, is written as false and is not an
			// error: "on" gives false.
			bNew = Lower == TEXT("true") || Lower == TEXT("1") || Lower == TEXT("yes");
			break;
		}
		default:
			return FWriteResult::Fail(TEXT("FBoolProperty expects boolean/number/string"));
		}
		const bool bOld = BoolProp->GetPropertyValue(ValuePtr);
		BoolProp->SetPropertyValue(ValuePtr, bNew);
		const bool bRead = BoolProp->GetPropertyValue(ValuePtr);
		if (bRead != bNew)
		{
			BoolProp->SetPropertyValue(ValuePtr, bOld);
			return FWriteResult::Fail(FString::Printf(TEXT("write-verify failed: wrote %d read %d"), bNew ? 1 : 0, bRead ? 1 : 0));
		}
		return FWriteResult::Ok(TEXT("fast_path:Bool"), bNew ? TEXT("true") : TEXT("false"));
	}

	// Brings the accepted JSON kinds to one number form and leaves the store and its check to
	// WriteVerifiedNumber.
	FWriteResult WriteNumber(const FNumericProperty* Numeric, void* ValuePtr, const TSharedPtr<FJsonValue>& Value)
	{
		FNumberText Number;
		switch (Value->Type)
		{
		case EJson::Number:
			Number = FNumberText::FromJson(Value->AsNumber());
			break;
		case EJson::Boolean:
			ReadNumberText(Value->AsBool() ? TEXT("1") : TEXT("0"), false, Number);
			break;
		case EJson::String:
		{
			const FString Text = Value->AsString();
			// Text must be plain digits with an optional sign and point, so "1e5" is refused here.
			if (!Text.IsNumeric())
			{
				return FWriteResult::Fail(FString::Printf(TEXT("string '%s' is not numeric"), *Text));
			}
			// Digits are read as the whole number they are, not through a double.
			if (!ReadNumberText(Text, Numeric->IsFloatingPoint(), Number))
			{
				// Reached only when the exact reader declines the text. A double cannot hold every
				// large whole number: 9007199254740993 would become 9007199254740992.
				Number.Number = FCString::Atod(*Text);
			}
			break;
		}
		default:
			return FWriteResult::Fail(TEXT("numeric property expects number/boolean/numeric-string"));
		}
		return WriteVerifiedNumber(Numeric, ValuePtr, Number);
	}

	FWriteResult WriteString(const FStrProperty* StrProp, void* ValuePtr, const TSharedPtr<FJsonValue>& Value)
	{
		FString NewValue;
		switch (Value->Type)
		{
		case EJson::String:
			NewValue = Value->AsString();
			break;
		case EJson::Null:
			// Null clears the string: NewValue stays empty.
			break;
		case EJson::Number:
			// At least one decimal is kept, so the number 5 is stored as "5.0".
			NewValue = FString::SanitizeFloat(Value->AsNumber(), 1);
			break;
		case EJson::Boolean:
			NewValue = Value->AsBool() ? TEXT("true") : TEXT("false");
			break;
		default:
			return FWriteResult::Fail(TEXT("FStrProperty expects string/number/boolean/null"));
		}
		FString& Stored = FStrProperty::GetPropertyValue(ValuePtr);
		// The old text is moved out, not copied, so the failure branch has to move it back before
		// it returns.
		FString Old = MoveTemp(Stored);
		Stored = NewValue;
		if (!Stored.Equals(NewValue, ESearchCase::IgnoreCase))
		{
			// Copied before the old text returns, since the message quotes what was read.
			const FString Read = Stored;
			Stored = MoveTemp(Old);
			return FWriteResult::Fail(FString::Printf(TEXT("write-verify string failed: wrote '%s' read '%s'"), *NewValue, *Read));
		}
		return FWriteResult::Ok(TEXT("fast_path:Str"), NewValue);
	}

	FWriteResult WriteName(const FNameProperty* NameProp, void* ValuePtr, const TSharedPtr<FJsonValue>& Value)
	{
		FName NewValue;
		switch (Value->Type)
		{
		case EJson::String:
			NewValue = FName(*Value->AsString());
			break;
		case EJson::Null:
			// Null becomes the engine's empty name.
			NewValue = NAME_None;
			break;
		default:
			return FWriteResult::Fail(TEXT("FNameProperty expects string/null"));
		}
		FName& Stored = FNameProperty::GetPropertyValue(ValuePtr);
		const FName Old = Stored;
		Stored = NewValue;
		if (!(Stored == NewValue))
		{
			const FName Read = Stored;
			Stored = Old;
			return FWriteResult::Fail(
				FString::Printf(TEXT("write-verify name failed: wrote '%s' read '%s'"), *NewValue.ToString(), *Read.ToString()));
		}
		return FWriteResult::Ok(TEXT("fast_path:Name"), NewValue.ToString());
	}

	FWriteResult WriteText(void* ValuePtr, const TSharedPtr<FJsonValue>& Value)
	{
		FText NewValue;
		switch (Value->Type)
		{
		case EJson::String:
			// Text made from a plain string has no localization key, so writing over a localized
			// text drops its link to translations.
			NewValue = FText::FromString(Value->AsString());
			break;
		case EJson::Null:
			NewValue = FText::GetEmpty();
			break;
		default:
			return FWriteResult::Fail(TEXT("FTextProperty expects string/null"));
		}
		FTextProperty::GetPropertyValue(ValuePtr) = NewValue;
		return FWriteResult::Ok(TEXT("fast_path:Text"), NewValue.ToString());
	}

	// Only JSON strings are checked; the other kinds pass, as they hold no reference text.
	bool CheckReferenceText(const FProperty* Prop, const TSharedPtr<FJsonValue>& Value, FString& OutError)
	{
		return Value->Type != EJson::String || CheckReferenceString(Prop, Value->AsString(), OutError);
	}

	// The messages of one use of the text import: no text form, and a text the import refused.
	struct FImportTextErrors
	{
		const TCHAR* NoText;
		// Used as a format for Printf, so it needs exactly one %s for the refused text; NoText is
		// shown as it stands.
		const TCHAR* Refused;
	};

	// The route for types without a writer of their own: JSON becomes text, and the engine's text
	// import reads it. Each return before the final copy leaves the property untouched.
	FWriteResult WriteByImportText(FProperty* Prop, void* ValuePtr, UObject* Owner, const TSharedPtr<FJsonValue>& Value, const FImportTextErrors& Errors)
	{
		FString Text;
		if (!JsonValueToImportText(Value, Text))
		{
			return FWriteResult::Fail(Errors.NoText);
		}
		FString PathError;
		if (!CheckReferenceText(Prop, Value, PathError))
		{
			return FWriteResult::Fail(PathError);
		}
		// Imported on a copy, which replaces the value only once it reads back as the text asked: a set text
		// with a number its elements cannot hold, a text read in part, must leave the property as it was.
		const FScratchValue Copy(Prop);
		// The copy starts from the current value, not from a default, so the import works on the
		// same state it would find in the property.
		Prop->CopySingleValue(Copy.Get(), ValuePtr);
		FImportComplaints Complaints(GWarn);
		// Complaints is passed as the import's error output, so warnings raised while it reads can
		// still fail the write below.
		const TCHAR* End = Prop->ImportText_Direct(*Text, Copy.Get(), Owner, PPF_None, &Complaints);
		if (End == nullptr)
		{
			return FWriteResult::Fail(FString::Printf(Errors.Refused, *Text));
		}
		// The import stops where it no longer understands the text and still reports success, so
		// leftover text has to be looked for.
		if (const FString Unread = UnreadAfterImport(End); !Unread.IsEmpty())
		{
			return FWriteResult::Fail(FString::Printf(TEXT("ImportText of '%s' left '%s' unread"), *Text, *Unread));
		}
		if (FString Reason; !CheckReadBack(Prop, Copy.Get(), Text, Owner, Reason))
		{
			return FWriteResult::Fail(Complaints.Explain(FString::Printf(TEXT("ImportText of '%s' %s"), *Text, *Reason)));
		}
		// An import can succeed, read back well and still have warned; that counts as a failure
		// too.
		if (!Complaints.IsEmpty())
		{
			return FWriteResult::Fail(Complaints.Explain(FString::Printf(TEXT("ImportText of '%s' was not taken as it is"), *Text)));
		}
		// The first and only change to the real property.
		Prop->CopySingleValue(ValuePtr, Copy.Get());
		return FWriteResult::Ok(TEXT("import_text"), Text);
	}

	// All or nothing. An empty JSON array passes, as 0 of 0 elements succeeded, and empties the
	// property.
	FWriteResult WriteArray(const FWriteOptions& Options, FArrayProperty* ArrayProp, void* ValuePtr, const TSharedPtr<FJsonValue>& Value)
	{
		if (Value->Type != EJson::Array)
		{
			return FWriteResult::Fail(TEXT("FArrayProperty expects JSON array"));
		}
		const TArray<TSharedPtr<FJsonValue>>& Elements = Value->AsArray();
		const int32 Count = Elements.Num();
		FScratchValue Scratch(ArrayProp);
		FScriptArrayHelper Helper(ArrayProp, Scratch.Get());
		// All elements are made up front, so the address handed out for each index does not move
		// while the loop fills them.
		Helper.EmptyAndAddValues(Count);
		int32 Succeeded = 0;
		FString FirstError;
		for (int32 Index = 0; Index < Count; ++Index)
		{
			// The loop goes on after a failure so that the count is complete. With three elements
			// and a bad second one, the message says 2/3 ok and quotes the error at [1].
			const FWriteResult Element = WriteArrayElement(Options, ArrayProp->Inner, Helper.GetRawPtr(Index), Elements[Index]);
			if (Element.bSuccess)
			{
				++Succeeded;
			}
			else if (FirstError.IsEmpty())
			{
				FirstError = FString::Printf(TEXT("[%d]: %s"), Index, *Element.Error);
			}
		}
		if (Succeeded != Count)
		{
			return FWriteResult::Fail(FString::Printf(TEXT("array write rejected (property unchanged): %d/%d ok; first error: %s"), Succeeded, Count, *FirstError));
		}
		ArrayProp->CopySingleValue(ValuePtr, Scratch.Get());
		return FWriteResult::Ok(TEXT("array"), FString::Printf(TEXT("[%d items]"), Count));
	}

	// Each member becomes one pair: the member name is imported as the key, the member's JSON is written into
	// the value as an element. A JSON object's text is no map text the engine's import reads, so the pairs are
	// built one by one instead. All or nothing, like arrays.
	FWriteResult WriteMap(const FWriteOptions& Options, FMapProperty* MapProp, void* ValuePtr, const TSharedPtr<FJsonValue>& Value)
	{
		if (Value->Type != EJson::Object || !Value->AsObject().IsValid())
		{
			return FWriteResult::Fail(TEXT("FMapProperty expects JSON object"));
		}
		FString Text;
		// This text is only what the result reports; the map itself is built from the members
		// below.
		if (!JsonValueToImportText(Value, Text))
		{
			return FWriteResult::Fail(TEXT("could not serialize map JSON to text-form"));
		}
		const TMap<FString, TSharedPtr<FJsonValue>>& Members = Value->AsObject()->Values;
		FScratchValue Scratch(MapProp);
		FScriptMapHelper Helper(MapProp, Scratch.Get());
		int32 Succeeded = 0;
		FString FirstError;
		// The member that gave each key taken so far, by pair index: two members whose keys import as one key
		// ("1" and "01") would otherwise keep only the last pair.
		TMap<int32, FString> MemberOfPair;
		for (const TPair<FString, TSharedPtr<FJsonValue>>& Member : Members)
		{
			// Key and value are fresh for each member, so nothing from a refused member reaches
			// the next.
			FScratchValue Key(MapProp->KeyProp);
			FScratchValue Pair(MapProp->ValueProp);
			FString Error;
			if (CheckReferenceString(MapProp->KeyProp, Member.Key, Error))
			{
				const TCHAR* KeyEnd = MapProp->KeyProp->ImportText_Direct(*Member.Key, Key.Get(), nullptr, PPF_None, GWarn);
				const FString Unread = UnreadAfterImport(KeyEnd);
				// Looks for the imported key, not its text. With integer keys "1" and then "01",
				// the first is added, the second finds that pair, and the write fails with 1/2 ok,
				// naming '1' as the clash.
				const int32 Taken = KeyEnd ? Helper.FindMapIndexWithKey(Key.Get()) : INDEX_NONE;
				if (KeyEnd == nullptr)
				{
					Error = FString::Printf(TEXT("key does not import as %s"), *MapProp->KeyProp->GetCPPType());
				}
				else if (!Unread.IsEmpty())
				{
					Error = FString::Printf(TEXT("key is not read whole as %s ('%s' left)"), *MapProp->KeyProp->GetCPPType(), *Unread);
				}
				else if (FString RangeError; !CheckNumberKeyText(MapProp->KeyProp, Member.Key, RangeError))
				{
					Error = FString::Printf(TEXT("key is no %s value: %s"), *MapProp->KeyProp->GetCPPType(), *RangeError);
				}
				else if (Taken != INDEX_NONE)
				{
					Error = FString::Printf(TEXT("key is the same %s key as '%s'"), *MapProp->KeyProp->GetCPPType(), *MemberOfPair.FindRef(Taken));
				}
				else
				{
					const FWriteResult Element = WriteArrayElement(Options, MapProp->ValueProp, Pair.Get(), Member.Value);
					if (Element.bSuccess)
					{
						Helper.AddPair(Key.Get(), Pair.Get());
						// The index is looked up once the pair is in the map. It stays valid for
						// later members because this loop never removes a pair.
						MemberOfPair.Add(Helper.FindMapIndexWithKey(Key.Get()), Member.Key);
						++Succeeded;
						continue;
					}
					Error = Element.Error;
				}
			}
			if (FirstError.IsEmpty())
			{
				FirstError = FString::Printf(TEXT("[%s]: %s"), *Member.Key, *Error);
			}
		}
		// An empty object passes with 0 of 0 and clears the map.
		if (Succeeded != Members.Num())
		{
			return FWriteResult::Fail(
				FString::Printf(TEXT("map write rejected (property unchanged): %d/%d ok; first error: %s"), Succeeded, Members.Num(), *FirstError));
		}
		MapProp->CopySingleValue(ValuePtr, Scratch.Get());
		return FWriteResult::Ok(TEXT("map:import_text"), Text);
	}

	// Class references count as well, since their property types derive from these two.
	bool IsReferenceProperty(const FProperty* Prop)
	{
		return Prop->IsA<FObjectProperty>() || Prop->IsA<FSoftObjectProperty>();
	}

	// Unreal stores enums in two ways: as an enum property, or as a byte property that carries a
	// UEnum. A byte property without one is a plain number.
	bool IsEnumProperty(const FProperty* Prop)
	{
		if (Prop->IsA<FEnumProperty>())
		{
			return true;
		}
		const FByteProperty* ByteProp = CastField<FByteProperty>(Prop);
		return ByteProp && ByteProp->Enum;
	}

	// The order matters for bytes: a byte property is also numeric, so the enum test must come
	// before the numeric one, or an enum byte would be written without checking that the value is
	// an entry.
	FWriteResult Dispatch(UObject* Owner, FProperty* Prop, void* ValuePtr, const TSharedPtr<FJsonValue>& Value, const FWriteOptions& Options)
	{
		if (const FBoolProperty* BoolProp = CastField<FBoolProperty>(Prop))
		{
			return WriteBool(BoolProp, ValuePtr, Value);
		}
		if (IsEnumProperty(Prop))
		{
			return WriteEnumValue(Prop, ValuePtr, Value);
		}
		if (const FNumericProperty* Numeric = CastField<FNumericProperty>(Prop))
		{
			return WriteNumber(Numeric, ValuePtr, Value);
		}
		if (const FStrProperty* StrProp = CastField<FStrProperty>(Prop))
		{
			return WriteString(StrProp, ValuePtr, Value);
		}
		if (const FNameProperty* NameProp = CastField<FNameProperty>(Prop))
		{
			return WriteName(NameProp, ValuePtr, Value);
		}
		if (Prop->IsA<FTextProperty>())
		{
			return WriteText(ValuePtr, Value);
		}
		if (IsReferenceProperty(Prop))
		{
			return WriteObjectReference(Prop, ValuePtr, Value, Options);
		}
		if (FStructProperty* StructProp = CastField<FStructProperty>(Prop))
		{
			return WriteStructValue(StructProp, ValuePtr, Value);
		}
		if (FArrayProperty* ArrayProp = CastField<FArrayProperty>(Prop))
		{
			return WriteArray(Options, ArrayProp, ValuePtr, Value);
		}
		if (FMapProperty* MapProp = CastField<FMapProperty>(Prop))
		{
			return WriteMap(Options, MapProp, ValuePtr, Value);
		}
		// Sets and other types not matched above end here.
		return WriteByImportText(Prop, ValuePtr, Owner, Value, {TEXT("could not serialize JSON to text-form"), TEXT("ImportText failed (text='%s')")});
	}

	// The value text and many errors quote what was written or read back; a secret's must not reach the caller.
	void HideSecretValue(const FProperty* Prop, FWriteResult& Result)
	{
		if (!FTessaronReflectionReader::IsSecretProperty(Prop))
		{
			return;
		}
		if (Result.bSuccess)
		{
			Result.ValueRepr = TEXT("<hidden>");
		}
		else
		{
			Result.Error = FString::Printf(TEXT("could not write secret property '%s' (details hidden)"), *Prop->GetName());
		}
	}
}

namespace Tessaron::PropertyWriter
{
	using namespace PropertyWriterImpl;

	// Gives the text form that the import route reads. On false, OutText is left as it was.
	bool JsonValueToImportText(const TSharedPtr<FJsonValue>& Value, FString& OutText)
	{
		if (!Value.IsValid())
		{
			return false;
		}
		switch (Value->Type)
		{
		case EJson::Null:
			// The engine's import reads "None" as a null reference or an empty name.
			OutText = TEXT("None");
			return true;
		case EJson::String:
			OutText = Value->AsString();
			return true;
		case EJson::Number:
		{
			const double Number = Value->AsNumber();
			const double Nearest = std::round(Number);
			// Numbers within 0.00000001 of a whole one are written without decimals, so 3.0 gives
			// "3" and 2.5 stays "2.5". The range test guards the cast below, which is undefined
			// for a double outside int64; NaN fails the first test and goes to the other branch.
			if (FMath::Abs(Number - Nearest) <= 0.00000001 && FitsInt64(Nearest))
			{
				OutText = FString::Printf(TEXT("%lld"), (long long)Nearest);
			}
			else
			{
				OutText = FString::SanitizeFloat(Number, 1);
			}
			return true;
		}
		case EJson::Boolean:
			OutText = Value->AsBool() ? TEXT("true") : TEXT("false");
			return true;
		case EJson::Array:
		case EJson::Object:
		{
			FString Json;
			const TSharedRef<TJsonWriter<TCHAR, TPrettyJsonPrintPolicy<TCHAR>>> Writer =
				TJsonWriterFactory<TCHAR, TPrettyJsonPrintPolicy<TCHAR>>::Create(&Json);
			// The object is tested before ToSharedRef, which asserts on a null pointer.
			const bool bWritten = Value->Type == EJson::Array
				? FJsonSerializer::Serialize(Value->AsArray(), Writer)
				: Value->AsObject().IsValid() && FJsonSerializer::Serialize(Value->AsObject().ToSharedRef(), Writer);
			if (!bWritten)
			{
				return false;
			}
			OutText = MoveTemp(Json);
			return true;
		}
		default:
			return false;
		}
	}

	// A number means different things for the two kinds of enum. For an enum property it is the
	// position of the entry, for an enum byte it is the value: with entries valued 0, 5 and 10,
	// the number 1 selects the 5 in the first case and is refused in the second.
	FWriteResult WriteEnumValue(FProperty* Prop, void* ValuePtr, const TSharedPtr<FJsonValue>& Value)
	{
		if (const FEnumProperty* EnumProp = CastField<FEnumProperty>(Prop))
		{
			const UEnum* Enum = EnumProp->GetEnum();
			if (!Enum)
			{
				return FWriteResult::Fail(TEXT("FEnumProperty has no associated UEnum"));
			}
			int32 Index = INDEX_NONE;
			if (Value->Type == EJson::String)
			{
				const FString Text = Value->AsString();
				// Three lookups, each run only if the one before found nothing: by name string
				// including authored names, by full FName, then by short name without regard to
				// case.
				Index = Enum->GetIndexByNameString(Text, EGetByNameFlags::CheckAuthoredName);
				if (Index == INDEX_NONE)
				{
					Index = Enum->GetIndexByName(FName(*Text));
				}
				for (int32 Entry = 0; Index == INDEX_NONE && Entry < Enum->NumEnums(); ++Entry)
				{
					if (Enum->GetNameStringByIndex(Entry).Equals(Text, ESearchCase::IgnoreCase))
					{
						Index = Entry;
					}
				}
			}
			else if (Value->Type == EJson::Number)
			{
				const double Number = Value->AsNumber();
				// The range is tested on the double, before the cast, because casting a huge
				// number to int32 is undefined. The fraction is cut off, so 1.9 picks entry 1 and
				// -0.5 picks entry 0.
				if (Number > -1.0 && Number < (double)Enum->NumEnums())
				{
					Index = (int32)Number;
				}
			}
			if (Index < 0 || Index >= Enum->NumEnums())
			{
				return FWriteResult::Fail(FString::Printf(TEXT("enum value not found in %s"), *Enum->GetName()));
			}
			const int64 EnumValue = Enum->GetValueByIndex(Index);
			const FNumericProperty* Underlying = EnumProp->GetUnderlyingProperty();
			// Taken before the store so that a value the underlying type cannot hold can be
			// undone: 300 in an 8-bit type reads back as 44 and is rolled back.
			const FNumericSnapshot Old(Underlying, ValuePtr);
			Underlying->SetIntPropertyValue(ValuePtr, EnumValue);
			const int64 Read = Underlying->GetSignedIntPropertyValue(ValuePtr);
			if (Read != EnumValue)
			{
				Old.Restore(ValuePtr);
				return FWriteResult::Fail(FString::Printf(TEXT("write-verify int failed: wrote %lld read %lld"), (long long)EnumValue, (long long)Read));
			}
			return FWriteResult::Ok(TEXT("enum_by_name"), Enum->GetNameStringByValue(EnumValue));
		}

		const FByteProperty* ByteProp = CastField<FByteProperty>(Prop);
		const UEnum* Enum = ByteProp ? ByteProp->Enum : nullptr;
		if (!Enum)
		{
			return FWriteResult::Fail(TEXT("FEnumProperty has no associated UEnum"));
		}
		// -1 can stand for "not found" because an unsigned byte never holds it.
		int64 EnumValue = -1;
		if (Value->Type == EJson::String)
		{
			const FString Text = Value->AsString();
			int32 Index = Enum->GetIndexByNameString(Text, EGetByNameFlags::CheckAuthoredName);
			if (Index == INDEX_NONE)
			{
				Index = Enum->GetIndexByName(FName(*Text));
			}
			EnumValue = Index == INDEX_NONE ? -1 : Enum->GetValueByIndex(Index);
		}
		else if (Value->Type == EJson::Number && FitsInt64(Value->AsNumber()))
		{
			// The range check on this branch makes the cast defined; a fraction is dropped, so 5.7
			// is looked up as 5.
			EnumValue = (int64)Value->AsNumber();
		}
		// A number that is no entry's value would be stored as a value the enum does not have.
		if (EnumValue == -1 || !Enum->IsValidEnumValue(EnumValue))
		{
			return FWriteResult::Fail(FString::Printf(TEXT("byte-enum value not found in %s"), *Enum->GetName()));
		}
		uint8& Stored = *static_cast<uint8*>(ValuePtr);
		const uint8 Old = Stored;
		Stored = (uint8)EnumValue;
		// Catches entries too large for a byte: 256 would be stored as 0.
		if ((int64)Stored != EnumValue)
		{
			const int64 Read = Stored;
			Stored = Old;
			return FWriteResult::Fail(FString::Printf(TEXT("write-verify int failed: wrote %lld read %lld"), (long long)EnumValue, (long long)Read));
		}
		return FWriteResult::Ok(TEXT("byte_enum_by_name"), Enum->GetNameStringByValue(EnumValue));
	}

	// Used for array elements and map values. It accepts fewer JSON kinds than the writers do on
	// their own: numbers and bools may not come as strings, and string, name and text elements
	// must be JSON strings, so null is refused for them.
	FWriteResult WriteArrayElement(const FWriteOptions& Options, FProperty* Inner, void* ValuePtr, const TSharedPtr<FJsonValue>& Value)
	{
		if (!Value.IsValid())
		{
			return FWriteResult::Fail(TEXT("JSON value was null"));
		}
		if (const FBoolProperty* BoolProp = CastField<FBoolProperty>(Inner))
		{
			// Strings are stopped here because WriteBool would turn unknown words into false
			// without an error.
			if (Value->Type != EJson::Boolean && Value->Type != EJson::Number)
			{
				return FWriteResult::Fail(TEXT("inner Bool expects bool/number"));
			}
			return WriteBool(BoolProp, ValuePtr, Value);
		}
		// Before the numeric test for the same reason as in Dispatch.
		if (IsEnumProperty(Inner))
		{
			return WriteEnumValue(Inner, ValuePtr, Value);
		}
		if (const FNumericProperty* Numeric = CastField<FNumericProperty>(Inner))
		{
			if (Value->Type != EJson::Number && Value->Type != EJson::Boolean)
			{
				return FWriteResult::Fail(TEXT("inner Numeric expects number"));
			}
			return WriteNumber(Numeric, ValuePtr, Value);
		}
		if (Inner->IsA<FStrProperty>() || Inner->IsA<FNameProperty>() || Inner->IsA<FTextProperty>())
		{
			if (Value->Type != EJson::String)
			{
				const TCHAR* Kind = Inner->IsA<FStrProperty>() ? TEXT("Str") : Inner->IsA<FNameProperty>() ? TEXT("Name") : TEXT("Text");
				return FWriteResult::Fail(FString::Printf(TEXT("inner %s expects string"), Kind));
			}
			if (const FStrProperty* StrProp = CastField<FStrProperty>(Inner))
			{
				return WriteString(StrProp, ValuePtr, Value);
			}
			if (const FNameProperty* NameProp = CastField<FNameProperty>(Inner))
			{
				return WriteName(NameProp, ValuePtr, Value);
			}
			return WriteText(ValuePtr, Value);
		}
		if (IsReferenceProperty(Inner))
		{
			return WriteObjectReference(Inner, ValuePtr, Value, Options);
		}
		if (FStructProperty* StructProp = CastField<FStructProperty>(Inner))
		{
			return WriteStructValue(StructProp, ValuePtr, Value);
		}
		// There is no owner at this level, so the import runs with a null one.
		return WriteByImportText(Inner, ValuePtr, nullptr, Value, {TEXT("unsupported inner type"), TEXT("array inner ImportText failed (text='%s')")});
	}

	// Prop must be a direct member of Owner's class, since the value's address is worked out from
	// Owner itself.
	FWriteResult WriteProperty(UObject* Owner, FProperty* Prop, const TSharedPtr<FJsonValue>& Value, const FWriteOptions& Options)
	{
		if (!Owner || !Prop)
		{
			return FWriteResult::Fail(TEXT("Owner or Prop was null"));
		}
		if (!Value.IsValid())
		{
			return FWriteResult::Fail(TEXT("JSON value was null"));
		}
		// A missing world is filled in from the owner on a copy, as the options are const. The
		// second call has a world and skips this block, so it recurses once at most; an owner
		// without a world goes on with none.
		if (!Options.World)
		{
			if (UWorld* OwnerWorld = Owner->GetWorld())
			{
				FWriteOptions WithWorld = Options;
				WithWorld.World = OwnerWorld;
				return WriteProperty(Owner, Prop, Value, WithWorld);
			}
		}
		if (Options.bCallModify)
		{
			// Has to run before the write, so that the undo record holds the old value. A write
			// that then fails has still called it.
			Owner->Modify(true);
		}
		void* ValuePtr = Prop->ContainerPtrToValuePtr<void>(Owner);
		FWriteResult Result = Dispatch(Owner, Prop, ValuePtr, Value, Options);
		// Masked before the result can leave this function, on success and on failure alike.
		HideSecretValue(Prop, Result);
		// Sent only after a successful write, so handlers see the new value and a failed write
		// sends no event.
		if (Result.bSuccess && Options.bPostEditChange)
		{
			FPropertyChangedEvent Event(Prop, EPropertyChangeType::ValueSet);
			// Prop is itself the top-level member, so it is both the changed property and the
			// active member.
			Event.SetActiveMemberProperty(Prop);
			Owner->PostEditChangeProperty(Event);
		}
		return Result;
	}
}
