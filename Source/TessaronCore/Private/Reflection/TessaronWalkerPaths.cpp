// Bracketed paths inside a struct value: "tests[2].score_equation", "Properties[Icon:soft]".
#include "TessaronReflectionWalker.h"

#include "Misc/StringOutputDevice.h"
#include "TessaronScratchValue.h"
#include "TessaronVerifiedNumber.h"
#include "UObject/Class.h"
#include "UObject/UnrealType.h"

namespace TessaronWalkerPaths
{
	// A type's name for messages; a missing type still gets a readable one.
	FString StructNameOf(const UStruct* Struct)
	{
		return Struct ? Struct->GetName() : FString(TEXT("<missing struct type>"));
	}

	using Tessaron::Reflection::FScratchValue;

	// One step of a path: "tests[2].score_equation" becomes a member "tests" with key "2", then a
	// member "score_equation" without a key. The flag is separate from the key text so that an
	// empty "[]" still counts as a key.
	struct FPathSegment
	{
		FString Member;
		FString Key;
		bool bHasKey = false;
	};

	// Splits the path without looking at any type. Empty parts vanish, so "A..B" gives the same
	// two segments as "A.B".
	bool ParsePathSegments(const FString& Path, TArray<FPathSegment>& Out, FString& OutError)
	{
		const FString Trimmed = Path.TrimStartAndEnd();
		if (Trimmed.IsEmpty())
		{
			OutError = TEXT("empty path");
			return false;
		}

		FPathSegment Current;
		bool bHasMember = false;
		// Stores the segment only if it has a member name, and resets it either way because the
		// move leaves its contents unspecified.
		const auto Flush = [&]()
		{
			if (bHasMember)
			{
				Out.Add(MoveTemp(Current));
			}
			Current = FPathSegment();
			bHasMember = false;
		};

		const int32 Length = Trimmed.Len();
		for (int32 At = 0; At < Length; ++At)
		{
			const TCHAR Char = Trimmed[At];
			if (Char == TEXT('.'))
			{
				Flush();
			}
			else if (Char == TEXT('['))
			{
				// The first closing bracket ends the key, so a key cannot contain "]". Dots inside
				// the brackets belong to the key, because the scan jumps over them.
				const int32 Close = Trimmed.Find(TEXT("]"), ESearchCase::CaseSensitive, ESearchDir::FromStart, At + 1);
				if (Close == INDEX_NONE)
				{
					OutError = TEXT("unbalanced '[' in path");
					return false;
				}
				// For "tests[2]" the brackets are at 5 and 7, so this takes one character from
				// position 6.
				const FString Key = Trimmed.Mid(At + 1, Close - At - 1);
				if (bHasMember && !Current.bHasKey)
				{
					Current.Key = Key;
					Current.bHasKey = true;
				}
				else
				{
					// A second bracket in a row, as in "A[1][2]", or a leading one becomes a
					// segment without a member, which ResolvePath rejects with its position.
					Flush();
					FPathSegment Bare;
					Bare.Key = Key;
					Bare.bHasKey = true;
					Out.Add(MoveTemp(Bare));
				}
				// The loop's own increment then steps past the bracket.
				At = Close;
			}
			else
			{
				Current.Member.AppendChar(Char);
				bHasMember = true;
			}
		}
		Flush();

		// Reached by a path made only of dots.
		if (Out.Num() == 0)
		{
			OutError = TEXT("path resolved to zero segments");
			return false;
		}
		return true;
	}

