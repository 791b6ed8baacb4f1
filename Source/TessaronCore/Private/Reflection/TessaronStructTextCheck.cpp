#include "TessaronStructTextCheck.h"

#include "TessaronVerifiedNumber.h"

namespace Tessaron::Reflection
{
	namespace
	{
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
			bool AtEnd() const { return At >= Text.Len(); }
			void Skip() { ++At; }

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

		private:
			const FString& Text;
			int32 At = 0;
		};

		// The whole number the import reads from the start of a value ("99999999999abc", "7 apples"): it reads a sign,
		// a 0x prefix and the digits that follow and skips whatever comes after, so a number there is stored clamped.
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

		FString BaseName(const FString& Name)
		{
			int32 Bracket = INDEX_NONE;
			if (Name.FindChar(TEXT('['), Bracket) || Name.FindChar(TEXT('('), Bracket))
			{
				return Name.Left(Bracket).TrimStartAndEnd();
			}
			return Name;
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

		bool CheckValue(const FProperty* Property, const FString& Value, const FString& Path, int32 Depth, FString& OutReason);

		bool CheckMembers(const UScriptStruct* Struct, const FString& Text, const FString& Prefix, int32 Depth, FString& OutReason)
		{
			FStructTextReader Reader(Text);
			if (Depth > MaxStructTextDepth || !Reader.OpenGroup())
			{
				return true;
			}
			for (;;)
			{
				Reader.SkipBlanks();
				if (Reader.Peek(TEXT(')')) || Reader.AtEnd())
				{
					return true;
				}
				FString Name;
				FString Value;
				if (!Reader.ReadName(Name) || !Reader.ReadValue(Value))
				{
					return true;
				}
				const FString Member = BaseName(Name);
				const FProperty* Property = FindMember(Struct, Member);
				if (Property == nullptr)
				{
					OutReason = FString::Printf(TEXT("names %s%s, which struct %s has no member of"), *Prefix, *Member, *Struct->GetName());
					return false;
				}
				if (!CheckValue(Property, Value, Prefix + Struct->GetAuthoredNameForField(Property), Depth + 1, OutReason))
				{
					return false;
				}
				Reader.SkipBlanks();
				if (Reader.Peek(TEXT(',')))
				{
					Reader.Skip();
				}
			}
		}

		// An array's or a set's text "(Element,Element,...)": each element is checked as a value of the inner property.
		bool CheckElements(const FProperty* Inner, const FString& Text, const FString& Path, int32 Depth, FString& OutReason)
		{
			FStructTextReader Reader(Text);
			if (Depth > MaxStructTextDepth || !Reader.OpenGroup())
			{
				return true;
			}
			for (int32 Index = 0;; ++Index)
			{
				Reader.SkipBlanks();
				FString Element;
				if (Reader.Peek(TEXT(')')) || Reader.AtEnd() || !Reader.ReadValue(Element))
				{
					return true;
				}
				if (!CheckValue(Inner, Element, FString::Printf(TEXT("%s[%d]"), *Path, Index), Depth + 1, OutReason))
				{
					return false;
				}
				Reader.SkipBlanks();
				if (!Reader.Peek(TEXT(',')))
				{
					return true;
				}
				Reader.Skip();
			}
		}

		bool CheckValue(const FProperty* Property, const FString& Value, const FString& Path, int32 Depth, FString& OutReason)
		{
			if (const FStructProperty* Inner = CastField<FStructProperty>(Property); Inner && Inner->Struct)
			{
				return CheckMembers(Inner->Struct, Value, Path.IsEmpty() ? Path : Path + TEXT("."), Depth, OutReason);
			}
			if (const FArrayProperty* Array = CastField<FArrayProperty>(Property); Array && Array->Inner)
			{
				return CheckElements(Array->Inner, Value, Path, Depth, OutReason);
			}
			if (const FSetProperty* Set = CastField<FSetProperty>(Property); Set && Set->ElementProp)
			{
				return CheckElements(Set->ElementProp, Value, Path, Depth, OutReason);
			}
			const FNumericProperty* Numeric = CastField<FNumericProperty>(Property);
			if (Numeric == nullptr || Numeric->IsFloatingPoint() || Numeric->IsEnum() || Path.IsEmpty())
			{
				return true;
			}
			const FString Leading = LeadingWholeNumber(Value);
			if (Leading.IsEmpty())
			{
				// The import keeps the member's old value for a text that does not start with a number ("abc",
				// "\"5\"", ".5", nothing) and says nothing, so the write would report a value it never stored.
				OutReason = FString::Printf(TEXT("gives %s the text '%s', which does not start with a whole number"), *Path, *Value);
				return false;
			}
			double Number = 0.0;
			alignas(8) uint8 Scratch[8] = {};
			if (Numeric->GetElementSize() <= (int32)sizeof(Scratch)
				&& (ReadNumberText(Value, false, Number) || ReadNumberText(Leading, false, Number))
				&& !WriteVerifiedNumber(Numeric, Scratch, Number).bSuccess)
			{
				OutReason = FString::Printf(TEXT("makes %s a number outside the range of its field"), *Path);
				return false;
			}
			return true;
		}
	}

	bool CheckStructText(const FProperty* Property, const FString& Text, FString& OutReason)
	{
		return CheckValue(Property, Text, FString(), 0, OutReason);
	}
}
