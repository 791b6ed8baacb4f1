#include "TessaronStructTextCheck.h"

#include "TessaronScratchValue.h"
#include "TessaronVerifiedNumber.h"
#include "UObject/SoftObjectPath.h"
#include "UObject/SoftObjectPtr.h"

#include <cmath>

namespace Tessaron::Reflection
{
	void FImportComplaints::Serialize(const TCHAR* V, ELogVerbosity::Type Verbosity, const FName& Category)
	{
		const FString Line = FString(V).TrimStartAndEnd();
		if (!Line.IsEmpty())
		{
			Text += (Text.IsEmpty() ? TEXT("") : TEXT("; ")) + Line;
		}
		if (Forward)
		{
			Forward->Serialize(V, Verbosity, Category);
		}
	}
}

namespace StructTextCheckImpl
{
	using namespace Tessaron::Reflection;

	// Deeper texts are left to the import, which has its own limits.
	constexpr int32 MaxStructTextDepth = 64;

	class FStructTextReader
	{
	public:
		explicit FStructTextReader(const FString& InText) : Text(InText) {}

		void SkipBlanks()
		{
			while (At < Text.Len() && FChar::IsWhitespace(Text[At]))
			{
				++At;
			}
		}

		bool Peek(TCHAR Char) const { return At < Text.Len() && Text[At] == Char; }
		void Skip() { ++At; }

		// Steps into a "(...)" group; false when the text is of another form.
		bool OpenGroup()
		{
			SkipBlanks();
			if (!Peek(TEXT('(')))
			{
				return false;
			}
			++At;
			return true;
		}

		// Nothing but blanks left.
		bool AtEndAfterBlanks()
		{
			SkipBlanks();
			return At >= Text.Len();
		}

		// A member name: everything up to '=', trimmed. False when a ',' or ')' comes first (a text of
		// another form).
		bool ReadName(FString& OutName)
		{
			const int32 Start = At;
			while (At < Text.Len() && Text[At] != TEXT('=') && Text[At] != TEXT(',') && Text[At] != TEXT(')') && Text[At] != TEXT('('))
			{
				++At;
			}
			// "Name(2)=" names an element of a static array.
			if (Peek(TEXT('(')))
			{
				while (At < Text.Len() && Text[At] != TEXT(')'))
				{
					++At;
				}
				if (At < Text.Len())
				{
					++At;
				}
			}
			if (!Peek(TEXT('=')))
			{
				return false;
			}
			OutName = Text.Mid(Start, At - Start).TrimStartAndEnd();
			++At;
			return !OutName.IsEmpty();
		}

		// A value: a quoted string, a parenthesised group (with quotes inside it honoured), or a bare token up
		// to the next ',' or ')'. False when the text ends inside it.
		bool ReadValue(FString& OutValue)
		{
			SkipBlanks();
			const int32 Start = At;
			int32 Depth = 0;
			bool bQuoted = false;
			for (; At < Text.Len(); ++At)
			{
				const TCHAR Char = Text[At];
				if (bQuoted)
				{
					if (Char == TEXT('\\'))
					{
						++At;
					}
					else if (Char == TEXT('"'))
					{
						bQuoted = false;
					}
					continue;
				}
				if (Char == TEXT('"'))
				{
					bQuoted = true;
				}
				else if (Char == TEXT('('))
				{
					++Depth;
				}
				else if (Char == TEXT(')'))
				{
					if (Depth == 0)
					{
						break;
					}
					--Depth;
				}
				else if (Char == TEXT(',') && Depth == 0)
				{
					break;
				}
			}
			if (bQuoted || Depth != 0)
			{
				return false;
			}
			OutValue = Text.Mid(Start, At - Start).TrimStartAndEnd();
			return true;
		}

		// After one entry of a group: a ',' (true, more may follow) or the closing ')' at the very end (true,
		// OutClosed set). False for anything else.
		bool NextOrClose(bool& OutClosed)
		{
			SkipBlanks();
			if (Peek(TEXT(',')))
			{
				Skip();
				SkipBlanks();
				if (!Peek(TEXT(')')))
				{
					return true;
				}
			}
			if (!Peek(TEXT(')')))
			{
				return false;
			}
			Skip();
			OutClosed = true;
			return AtEndAfterBlanks();
		}