	// Applies "[Key]" to an array or map value; false with the error set when it does not fit.
	bool ApplyKey(const FPathSegment& Segment, bool bCreateMissingKeys, FProperty*& Property, void*& ValueAddress, FString& OutError)
	{
		// Property and ValueAddress are both input and output: on success they are switched
		// together to the element and its type, on failure they still describe the container.
		if (FArrayProperty* ArrayProperty = CastField<FArrayProperty>(Property))
		{
			if (!Segment.Key.IsNumeric())
			{
				OutError = FString::Printf(TEXT("array '%s' requires an integer index, got '[%s]'"), *Segment.Member, *Segment.Key);
				return false;
			}
			const int32 Index = FCString::Atoi(*Segment.Key);
			FScriptArrayHelper Helper(ArrayProperty, ValueAddress);
			// A negative index such as "-1" passes the numeric test above and is stopped here.
			if (!Helper.IsValidIndex(Index))
			{
				OutError = FString::Printf(TEXT("array index %d out of range on '%s' (size %d)"), Index, *Segment.Member, Helper.Num());
				return false;
			}
			ValueAddress = Helper.GetRawPtr(Index);
			Property = ArrayProperty->Inner;
			return true;
		}

		if (FMapProperty* MapProperty = CastField<FMapProperty>(Property))
		{
			if (!Tessaron::Reflection::CheckReferenceString(MapProperty->KeyProp, Segment.Key, OutError))
			{
				OutError = FString::Printf(TEXT("map key '[%s]' on '%s' rejected: %s"), *Segment.Key, *Segment.Member, *OutError);
				return false;
			}
			// The map compares typed keys, not text, so the key is first imported into a temporary
			// value of the key's type.
			FScratchValue Key(MapProperty->KeyProp);
			FStringOutputDevice Complaints;
			const TCHAR* KeyEnd = MapProperty->KeyProp->ImportText_Direct(*Segment.Key, Key.Get(), nullptr, PPF_None, &Complaints);
			if (!KeyEnd)
			{
				OutError = FString::Printf(TEXT("map key '[%s]' on '%s' rejected by key grammar: %s"), *Segment.Key, *Segment.Member,
					*Complaints);
				return false;
			}
			// "12abc" imports as 12: a half-read key would find, or create, a pair the caller did not name.
			if (const FString Unread = Tessaron::Reflection::UnreadAfterImport(KeyEnd); !Unread.IsEmpty())
			{
				OutError = FString::Printf(TEXT("map key '[%s]' on '%s' rejected by key grammar: '%s' left unread"), *Segment.Key,
					*Segment.Member, *Unread);
				return false;
			}
			// The import clamps "99999999999" to the int32 2147483647: that key would find, or add, a pair nobody named.
			if (FString RangeError; !Tessaron::Reflection::CheckNumberKeyText(MapProperty->KeyProp, Segment.Key, RangeError))
			{
				OutError = FString::Printf(TEXT("map key '[%s]' on '%s' rejected: %s"), *Segment.Key, *Segment.Member, *RangeError);
				return false;
			}
			// The map is touched only after the key has passed each check, so a rejected key
			// cannot add a pair.
			FScriptMapHelper Helper(MapProperty, ValueAddress);
			int32 PairIndex = Helper.FindMapIndexWithKey(Key.Get());
			if (PairIndex == INDEX_NONE)
			{
				// A pair is added while the path is being walked, and a failure in a later segment
				// does not take it out again.
				if (!bCreateMissingKeys)
				{
					OutError = FString::Printf(TEXT("map key '[%s]' not found on '%s' (pass create_missing_keys=true to add it)"),
						*Segment.Key, *Segment.Member);
					return false;
				}
				{
					// The pair starts with a default value. AddPair copies both key and value, so
					// the temporary only has to outlive the call.
					FScratchValue DefaultValue(MapProperty->ValueProp);
					Helper.AddPair(Key.Get(), DefaultValue.Get());
				}
				Helper.Rehash();
				// AddPair returns no index, so the new pair has to be looked up.
				PairIndex = Helper.FindMapIndexWithKey(Key.Get());
				if (PairIndex == INDEX_NONE)
				{
					OutError = FString::Printf(TEXT("internal error: map key '[%s]' on '%s' could not be located after insert"),
						*Segment.Key, *Segment.Member);
					return false;
				}
			}
			// Points into the map's own storage, so adding further pairs can make the address
			// stale.
			ValueAddress = Helper.GetValuePtr(PairIndex);
			Property = MapProperty->ValueProp;
			return true;
		}

		OutError = FString::Printf(TEXT("field '%s' is not an array or map, cannot apply '[%s]'"), *Segment.Member, *Segment.Key);
		return false;
	}
}

// Gives text such as "'Old' on Foo is deprecated: use New", without the colon part if there is no
// message, or an empty string if the path met no deprecated field.
FString FTessaronReflectionWalker::FPathResolveResult::DescribeDeprecation() const
{
	if (DeprecatedField.IsEmpty())
	{
		return FString();
	}
	FString Text = FString::Printf(TEXT("'%s' on %s is deprecated"), *DeprecatedField, *DeprecatedOwner);
	if (!DeprecationMessage.IsEmpty())
	{
		Text += TEXT(": ") + DeprecationMessage;
	}
	return Text;
}

