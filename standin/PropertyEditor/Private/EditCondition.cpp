// Evaluation of EditCondition metadata, as the details panel does it.
#include "StandIn/DetailsPanel.h"

#include "UObject/Class.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UnrealType.h"

namespace
{
	struct FValue
	{
		bool bIsBool = true;
		bool Bool = false;
		int64 Int = 0;

		bool AsBool() const { return bIsBool ? Bool : Int != 0; }
		int64 AsInt() const { return bIsBool ? (Bool ? 1 : 0) : Int; }
	};

	class FParser
	{
	public:
		FParser(const UObject* InObject, const FString& InText)
			: Object(InObject)
			, Text(InText)
		{
		}

		bool Parse(FValue& Out)
		{
			Out = ParseOr();
			SkipBlanks();
			return bValid && Pos == Text.Len();
		}

	private:
		void SkipBlanks()
		{
			while (Pos < Text.Len() && FChar::IsWhitespace(Text[Pos]))
			{
				++Pos;
			}
		}

		bool Match(const TCHAR* Token)
		{
			SkipBlanks();
			const int32 Len = FCString::Strlen(Token);
			if (Text.Mid(Pos, Len) == Token)
			{
				Pos += Len;
				return true;
			}
			return false;
		}

		FValue ParseOr()
		{
			FValue Left = ParseAnd();
			while (Match(TEXT("||")))
			{
				const FValue Right = ParseAnd();
				Left = FValue{true, Left.AsBool() || Right.AsBool(), 0};
			}
			return Left;
		}

		FValue ParseAnd()
		{
			FValue Left = ParseUnary();
			while (Match(TEXT("&&")))
			{
				const FValue Right = ParseUnary();
				Left = FValue{true, Left.AsBool() && Right.AsBool(), 0};
			}
			return Left;
		}

		FValue ParseUnary()
		{
			SkipBlanks();
			if (Pos < Text.Len() && Text[Pos] == TEXT('!') && !(Pos + 1 < Text.Len() && Text[Pos + 1] == TEXT('=')))
			{
				++Pos;
				const FValue Inner = ParseUnary();
				return FValue{true, !Inner.AsBool(), 0};
			}
			return ParseComparison();
		}

		FValue ParseComparison()
		{
			const FValue Left = ParseOperand();
			if (Match(TEXT("==")))
			{
				const FValue Right = ParseOperand();
				return FValue{true, Left.AsInt() == Right.AsInt(), 0};
			}
			if (Match(TEXT("!=")))
			{
				const FValue Right = ParseOperand();
				return FValue{true, Left.AsInt() != Right.AsInt(), 0};
			}
			return Left;
		}

		FValue ParseOperand()
		{
			SkipBlanks();
			if (Match(TEXT("(")))
			{
				const FValue Inner = ParseOr();
				if (!Match(TEXT(")")))
				{
					bValid = false;
				}
				return Inner;
			}
			const int32 Start = Pos;
			while (Pos < Text.Len() && (FChar::IsAlnum(Text[Pos]) || Text[Pos] == TEXT('_') || Text[Pos] == TEXT(':') || Text[Pos] == TEXT('-')))
			{
				++Pos;
			}
			const FString Word = Text.Mid(Start, Pos - Start);
			if (Word.IsEmpty())
			{
				bValid = false;
				return FValue();
			}
			if (Word.Equals(TEXT("true"), ESearchCase::IgnoreCase))
			{
				return FValue{true, true, 0};
			}
			if (Word.Equals(TEXT("false"), ESearchCase::IgnoreCase))
			{
				return FValue{true, false, 0};
			}
			if (FChar::IsDigit(Word[0]) || Word[0] == TEXT('-'))
			{
				return FValue{false, false, FCString::Atoi64(*Word)};
			}
			int32 Colon = INDEX_NONE;
			if (Word.FindChar(TEXT(':'), Colon))
			{
				// "EEnum::Value": the value's number.
				const FString EnumName = Word.Left(Colon);
				const FString ValueName = Word.RightChop(Word.Find(TEXT("::")) + 2);
				const UEnum* Enum = FindFirstObject<UEnum>(*EnumName);
				const int64 Value = Enum ? Enum->GetValueByNameString(ValueName) : int64(INDEX_NONE);
				if (!Enum || Value == INDEX_NONE)
				{
					bValid = false;
				}
				return FValue{false, false, Value};
			}
			const FProperty* Property = Object ? FindFProperty<FProperty>(Object->GetClass(), FName(*Word, FNAME_Find)) : nullptr;
			if (!Property)
			{
				bValid = false;
				return FValue();
			}
			if (const FBoolProperty* Bool = CastField<FBoolProperty>(Property))
			{
				return FValue{true, Bool->GetPropertyValue_InContainer(Object), 0};
			}
			if (const FEnumProperty* Enum = CastField<FEnumProperty>(Property))
			{
				return FValue{false, false, Enum->GetUnderlyingProperty()->GetSignedIntPropertyValue(Enum->ContainerPtrToValuePtr<void>(Object))};
			}
			if (const FNumericProperty* Numeric = CastField<FNumericProperty>(Property))
			{
				return FValue{false, false, Numeric->GetSignedIntPropertyValue(Numeric->ContainerPtrToValuePtr<void>(Object))};
			}
			bValid = false;
			return FValue();
		}

		const UObject* Object;
		const FString& Text;
		int32 Pos = 0;
		bool bValid = true;
	};
}

namespace StandIn
{
	bool EvaluateEditCondition(const UObject* Object, const FString& Expression, bool& bOutValid)
	{
		FParser Parser(Object, Expression);
		FValue Result;
		bOutValid = Parser.Parse(Result);
		return bOutValid && Result.AsBool();
	}
}