	private:
		const FString& Text;
		int32 At = 0;
	};

	// "(Entry,...)", each entry read by ReadEntry (false when one is not of the expected form). False for a text
	// of another form or one that breaks off.
	template <typename EntryFunction>
	bool ReadGroup(const FString& Text, EntryFunction&& ReadEntry)
	{
		FStructTextReader Reader(Text);
		if (!Reader.OpenGroup())
		{
			return false;
		}
		Reader.SkipBlanks();
		if (Reader.Peek(TEXT(')')))
		{
			Reader.Skip();
			return Reader.AtEndAfterBlanks();
		}
		for (bool bClosed = false; !bClosed;)
		{
			if (!ReadEntry(Reader) || !Reader.NextOrClose(bClosed))
			{
				return false;
			}
		}
		return true;
	}

	// "(Name=Value,...)" into its pairs, in order. False for a text of another form, or one that breaks off;
	// Out then holds the pairs read before that.
	bool ReadMemberList(const FString& Text, TArray<TPair<FString, FString>>& Out)
	{
		return ReadGroup(Text, [&Out](FStructTextReader& Reader) {
			FString Name;
			FString Value;
			if (!Reader.ReadName(Name) || !Reader.ReadValue(Value))
			{
				return false;
			}
			Out.Emplace(MoveTemp(Name), MoveTemp(Value));
			return true;
		});
	}

	// "(Element,...)" into its elements, in order; false for a text of another form.
	bool ReadList(const FString& Text, TArray<FString>& Out)
	{
		return ReadGroup(Text, [&Out](FStructTextReader& Reader) {
			FString Element;
			if (!Reader.ReadValue(Element))
			{
				return false;
			}
			Out.Add(MoveTemp(Element));
			return true;
		});
	}

	// "((Key,Value),...)" into its pairs, in order; false for a text of another form.
	bool ReadPairList(const FString& Text, TArray<TPair<FString, FString>>& Out)
	{
		TArray<FString> Groups;
		if (!ReadList(Text, Groups))
		{
			return false;
		}
		for (const FString& Group : Groups)
		{
			FStructTextReader Reader(Group);
			FString Key;
			FString Value;
			bool bClosed = false;
			if (!Reader.OpenGroup() || !Reader.ReadValue(Key) || !Reader.NextOrClose(bClosed) || bClosed || !Reader.ReadValue(Value)
				|| !Reader.NextOrClose(bClosed) || !bClosed)
			{
				return false;
			}
			Out.Emplace(MoveTemp(Key), MoveTemp(Value));
		}
		return true;
	}

	// The whole number the import reads from the start of a value ("99999999999abc", "7 apples"): a sign, a 0x
	// prefix and the digits that follow. Empty when the value does not start with one.
	FString LeadingWholeNumber(const FString& Value)
	{
		int32 At = 0;
		if (At < Value.Len() && (Value[At] == TEXT('+') || Value[At] == TEXT('-')))
		{
			++At;
		}
		const bool bHex = At + 2 < Value.Len() && Value[At] == TEXT('0') && (Value[At + 1] == TEXT('x') || Value[At + 1] == TEXT('X'))
			&& FChar::IsHexDigit(Value[At + 2]);
		At += bHex ? 2 : 0;
		const int32 Digits = At;
		while (At < Value.Len() && (bHex ? FChar::IsHexDigit(Value[At]) : FChar::IsDigit(Value[At])))
		{
			++At;
		}
		return At == Digits ? FString() : Value.Left(At);
	}

	// "Name", "Name[2]" or "Name(2)": the name and the element index (0 when none is given).
	void SplitMemberName(const FString& Name, FString& OutBase, int32& OutIndex)
	{
		OutBase = Name;
		OutIndex = 0;
		int32 Bracket = INDEX_NONE;
		if (Name.FindChar(TEXT('['), Bracket) || Name.FindChar(TEXT('('), Bracket))
		{
			OutBase = Name.Left(Bracket).TrimStartAndEnd();
			const FString Index = Name.Mid(Bracket + 1).TrimStartAndEnd();
			OutIndex = Index.IsEmpty() || !FChar::IsDigit(Index[0]) ? INDEX_NONE : FCString::Atoi(*Index);
		}
	}