// Walks the path one segment at a time, keeping the current struct type and the memory that holds
// it in step. On success the leaf address points into live data, not a copy, so it lasts only
// while the owning containers and objects stay as they are. On failure bResolved is not set and
// Error says why.
FTessaronReflectionWalker::FPathResolveResult FTessaronReflectionWalker::ResolvePath(UStruct* TopStruct, void* Container,
	const FString& Path, bool bCreateMissingKeys, bool bAllowDeprecated)
{
	using namespace TessaronWalkerPaths;
	check(IsInGameThread());

	FPathResolveResult Result;
	if (!TopStruct || !Container)
	{
		Result.Error = TEXT("null TopStruct or Container");
		return Result;
	}

	TArray<FPathSegment> Segments;
	if (!ParsePathSegments(Path, Segments, Result.Error))
	{
		return Result;
	}

	UStruct* CurrentStruct = TopStruct;
	void* CurrentContainer = Container;
	for (int32 Index = 0; Index < Segments.Num(); ++Index)
	{
		const FPathSegment& Segment = Segments[Index];
		if (Segment.Member.IsEmpty())
		{
			Result.Error = FString::Printf(TEXT("malformed path: bracket without a preceding member at segment %d"), Index);
			return Result;
		}

		FProperty* Property = FindPropertyForwarding(CurrentStruct, Segment.Member);
		if (!Property)
		{
			Result.Error = FString::Printf(TEXT("unknown field '%s' on %s"), *Segment.Member, *StructNameOf(CurrentStruct));
			return Result;
		}

		FString Message;
		// Only the first deprecated field on the path is recorded. When such fields are allowed
		// the record stays in a successful result, so the caller can still warn about it.
		if (Result.DeprecatedField.IsEmpty() && IsDeprecatedProperty(Property, &Message))
		{
			Result.DeprecationMessage = Message;
			Result.DeprecatedField = Property->GetName();
			Result.DeprecatedOwner = StructNameOf(CurrentStruct);
			if (!bAllowDeprecated)
			{
				Result.Error = Result.DescribeDeprecation();
				return Result;
			}
		}

		void* ValueAddress = Property->ContainerPtrToValuePtr<void>(CurrentContainer);
		// After a key is applied, Property is the element's type, so the leaf and descent steps
		// below work on the element and not on its container.
		if (Segment.bHasKey && !ApplyKey(Segment, bCreateMissingKeys, Property, ValueAddress, Result.Error))
		{
			return Result;
		}

		// Tested before descending, so the leaf may be of any type, including a null object
		// reference.
		if (Index == Segments.Num() - 1)
		{
			Result.bResolved = true;
			Result.LeafProperty = Property;
			Result.LeafAddress = ValueAddress;
			Result.LeafCppType = Property->GetCPPType(nullptr, 0);
			return Result;
		}

		if (const FStructProperty* StructProperty = CastField<FStructProperty>(Property))
		{
			if (!StructProperty->Struct)
			{
				Result.Error = FString::Printf(TEXT("cannot descend through '%s': its struct type is missing"), *Segment.Member);
				return Result;
			}
			CurrentStruct = StructProperty->Struct;
			CurrentContainer = ValueAddress;
		}
		else if (const FObjectPropertyBase* ObjectProperty = CastField<FObjectPropertyBase>(Property))
		{
			// A soft reference whose object is not loaded also reads as null here; nothing is
			// loaded to follow a path.
			UObject* Object = ObjectProperty->GetObjectPropertyValue(ValueAddress);
			if (!Object)
			{
				Result.Error = FString::Printf(TEXT("cannot descend through '%s': object reference is null"), *Segment.Member);
				return Result;
			}
			// Uses the object's actual class, not the declared one, so fields of a subclass can be
			// reached. From here on the address lies in that object, outside the container passed
			// in.
			CurrentStruct = Object->GetClass();
			CurrentContainer = Object;
		}
		else
		{
			Result.Error = FString::Printf(TEXT("cannot descend through '%s' (type %s) — only structs and object refs are traversable"),
				*Segment.Member, *Property->GetCPPType(nullptr, 0));
			return Result;
		}
	}

	// The parser returns at least one segment on success and the last segment returns inside the
	// loop, so this only guards against a later change to either.
	Result.Error = TEXT("internal error: path produced no leaf");
	return Result;
}