	// By the property's name or, for a struct made in the editor (whose property names carry suffixes), by the
	// name its author gave it, as the import matches them.
	const FProperty* FindMember(const UScriptStruct* Struct, const FString& Name)
	{
		for (TFieldIterator<FProperty> It(Struct); It; ++It)
		{
			if (It->GetName().Equals(Name, ESearchCase::IgnoreCase) || Struct->GetAuthoredNameForField(*It).Equals(Name, ESearchCase::IgnoreCase))
			{
				return *It;
			}
		}
		return nullptr;
	}

	// The enum of an enum property or of a byte that holds one; null for any other property.
	const UEnum* EnumOf(const FProperty* Property)
	{
		if (const FEnumProperty* EnumProperty = CastField<FEnumProperty>(Property))
		{
			return EnumProperty->GetEnum();
		}
		const FByteProperty* Byte = CastField<FByteProperty>(Property);
		return Byte ? Byte->Enum : nullptr;
	}

	// True when a whole number read from a text is a value of Enum.
	bool IsValueOf(const UEnum* Enum, const FNumberText& Number)
	{
		constexpr uint64 SignedLimit = 9223372036854775808ull;
		if (Number.bBeyond64Bits || (Number.bNegative ? Number.Magnitude > SignedLimit : Number.Magnitude >= SignedLimit))
		{
			return false;
		}
		return Enum->IsValidEnumValue(Number.bNegative ? (int64)(0 - Number.Magnitude) : (int64)Number.Magnitude);
	}

	// A text that asks for no object: empty or None, either of them maybe in quotes.
	bool AsksForNoObject(const FString& Text)
	{
		FString Requested = Text.TrimStartAndEnd();
		if (Requested.Len() >= 2 && Requested.StartsWith(TEXT("\"")) && Requested.EndsWith(TEXT("\"")))
		{
			Requested = Requested.Mid(1, Requested.Len() - 2).TrimStartAndEnd();
		}
		return Requested.IsEmpty() || Requested.Equals(TEXT("None"), ESearchCase::IgnoreCase);
	}

	// True when Value is a reference or soft path that names no object; false for properties of other kinds.
	bool NamesNoObject(const FProperty* Property, const void* Value)
	{
		if (const FSoftObjectProperty* Soft = CastField<FSoftObjectProperty>(Property))
		{
			return Soft->GetPropertyValue(Value).IsNull();
		}
		if (const FObjectPropertyBase* Reference = CastField<FObjectPropertyBase>(Property))
		{
			return Reference->GetObjectPropertyValue(Value) == nullptr;
		}
		const FStructProperty* StructProperty = CastField<FStructProperty>(Property);
		const UScriptStruct* Struct = StructProperty ? StructProperty->Struct : nullptr;
		if (Struct && (Struct->IsChildOf(TBaseStructure<FSoftObjectPath>::Get()) || Struct->IsChildOf(TBaseStructure<FSoftClassPath>::Get())))
		{
			return static_cast<const FSoftObjectPath*>(Value)->IsNull();
		}
		return false;
	}

	// A value's whole text, for messages.
	FString ValueText(const FProperty* Property, const void* Value)
	{
		FString Text;
		Property->ExportTextItem_Direct(Text, Value, Value, nullptr, PPF_None);
		return Text;
	}

	// One walk over a text beside the property it is for. Without a stored value it checks only what can be
	// known before the import; with one it also compares every part with what is stored.
	class FTextWalk
	{
	public:
		FTextWalk(UObject* InOwner, FString& InReason)
			: Owner(InOwner)
			, Reason(InReason)
		{
		}

		bool Check(const FProperty* Property, const void* Stored, const FString& Text, const FString& Path, int32 Depth)
		{
			if (Depth > MaxStructTextDepth)
			{
				return true;
			}
			bool bOfThisForm = false;
			bool bOk = true;
			if (const FStructProperty* StructProperty = CastField<FStructProperty>(Property); StructProperty && StructProperty->Struct)
			{
				bOk = Members(StructProperty->Struct, Stored, Text, Path, Depth, bOfThisForm);
			}
			else if (const FArrayProperty* Array = CastField<FArrayProperty>(Property); Array && Array->Inner)
			{
				bOk = ArrayElements(Array, Stored, Text, Path, Depth, bOfThisForm);
			}
			else if (const FSetProperty* Set = CastField<FSetProperty>(Property); Set && Set->ElementProp)
			{
				bOk = SetElements(Set, Stored, Text, Path, Depth, bOfThisForm);
			}
			else if (const FMapProperty* Map = CastField<FMapProperty>(Property); Map && Map->KeyProp && Map->ValueProp)
			{
				bOk = MapPairs(Map, Stored, Text, Path, Depth, bOfThisForm);
			}
			if (!bOk)
			{
				return false;
			}
			return bOfThisForm || Leaf(Property, Stored, Text, Path, Depth);
		}

	private:
		bool Fail(const FString& InReason)
		{
			Reason = InReason;
			return false;
		}

		static FString Named(const FString& Path) { return Path.IsEmpty() ? FString(TEXT("the value")) : Path; }

		// Imports Text into a fresh value of the property's type: true when it was read whole and nothing was
		// said; otherwise false with the reason naming Path.
		bool ReadWhole(const FProperty* Property, const FScratchValue& Into, const FString& Text, const FString& Path, int32 Depth)
		{
			FImportComplaints Complaints;
			const TCHAR* End = Property->ImportText_Direct(*Text, Into.Get(), Owner, Depth > 0 ? PPF_Delimited : PPF_None, &Complaints);
			if (End && UnreadAfterImport(End).IsEmpty() && Complaints.IsEmpty())
			{
				return true;
			}
			const FString Said = Complaints.IsEmpty() ? FString() : FString::Printf(TEXT(" (%s)"), *Complaints.GetText());
			return Fail(Path.IsEmpty() ? FString::Printf(TEXT("is not read whole as %s%s"), *Property->GetCPPType(), *Said)
									   : FString::Printf(TEXT("gives %s the text '%s', which is not read whole as %s%s"), *Path, *Text,
										   *Property->GetCPPType(), *Said));
		}

		bool Leaf(const FProperty* Property, const void* Stored, const FString& Text, const FString& Path, int32 Depth)
		{
			// Before the import a value on its own is left to the import, which reads it by the same rules.
			if (!Stored && Depth == 0)
			{
				return true;
			}
			const FString OutOfRange = FString::Printf(TEXT("makes %s a number outside the range of its field"), *Named(Path));
			// The import clamps a whole number to its field ("99999999999" into an int32 is 2147483647), also one
			// followed by more text: such a number is tried on the field's type first.
			const FNumericProperty* Numeric = CastField<FNumericProperty>(Property);
			if (Numeric && !Numeric->IsFloatingPoint() && !Numeric->IsEnum())
			{
				const FString Leading = LeadingWholeNumber(Text);
				FNumberText Number;
				alignas(8) uint8 Scratch[8] = {};
				if (!Leading.IsEmpty() && Numeric->GetElementSize() <= (int32)sizeof(Scratch)
					&& (ReadNumberText(Text, false, Number) || ReadNumberText(Leading, false, Number))
					&& !WriteVerifiedNumber(Numeric, Scratch, Number).bSuccess)
				{
					return Fail(OutOfRange);
				}
			}
			// The import stores any number in an enum's byte, and -1 as 0: a number must be one of the enum's values.
			if (const UEnum* Enum = EnumOf(Property))
			{
				FNumberText Number;
				if (ReadNumberText(Text, false, Number) && Number.bWhole && !IsValueOf(Enum, Number))
				{
					return Fail(Path.IsEmpty() ? FString::Printf(TEXT("is no value of %s"), *Enum->GetName())
											   : FString::Printf(TEXT("gives %s the number %s, which is no value of %s"), *Path, *Number.Text, *Enum->GetName()));
				}
			}
			const FScratchValue Asked(Property);
			if (!ReadWhole(Property, Asked, Text, Path, Depth))
			{
				return false;
			}
			// The import of a path it cannot take (a short name, one with "..") stores no object and says nothing.
			if (!AsksForNoObject(Text) && NamesNoObject(Property, Asked.Get()))
			{
				return Fail(Path.IsEmpty() ? FString(TEXT("is no object path"))
										   : FString::Printf(TEXT("gives %s the text '%s', which is no object path"), *Path, *Text));
			}
			// The import stores a number its floating-point field cannot hold ("1e39" into a float) as infinity.
			if (Numeric && Numeric->IsFloatingPoint() && !std::isfinite(Numeric->GetFloatingPointPropertyValue(Asked.Get())))
			{
				return Fail(OutOfRange);
			}
			if (Stored && !Property->Identical(Asked.Get(), Stored, PPF_None))
			{
				return Fail(FString::Printf(TEXT("reads back %s as %s, not %s"), *Named(Path), *ValueText(Property, Stored),
					*ValueText(Property, Asked.Get())));
			}
			return true;
		}

		bool Members(const UScriptStruct* Struct, const void* Stored, const FString& Text, const FString& Path, int32 Depth, bool& bOfThisForm)
		{
			TArray<TPair<FString, FString>> Pairs;
			bOfThisForm = ReadMemberList(Text, Pairs);
			// A text that breaks off after some members is of another form (the import decides), but the
			// members read before the break are checked, so that the one the import cannot read is named:
			// "(Label=plain text, no quotes)" breaks off at "no quotes" because Label's text is not quoted.
			Stored = bOfThisForm ? Stored : nullptr;
			const FString Prefix = Path.IsEmpty() ? Path : Path + TEXT(".");
			TArray<TPair<const FProperty*, int32>> Resolved;
			for (const TPair<FString, FString>& Pair : Pairs)
			{
				FString Base;
				int32 Index = 0;
				SplitMemberName(Pair.Key, Base, Index);
				const FProperty* Member = FindMember(Struct, Base);
				if (Member == nullptr)
				{
					return Fail(FString::Printf(TEXT("names %s%s, which struct %s has no member of"), *Prefix, *Base, *Struct->GetName()));
				}
				if (Index < 0 || Index >= Member->ArrayDim)
				{
					return Fail(FString::Printf(TEXT("names %s%s, an element struct %s has no member of"), *Prefix, *Pair.Key, *Struct->GetName()));
				}
				Resolved.Emplace(Member, Index);
			}
			for (int32 At = 0; At < Pairs.Num(); ++At)
			{
				const FProperty* Member = Resolved[At].Key;
				const int32 Index = Resolved[At].Value;
				// What the import stores is the member's last text; a transient member its struct makes again
				// (a tag container's parent tags), whatever the text gave.
				bool bLast = !Member->HasAnyPropertyFlags(CPF_Transient);
				for (int32 Later = At + 1; bLast && Later < Pairs.Num(); ++Later)
				{
					bLast = Resolved[Later].Key != Member || Resolved[Later].Value != Index;
				}
				const void* MemberStored = Stored && bLast ? Member->ContainerPtrToValuePtr<void>(Stored, Index) : nullptr;
				const FString MemberPath = Prefix + Struct->GetAuthoredNameForField(Member)
					+ (Member->ArrayDim > 1 ? FString::Printf(TEXT("[%d]"), Index) : FString());
				if (!Check(Member, MemberStored, Pairs[At].Value, MemberPath, Depth + 1))
				{
					return false;
				}
			}
			return true;
		}

		bool ArrayElements(const FArrayProperty* Array, const void* Stored, const FString& Text, const FString& Path, int32 Depth, bool& bOfThisForm)
		{
			TArray<FString> Elements;
			bOfThisForm = ReadList(Text, Elements);
			if (!bOfThisForm)
			{
				return true;
			}
			const FScriptArrayHelper Helper(Array, Stored);
			if (Stored && Helper.Num() != Elements.Num())
			{
				return Fail(FString::Printf(TEXT("reads back %s with %d elements, not %d"), *Named(Path), Helper.Num(), Elements.Num()));
			}
			for (int32 Index = 0; Index < Elements.Num(); ++Index)
			{
				if (!Check(Array->Inner, Stored ? Helper.GetRawPtr(Index) : nullptr, Elements[Index], FString::Printf(TEXT("%s[%d]"), *Path, Index),
						Depth + 1))
				{
					return false;
				}
			}
			return true;
		}

		// A set keeps one of equal elements: every element given must be there, and nothing else.
		bool SetElements(const FSetProperty* Set, const void* Stored, const FString& Text, const FString& Path, int32 Depth, bool& bOfThisForm)
		{
			TArray<FString> Elements;
			bOfThisForm = ReadList(Text, Elements);
			if (!bOfThisForm)
			{
				return true;
			}
			const FScriptSetHelper Helper(Set, Stored);
			TSet<int32> Found;
			for (int32 Index = 0; Index < Elements.Num(); ++Index)
			{
				const FString ElementPath = FString::Printf(TEXT("%s[%d]"), *Path, Index);
				if (!Check(Set->ElementProp, nullptr, Elements[Index], ElementPath, Depth + 1))
				{
					return false;
				}
				if (!Stored)
				{
					continue;
				}
				const FScratchValue Asked(Set->ElementProp);
				if (!ReadWhole(Set->ElementProp, Asked, Elements[Index], ElementPath, Depth + 1))
				{
					return false;
				}
				const int32 At = Helper.FindElementIndex(Asked.Get());
				if (At == INDEX_NONE)
				{
					return Fail(FString::Printf(TEXT("reads back %s without %s"), *Named(Path), *Elements[Index]));
				}
				Found.Add(At);
			}
			if (Stored && Found.Num() != Helper.Num())
			{
				return Fail(FString::Printf(TEXT("reads back %s with %d elements, not %d"), *Named(Path), Helper.Num(), Found.Num()));
			}
			return true;
		}

		// Every key given must be there with its value (the last one given for it), and no other key.
		bool MapPairs(const FMapProperty* Map, const void* Stored, const FString& Text, const FString& Path, int32 Depth, bool& bOfThisForm)
		{
			TArray<TPair<FString, FString>> Pairs;
			bOfThisForm = ReadPairList(Text, Pairs);
			if (!bOfThisForm)
			{
				return true;
			}
			const FScriptMapHelper Helper(Map, Stored);
			TArray<int32> PairOfEntry;
			for (int32 Index = 0; Index < Pairs.Num(); ++Index)
			{
				const FString KeyPath = FString::Printf(TEXT("%s{key#%d}"), *Path, Index);
				const FString ValuePath = FString::Printf(TEXT("%s[%s]"), *Path, *Pairs[Index].Key);
				if (!Check(Map->KeyProp, nullptr, Pairs[Index].Key, KeyPath, Depth + 1) || !Check(Map->ValueProp, nullptr, Pairs[Index].Value, ValuePath, Depth + 1))
				{
					return false;
				}
				if (!Stored)
				{
					continue;
				}
				const FScratchValue Key(Map->KeyProp);
				if (!ReadWhole(Map->KeyProp, Key, Pairs[Index].Key, KeyPath, Depth + 1))
				{
					return false;
				}
				const int32 At = Helper.FindMapIndexWithKey(Key.Get());
				if (At == INDEX_NONE)
				{
					return Fail(FString::Printf(TEXT("reads back %s without the key %s"), *Named(Path), *Pairs[Index].Key));
				}
				PairOfEntry.Add(At);
			}
			if (!Stored)
			{
				return true;
			}
			TSet<int32> Found;
			for (int32 Index = 0; Index < Pairs.Num(); ++Index)
			{
				Found.Add(PairOfEntry[Index]);
				const bool bLast = PairOfEntry.FindLast(PairOfEntry[Index]) == Index;
				if (bLast && !Check(Map->ValueProp, Helper.GetValuePtr(PairOfEntry[Index]), Pairs[Index].Value,
								 FString::Printf(TEXT("%s[%s]"), *Path, *Pairs[Index].Key), Depth + 1))
				{
					return false;
				}
			}
			if (Found.Num() != Helper.Num())
			{
				return Fail(FString::Printf(TEXT("reads back %s with %d entries, not %d"), *Named(Path), Helper.Num(), Found.Num()));
			}
			return true;
		}

		UObject* Owner;
		FString& Reason;
	};
}

namespace Tessaron::Reflection
{
	bool CheckStructText(const FProperty* Property, const FString& Text, FString& OutReason, UObject* Owner)
	{
		return StructTextCheckImpl::FTextWalk(Owner, OutReason).Check(Property, nullptr, Text, FString(), 0);
	}

	bool CheckReadBack(const FProperty* Property, const void* Stored, const FString& Text, UObject* Owner, FString& OutReason)
	{
		return StructTextCheckImpl::FTextWalk(Owner, OutReason).Check(Property, Stored, Text, FString(), 0);
	}
}
