// Writing a JSON tree into a struct value, field by field, with one report row per key.
#include "TessaronReflectionWalker.h"
#include "TessaronStructTextCheck.h"

#include "GameplayTagContainer.h"
#include "Misc/StringOutputDevice.h"
#include "Misc/PackageName.h"
#include "TessaronScratchValue.h"
#include "TessaronVerifiedNumber.h"
#include "TessaronWalkerTags.h"
#include "UObject/Class.h"
#include "UObject/SoftObjectPtr.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UnrealType.h"

#include <cmath>

namespace TessaronWalkerTrees
{
	using Tessaron::Reflection::FScratchValue;
	using namespace Tessaron::Walker::Tags;

	// Only the verdict and the reason change. Texts a writer has already put into CurrentValue or
	// ProposedValue stay in the refused row, so the report can still show what was there and what
	// was asked for.
	void Fail(FBulkFillFieldWrite& Out, const FString& Reason)
	{
		Out.bOk = false;
		Out.Reason = Reason;
	}

	int32 CountFailed(const TArray<FBulkFillFieldWrite>& Rows)
	{
		int32 Failed = 0;
		for (const FBulkFillFieldWrite& Row : Rows)
		{
			Failed += Row.bOk ? 0 : 1;
		}
		return Failed;
	}

	// The JSON value's string accessor: the string (numbers and bools as text), empty for anything else.
	FString StringOf(const TSharedPtr<FJsonValue>& Value)
	{
		FString Text;
		if (Value.IsValid())
		{
			Value->TryGetString(Text);
		}
		return Text;
	}

	// Nested rows go to the report as they are made; the caller counts the refused ones.
	void AppendRow(FDryRunReport& Report, FBulkFillFieldWrite&& Row, int32& Failed)
	{
		Failed += Row.bOk ? 0 : 1;
		Report.FieldWrites.Add(MoveTemp(Row));
	}

	// The elements of a JSON array, or null for any other JSON kind.
	const TArray<TSharedPtr<FJsonValue>>* JsonArrayOf(const TSharedPtr<FJsonValue>& Value)
	{
		const TArray<TSharedPtr<FJsonValue>>* Items = nullptr;
		// Value must not be null: the container writers are reached through
		// DispatchByPropertyType, which refuses a null value first. The pointer returned leads
		// into the JSON value itself, so it holds only as long as that value lives.
		return Value->Type == EJson::Array && Value->TryGetArray(Items) ? Items : nullptr;
	}

	// Containers are built beside the field and copied over only when every element was accepted, so a
	// refused element leaves the container as it was.
	void CommitStaged(const FProperty* Property, void* ValueAddress, const FScratchValue& Staged, int32 Failed, const TCHAR* WriteKind,
		FBulkFillFieldWrite& Out)
	{
		// Failed counts the rows of this container's direct children. A refusal deeper down
		// arrives here as one failed row of the child that contains it, so it climbs level by
		// level and keeps every enclosing container from being replaced.
		if (Failed > 0)
		{
			Fail(Out, FString::Printf(TEXT("%d %s write(s) failed"), Failed, WriteKind));
			return;
		}
		Property->CopySingleValue(ValueAddress, Staged.Get());
		Out.bOk = true;
	}
}

// Writes each member of Tree straight into Container through DispatchByPropertyType. A single
// field is replaced whole or not at all, but the tree is not: with A accepted and B refused, A
// already holds its new value, and bWouldApply is what tells the caller that the pass as a whole
// failed.
FDryRunReport FTessaronReflectionWalker::WriteTree(const TSharedPtr<FJsonObject>& Tree, UStruct* Struct, void* Container, UObject* Owner,
	const FBulkFillSpec& Spec)
{
	check(IsInGameThread());

	FDryRunReport Report;
	Report.bWouldApply = true;
	// An empty tree counts as nothing to apply, not as success: the report comes back with no rows
	// and bWouldApply false.
	if (!Tree.IsValid() || Tree->Values.Num() == 0 || !Struct || !Container)
	{
		Report.bWouldApply = false;
		return Report;
	}

	for (const TPair<FString, TSharedPtr<FJsonValue>>& Member : Tree->Values)
	{
		FBulkFillFieldWrite Row;
		Row.Path = Member.Key;
		FProperty* Property = FindPropertyForwarding(Struct, Member.Key);
		if (!Property)
		{
			TessaronWalkerTrees::Fail(Row, FString::Printf(TEXT("unknown field '%s' on %s"), *Member.Key, *Struct->GetName()));
		}
		else
		{
			DispatchByPropertyType(Property, Property->ContainerPtrToValuePtr<void>(Container), Member.Value, Owner, Spec, Report, Member.Key, Row);
		}
		// Added after the dispatch, which has already put the rows of nested members into the
		// report. Children therefore stand before the row of the field that holds them.
		Report.FieldWrites.Add(MoveTemp(Row));
	}

	// Counts the rows of every depth, so one bad value can count more than once. In an array of
	// three elements with one refused, both the element row and the array's own row are failed,
	// which makes Errors 2.
	Report.Errors = TessaronWalkerTrees::CountFailed(Report.FieldWrites);
	// A refused row means the pass did not do what was asked, in either mode: the adapter must not persist
	// it as if it had. Strictness is left to the rows adapters add (clamps, silent drops).
	if (Report.Errors > 0)
	{
		Report.bWouldApply = false;
	}
	return Report;
}

// Tries a tree against the field types of Struct with the same writers as WriteTree, but each
// top-level field goes into a scratch value that is dropped after its row is made. A CurrentValue
// in these rows therefore shows the fresh value, not the caller's. bWouldApply is not set here, so
// callers read Errors and the rows.
FDryRunReport FTessaronReflectionWalker::InspectTree(const TSharedPtr<FJsonObject>& Tree, UStruct* Struct, const void* Container,
	const FBulkFillSpec& Spec)
{
	check(IsInGameThread());

	FDryRunReport Report;
	if (!Tree.IsValid() || Tree->Values.Num() == 0 || !Struct)
	{
		return Report;
	}

	for (const TPair<FString, TSharedPtr<FJsonValue>>& Member : Tree->Values)
	{
		FBulkFillFieldWrite Row;
		Row.Path = Member.Key;
		FProperty* Property = FindPropertyForwarding(Struct, Member.Key);
		if (!Property)
		{
			TessaronWalkerTrees::Fail(Row, FString::Printf(TEXT("unknown field '%s' on %s"), *Member.Key, *Struct->GetName()));
		}
		else
		{
			// The caller's value is never read: every field is written into a fresh value of its type.
			TessaronWalkerTrees::FScratchValue Scratch(Property);
			// There is no owner here, so text export and import run with a null one. The row holds
			// only texts, so it can outlive the scratch value.
			DispatchByPropertyType(Property, Scratch.Get(), Member.Value, nullptr, Spec, Report, Member.Key, Row);
		}
		Report.FieldWrites.Add(MoveTemp(Row));
	}

	Report.Errors = TessaronWalkerTrees::CountFailed(Report.FieldWrites);
	return Report;
}

// Writes one value at an address the caller already has. Rows of nested members are added to
// Report, but the leaf's own row is only returned, so the caller has to add it and count it.
FBulkFillFieldWrite FTessaronReflectionWalker::WriteLeaf(FProperty* Property, void* ValueAddress, const TSharedPtr<FJsonValue>& Value,
	UObject* Owner, const FBulkFillSpec& Spec, FDryRunReport& Report, const FString& Path)
{
	FBulkFillFieldWrite Row;
	Row.Path = Path;
	// The address is tested here because DispatchByPropertyType checks only the property and the
	// JSON value.
	if (!Property || !ValueAddress)
	{
		TessaronWalkerTrees::Fail(Row, TEXT("null leaf property or pointer"));
		return Row;
	}
	DispatchByPropertyType(Property, ValueAddress, Value, Owner, Spec, Report, Path, Row);
	return Row;
}

// Picks the writer for a property by its kind and lets it fill Out. Containers and structs call
// back into this method for their parts, so the recursion follows the JSON. Path may be the very
// string stored in Out.Path, so a writer must not change or move Out.Path while it still builds
// child paths.
void FTessaronReflectionWalker::DispatchByPropertyType(FProperty* Property, void* ValueAddress, const TSharedPtr<FJsonValue>& Value,
	UObject* Owner, const FBulkFillSpec& Spec, FDryRunReport& Report, const FString& Path, FBulkFillFieldWrite& Out)
{
	using namespace TessaronWalkerTrees;

	// The writers below use Value without testing it. A JSON null is not caught here: it is a
	// valid object of type Null, and each writer decides what it means.
	if (!Property || !Value.IsValid())
	{
		Fail(Out, TEXT("null property or json value"));
		return;
	}

	// A lambda, so that an early return inside a branch ends only the choice of writer. The step
	// after the call, which empties the texts of password fields, still runs for each kind and
	// each outcome.
	const auto WriteByKind = [&]()
	{
		// Only enum class properties match here. An enum stored as a byte is an FByteProperty and
		// falls through to WriteScalar, which has its own checks for it. CastField also accepts
		// derived kinds, so class references go with object references and soft class references
		// with soft object references.
		if (FEnumProperty* EnumProperty = CastField<FEnumProperty>(Property))
		{
			WriteEnum(EnumProperty, ValueAddress, Value, Out);
		}
		else if (FArrayProperty* ArrayProperty = CastField<FArrayProperty>(Property))
		{
			WriteArray(ArrayProperty, ValueAddress, Value, Owner, Spec, Report, Path, Out);
		}
		else if (FMapProperty* MapProperty = CastField<FMapProperty>(Property))
		{
			WriteMap(MapProperty, ValueAddress, Value, Owner, Spec, Report, Path, Out);
		}
		else if (FSetProperty* SetProperty = CastField<FSetProperty>(Property))
		{
			WriteSet(SetProperty, ValueAddress, Value, Owner, Spec, Report, Path, Out);
		}
		else if (FStructProperty* StructProperty = CastField<FStructProperty>(Property))
		{
			if (!IsTagStruct(StructProperty->Struct))
			{
				WriteStruct(StructProperty, ValueAddress, Value, Owner, Spec, Report, Path, Out);
				return;
			}
			// A tag that is not registered would be imported as no tag, or stored as a bare name: refuse it
			// and keep the value the field had.
			FString Unregistered;
			if (Value->Type == EJson::String && FindUnregisteredTagInText(StringOf(Value), Unregistered))
			{
				// WriteStruct is not reached on this path, so the two texts of the row are filled
				// in here.
				Out.ProposedValue = StringOf(Value);
				Property->ExportText_Direct(Out.CurrentValue, ValueAddress, ValueAddress, Owner, PPF_None);
				Fail(Out, UnregisteredTagReason(Unregistered));
				return;
			}
			// Kept because the check after WriteStruct looks at a tag that is already in the
			// field; without the copy there would be nothing to put back.
			FScratchValue Previous(Property);
			Property->CopyCompleteValue(Previous.Get(), ValueAddress);
			WriteStruct(StructProperty, ValueAddress, Value, Owner, Spec, Report, Path, Out);
			// The text check above sees only JSON strings. A tag can also be sent as an object and
			// filled member by member, so the finished tag is tested again.
			if (StructProperty->Struct == FGameplayTag::StaticStruct() && Out.bOk)
			{
				const FGameplayTag& Written = *static_cast<const FGameplayTag*>(ValueAddress);
				// An empty tag is not valid and passes, which lets the caller clear the field.
				if (Written.IsValid() && !IsRegisteredTag(Written.GetTagName()))
				{
					// Written refers to the field itself, so the name has to be taken before the
					// old value is copied back. Afterwards the reason would name the old tag.
					const FString Name = Written.ToString();
					Property->CopyCompleteValue(ValueAddress, Previous.Get());
					Fail(Out, UnregisteredTagReason(Name));
				}
			}
		}
		else if (FSoftObjectProperty* SoftProperty = CastField<FSoftObjectProperty>(Property))
		{
			WriteSoftObjectRef(SoftProperty, ValueAddress, Value, Out);
		}
		else if (FObjectProperty* ObjectProperty = CastField<FObjectProperty>(Property))
		{
			WriteObjectRef(ObjectProperty, ValueAddress, Value, Owner, Out);
		}
		else
		{
			// Whatever has no writer of its own ends here and goes through text import: numbers,
			// bools, strings, names, enum bytes and the remaining reference kinds.
			WriteScalar(Property, ValueAddress, Value, Owner, Out);
		}
	};
	WriteByKind();

	// Keys and tokens are written, never echoed into a report.
	if (Property->GetBoolMetaData(TEXT("PasswordField")))
	{
		Out.CurrentValue.Reset();
		Out.ProposedValue.Reset();
	}
}

// Turns the JSON value into text and takes the first road that fits: a token of a user-defined
// enum, a verified number, or a text import. The import road checks the text first, then imports
// it and checks the result, putting the old value back on a refusal. WriteStruct and
// WriteContainerAsText also use it, for structs and containers given as text.
void FTessaronReflectionWalker::WriteScalar(FProperty* Property, void* ValueAddress, const TSharedPtr<FJsonValue>& Value, UObject* Owner,
	FBulkFillFieldWrite& Out)
{
	FString Text;
	switch (Value->Type)
	{
	case EJson::Number:
		// The second argument asks for at least one decimal, so 3 becomes "3.0". This text serves
		// the report and the import; the number road below works from the JSON number itself.
		Text = FString::SanitizeFloat(Value->AsNumber(), 1);
		break;
	case EJson::Boolean:
		Text = Value->AsBool() ? TEXT("true") : TEXT("false");
		break;
	case EJson::Null:
		TessaronWalkerTrees::Fail(Out, TEXT("scalar field cannot be null"));
		return;
	case EJson::Array:
	case EJson::Object:
		// Read as an empty text these would clear a string or name field without a word.
		TessaronWalkerTrees::Fail(Out, FString::Printf(TEXT("scalar field expects a JSON number, boolean or string, got %s"),
			Value->Type == EJson::Array ? TEXT("an array") : TEXT("an object")));
		return;
	default:
		Text = TessaronWalkerTrees::StringOf(Value);
		break;
	}

	// Must come before any of the roads below, since each of them may overwrite the field.
	Property->ExportText_Direct(Out.CurrentValue, ValueAddress, ValueAddress, Owner, PPF_None);
	Out.ProposedValue = Text;

	int64 EnumValue = 0;
	if (ResolveUserDefinedEnumToken(Property, Text, EnumValue))
	{
		// The cast result is used untested, so ResolveUserDefinedEnumToken may answer true only
		// for numeric properties.
		CastField<FNumericProperty>(Property)->SetIntPropertyValue(ValueAddress, EnumValue);
		Out.bOk = true;
		return;
	}

	// Numbers are written and read back: a value the field cannot hold is refused, never clamped or cut. A
	// number text in any form the import reads (exponent, hex) takes this road too.
	const FNumericProperty* Numeric = CastField<FNumericProperty>(Property);
	Tessaron::Reflection::FNumberText Number;
	// For a JSON number the comma expression fills Number and yields true. For a string,
	// ReadNumberText decides whether it is a number at all, and Numeric is tested first because
	// its kind is needed for that. A string that is no number goes on to the import.
	const bool bNumberText = Value->Type == EJson::Number
		? (Number = Tessaron::Reflection::FNumberText::FromJson(Value->AsNumber()), true)
		: Numeric && Value->Type == EJson::String && Tessaron::Reflection::ReadNumberText(Text, Numeric->IsFloatingPoint(), Number);
	if (Numeric && !Numeric->IsEnum() && bNumberText)
	{
		// No copy of the old value is taken on this road, so leaving the field alone on a refusal
		// is up to WriteVerifiedNumber.
		const Tessaron::PropertyWriter::FWriteResult Written = Tessaron::Reflection::WriteVerifiedNumber(Numeric, ValueAddress, Number, nullptr,
			Tessaron::Reflection::EIntegerFraction::Refuse);
		Out.bOk = Written.bSuccess;
		if (!Written.bSuccess)
		{
			TessaronWalkerTrees::Fail(Out, Written.Error);
		}
		return;
	}

	FString PathError;
	if (!Tessaron::Reflection::CheckReferenceString(Property, Text, PathError))
	{
		TessaronWalkerTrees::Fail(Out, PathError);
		return;
	}

	// A bool or an enum byte takes a JSON number as the whole number it is: 1 is imported as "1", not "1.0".
	const FByteProperty* EnumByte = CastField<FByteProperty>(Property);
	// From here on a non-null EnumByte also means that its Enum is set, which the later tests rely
	// on. Plain bytes have already been handled as numbers.
	EnumByte = EnumByte && EnumByte->Enum ? EnumByte : nullptr;
	FString ImportText = Text;
	if (Value->Type == EJson::Number && (Property->IsA<FBoolProperty>() || EnumByte))
	{
		const double Whole = Value->AsNumber();
		// The range is tested before the cast because converting a double that does not fit into
		// int64 is undefined in C++. For 1.5 the cast gives 1, which differs from 1.5, so the text
		// stays "1.5" and the import decides.
		if (Tessaron::Reflection::FitsInt64(Whole) && (double)(int64)Whole == Whole)
		{
			ImportText = FString::Printf(TEXT("%lld"), (long long)(int64)Whole);
		}
	}

	if (FString Reason; !Tessaron::Reflection::CheckStructText(Property, ImportText, Reason, Owner))
	{
		TessaronWalkerTrees::Fail(Out, FString::Printf(TEXT("'%s' %s"), *ImportText, *Reason));
		return;
	}

	// Imported over a copy of the old value, so a refused or half-read text leaves the field as it was.
	TessaronWalkerTrees::FScratchValue Previous(Property);
	Property->CopyCompleteValue(Previous.Get(), ValueAddress);
	// For every refusal once the import has begun. The checks before this point call Fail
	// directly, as the field is still untouched there.
	const auto Refuse = [&](const FString& Reason)
	{
		Property->CopyCompleteValue(ValueAddress, Previous.Get());
		TessaronWalkerTrees::Fail(Out, Reason);
	};
	Tessaron::Reflection::FImportComplaints ImportErrorSink;
	// Returns null on failure, otherwise the place in ImportText where reading stopped. A non-null
	// result does not mean the whole text was used, hence the tests that follow.
	const TCHAR* End = Property->ImportText_Direct(*ImportText, ValueAddress, Owner, PPF_None, &ImportErrorSink);
	if (!End)
	{
		Refuse(FString::Printf(TEXT("ImportText rejected '%s'%s%s"), *ImportText, ImportErrorSink.IsEmpty() ? TEXT("") : TEXT(": "),
			*ImportErrorSink.GetText()));
		return;
	}
	const FString Unread = Tessaron::Reflection::UnreadAfterImport(End);
	if (!Unread.IsEmpty())
	{
		Refuse(FString::Printf(TEXT("ImportText left '%s' unread in '%s'"), *Unread, *ImportText));
		return;
	}
	if (FString Member; Tessaron::Reflection::BecameNonFinite(Property, ValueAddress, Previous.Get(), Member))
	{
		Refuse(Member.IsEmpty() ? FString::Printf(TEXT("'%s' is not a finite number"), *ImportText)
								: FString::Printf(TEXT("'%s' makes %s a number outside the range of its field"), *ImportText, *Member));
		return;
	}
	// The import stores any number in an enum byte; one that names no entry is not a value of the enum.
	if (EnumByte && !EnumByte->Enum->IsValidEnumValue(*static_cast<const uint8*>(ValueAddress)))
	{
		Refuse(FString::Printf(TEXT("'%s' is not a value of %s"), *ImportText, *EnumByte->Enum->GetName()));
		return;
	}
	// The field must now hold what the text asked for: the import drops a tag it does not know from a
	// container and skips what it cannot match, mostly without failing.
	if (FString Reason; !Tessaron::Reflection::CheckReadBack(Property, ValueAddress, ImportText, Owner, Reason))
	{
		Refuse(ImportErrorSink.Explain(FString::Printf(TEXT("'%s' %s"), *ImportText, *Reason)));
		return;
	}
	// An import can report a complaint and still return success. Such a value is refused as well,
	// even though it passed every check above.
	if (!ImportErrorSink.IsEmpty())
	{
		Refuse(ImportErrorSink.Explain(FString::Printf(TEXT("'%s' was not taken as it is"), *ImportText)));
		return;
	}
	Out.bOk = true;
}

// Handles enum class fields by entry name. A JSON number arrives as its digits and is looked up as
// a name, so it does not select an entry by its value.
void FTessaronReflectionWalker::WriteEnum(FEnumProperty* Property, void* ValueAddress, const TSharedPtr<FJsonValue>& Value,
	FBulkFillFieldWrite& Out)
{
	const FString Token = TessaronWalkerTrees::StringOf(Value);
	Out.ProposedValue = Token;
	const UEnum* Enum = Property->GetEnum();
	if (!Enum)
	{
		TessaronWalkerTrees::Fail(Out, TEXT("enum property has no UEnum metadata"));
		return;
	}
	const int64 Found = Enum->GetValueByNameString(Token, EGetByNameFlags::None);
	if (Found == INDEX_NONE)
	{
		// A few names to steer by; the last entry is the generated _MAX one.
		TArray<FString> Hints;
		// With two real entries and the generated one NumEnums is 3, which gives two hints; with
		// ten it gives three. An enum with no entries gives -1, and the loop does not run.
		const int32 HintCount = FMath::Min(Enum->NumEnums() - 1, 3);
		for (int32 Index = 0; Index < HintCount; ++Index)
		{
			Hints.Add(Enum->GetNameStringByIndex(Index));
		}
		TessaronWalkerTrees::Fail(Out, FString::Printf(TEXT("enum value '%s' not found; valid entries include: %s"), *Token,
			*FString::Join(Hints, TEXT(", "))));
		return;
	}
	FNumericProperty* Underlying = Property->GetUnderlyingProperty();
	// Read before the next line overwrites it. A refused token returns earlier, so its row carries
	// no CurrentValue.
	Out.CurrentValue = Enum->GetNameStringByValue(Underlying->GetSignedIntPropertyValue(ValueAddress));
	Underlying->SetIntPropertyValue(ValueAddress, Found);
	Out.bOk = true;
}

// Loads the object named by the path and stores it only when it fits the property. The field is
// not touched before the last check has passed.
void FTessaronReflectionWalker::WriteObjectRef(FObjectProperty* Property, void* ValueAddress, const TSharedPtr<FJsonValue>& Value,
	UObject* Owner, FBulkFillFieldWrite& Out)
{
	const FString ObjectPath = TessaronWalkerTrees::StringOf(Value);
	Out.ProposedValue = ObjectPath;
	if (const UObject* Current = Property->GetObjectPropertyValue(ValueAddress))
	{
		Out.CurrentValue = Current->GetPathName();
	}
	// An empty string clears the reference, and so does a JSON null, which StringOf also turns
	// into empty text.
	if (ObjectPath.IsEmpty())
	{
		Property->SetObjectPropertyValue(ValueAddress, nullptr);
		Out.bOk = true;
		return;
	}

	FString PathError;
	// The check gets the bare path: a text such as StaticMesh'/Game/A.A' is reduced to /Game/A.A
	// first.
	if (!Tessaron::PropertyWriter::CheckAssetPathText(FPackageName::ExportTextPathToObjectPath(ObjectPath), PathError))
	{
		TessaronWalkerTrees::Fail(Out, PathError);
		return;
	}
	UObject* Loaded = StaticLoadObject(Property->PropertyClass, nullptr, *ObjectPath, nullptr, LOAD_None, nullptr, true);
	// A class reference holds classes of its meta class only (TSubclassOf<T>).
	UClass* Required = Property->PropertyClass;
	if (const FClassProperty* ClassProperty = CastField<FClassProperty>(Property); ClassProperty && Loaded)
	{
		Required = ClassProperty->MetaClass;
		const UClass* LoadedClass = Cast<UClass>(Loaded);
		// For a class reference PropertyClass only says that the loaded object is a class, so its
		// ancestry is tested here. A TSubclassOf<AActor> field thus refuses a class that does not
		// derive from AActor, and the reason names AActor through Required.
		if (!LoadedClass || (Required && !LoadedClass->IsChildOf(Required)))
		{
			Loaded = nullptr;
		}
	}
	if (!Loaded)
	{
		TessaronWalkerTrees::Fail(Out, FString::Printf(TEXT("hard ref '%s' did not resolve to a %s"), *ObjectPath,
			Required ? *Required->GetName() : TEXT("Object")));
		return;
	}
	Property->SetObjectPropertyValue(ValueAddress, Loaded);
	Out.bOk = true;
}

// Builds the reference in a scratch value and copies it over only after it has been read back and,
// unless a clear was asked for, found to lead to an object.
void FTessaronReflectionWalker::WriteSoftObjectRef(FSoftObjectProperty* Property, void* ValueAddress, const TSharedPtr<FJsonValue>& Value,
	FBulkFillFieldWrite& Out)
{
	const FString Text = TessaronWalkerTrees::StringOf(Value);
	Out.ProposedValue = Text;
	Property->ExportText_Direct(Out.CurrentValue, ValueAddress, ValueAddress, nullptr, PPF_None);

	FString PathError;
	if (!Tessaron::PropertyWriter::CheckAssetPathText(FPackageName::ExportTextPathToObjectPath(Text), PathError))
	{
		TessaronWalkerTrees::Fail(Out, PathError);
		return;
	}
	// Imported beside the field first: a path that names nothing must not replace the reference.
	TessaronWalkerTrees::FScratchValue Candidate(Property);
	FStringOutputDevice ImportErrorSink;
	if (!Property->ImportText_Direct(*Text, Candidate.Get(), nullptr, PPF_None, &ImportErrorSink))
	{
		TessaronWalkerTrees::Fail(Out, FString::Printf(TEXT("Soft-ref '%s' failed: %s"), *Text, *ImportErrorSink));
		return;
	}
	if (FString Reason; !Tessaron::Reflection::CheckReadBack(Property, Candidate.Get(), Text, nullptr, Reason))
	{
		TessaronWalkerTrees::Fail(Out, FString::Printf(TEXT("Soft-ref '%s' failed: it %s"), *Text, *Reason));
		return;
	}
	const FString Requested = Text.TrimStartAndEnd();
	// Three spellings ask for a clear: nothing but white space, None in any case, and a pair of
	// quotes. For these a null reference is the wanted result; for any other text it is a failure.
	const bool bAsksForClear = Requested.IsEmpty() || Requested.Equals(TEXT("None"), ESearchCase::IgnoreCase) || Requested == TEXT("\"\"");
	if (!bAsksForClear)
	{
		const FSoftObjectPtr& Imported = FSoftObjectProperty::GetPropertyValue(Candidate.Get());
		if (Imported.IsNull())
		{
			TessaronWalkerTrees::Fail(Out, FString::Printf(TEXT("Soft-ref '%s' failed: not an object path"), *Text));
			return;
		}
		// IsNull above only says that a path is present. Here the object must exist: one already
		// in memory is taken, otherwise it is loaded at once. This also happens under InspectTree,
		// so an inspection can load assets.
		if (!Imported.Get() && !Imported.LoadSynchronous())
		{
			TessaronWalkerTrees::Fail(Out, FString::Printf(TEXT("Soft-ref '%s' failed: no object loads from that path"), *Text));
			return;
		}
	}
	Property->CopySingleValue(ValueAddress, Candidate.Get());
	Out.bOk = true;
}

// Merges a JSON object into a struct. Any other JSON kind goes to WriteScalar, where a string is
// imported as struct text such as (X=1.0,Y=2.0,Z=3.0) and a null or an array is refused.
void FTessaronReflectionWalker::WriteStruct(FStructProperty* Property, void* ValueAddress, const TSharedPtr<FJsonValue>& Value, UObject* Owner,
	const FBulkFillSpec& Spec, FDryRunReport& Report, const FString& Path, FBulkFillFieldWrite& Out)
{
	if (Value->Type != EJson::Object)
	{
		WriteScalar(Property, ValueAddress, Value, Owner, Out);
		return;
	}
	const TSharedPtr<FJsonObject>* Members = nullptr;
	if (!Value->TryGetObject(Members) || !Members || !Members->IsValid())
	{
		TessaronWalkerTrees::Fail(Out, TEXT("nested struct expected JSON object"));
		return;
	}
	// An object without members asks for no change and is accepted as such, unlike an empty tree
	// in WriteTree.
	if ((*Members)->Values.Num() == 0)
	{
		Out.bOk = true;
		Out.ProposedValue = TEXT("{}");
		return;
	}

	// Merged into a copy of the struct (members not sent keep their values), which replaces it only when every
	// member was accepted: a member the struct does not have, or a value refused, leaves the struct as it was,
	// as a refused struct text does.
	TessaronWalkerTrees::FScratchValue Staged(Property);
	// Starting from the present value is what makes this a merge: {"X":5} over a vector of 1, 2, 3
	// gives 5, 2, 3.
	Property->CopySingleValue(Staged.Get(), ValueAddress);
	int32 Failed = 0;
	for (const TPair<FString, TSharedPtr<FJsonValue>>& Member : (*Members)->Values)
	{
		FBulkFillFieldWrite Row;
		Row.Path = FString::Printf(TEXT("%s.%s"), *Path, *Member.Key);
		if (FProperty* Field = FindPropertyForwarding(Property->Struct, Member.Key))
		{
			DispatchByPropertyType(Field, Field->ContainerPtrToValuePtr<void>(Staged.Get()), Member.Value, Owner, Spec, Report, Row.Path, Row);
		}
		else
		{
			TessaronWalkerTrees::Fail(Row, FString::Printf(TEXT("unknown field '%s' on %s"), *Member.Key,
				Property->Struct ? *Property->Struct->GetName() : TEXT("None")));
		}
		TessaronWalkerTrees::AppendRow(Report, MoveTemp(Row), Failed);
	}

	// Counts the members sent, refused ones included, not the fields of the struct.
	Out.ProposedValue = FString::Printf(TEXT("{%d fields}"), (*Members)->Values.Num());
	TessaronWalkerTrees::CommitStaged(Property, ValueAddress, Staged, Failed, TEXT("nested"), Out);
}

// Replaces the array as a whole. Staging starts from a fresh value, so nothing merges with the old
// elements: [7] sent to a field holding 1, 2, 3 leaves just 7, and a struct element starts from
// its defaults. The row gets no CurrentValue on this path.
void FTessaronReflectionWalker::WriteArray(FArrayProperty* Property, void* ValueAddress, const TSharedPtr<FJsonValue>& Value, UObject* Owner,
	const FBulkFillSpec& Spec, FDryRunReport& Report, const FString& Path, FBulkFillFieldWrite& Out)
{
	const TArray<TSharedPtr<FJsonValue>>* Items = TessaronWalkerTrees::JsonArrayOf(Value);
	if (!Items)
	{
		WriteContainerAsText(Property, ValueAddress, Value, Owner, TEXT("array"), TEXT("(Element1,Element2)"), Out);
		return;
	}

	TessaronWalkerTrees::FScratchValue Staged(Property);
	FScriptArrayHelper Helper(Property, Staged.Get());
	// All elements are made before the first one is written, so the address handed to each
	// dispatch is not moved by later growth.
	Helper.EmptyAndAddValues(Items->Num());

	int32 Failed = 0;
	for (int32 Index = 0; Index < Items->Num(); ++Index)
	{
		FBulkFillFieldWrite Row;
		Row.Path = FString::Printf(TEXT("%s[%d]"), *Path, Index);
		DispatchByPropertyType(Property->Inner, Helper.GetRawPtr(Index), (*Items)[Index], Owner, Spec, Report, Row.Path, Row);
		TessaronWalkerTrees::AppendRow(Report, MoveTemp(Row), Failed);
	}

	Out.ProposedValue = FString::Printf(TEXT("[%d elements]"), Items->Num());
	TessaronWalkerTrees::CommitStaged(Property, ValueAddress, Staged, Failed, TEXT("element"), Out);
}

// Replaces the set with the elements of a JSON array, staged as in WriteArray.
void FTessaronReflectionWalker::WriteSet(FSetProperty* Property, void* ValueAddress, const TSharedPtr<FJsonValue>& Value, UObject* Owner,
	const FBulkFillSpec& Spec, FDryRunReport& Report, const FString& Path, FBulkFillFieldWrite& Out)
{
	const TArray<TSharedPtr<FJsonValue>>* Items = TessaronWalkerTrees::JsonArrayOf(Value);
	if (!Items)
	{
		WriteContainerAsText(Property, ValueAddress, Value, Owner, TEXT("array"), TEXT("(Element1,Element2)"), Out);
		return;
	}

	TessaronWalkerTrees::FScratchValue Staged(Property);
	FScriptSetHelper Helper(Property, Staged.Get());
	Helper.EmptyElements(Items->Num());

	int32 Failed = 0;
	for (int32 Index = 0; Index < Items->Num(); ++Index)
	{
		// Each element is finished outside the set, because its place there depends on its hash.
		// Writing into an element already stored would leave it filed under the wrong one.
		TessaronWalkerTrees::FScratchValue Element(Property->ElementProp);
		FBulkFillFieldWrite Row;
		Row.Path = FString::Printf(TEXT("%s{#%d}"), *Path, Index);
		DispatchByPropertyType(Property->ElementProp, Element.Get(), (*Items)[Index], Owner, Spec, Report, Row.Path, Row);
		if (Row.bOk)
		{
			Helper.AddElement(Element.Get());
		}
		TessaronWalkerTrees::AppendRow(Report, MoveTemp(Row), Failed);
	}
	Helper.Rehash();

	// Can be lower than the number of items sent: [1,1,2] gives three accepted rows but two
	// elements. Refused elements are missing from it too.
	Out.ProposedValue = FString::Printf(TEXT("{%d unique elements}"), Helper.Num());
	TessaronWalkerTrees::CommitStaged(Property, ValueAddress, Staged, Failed, TEXT("set"), Out);
}

// Replaces the map with the members of a JSON object, staged like the other containers. JSON keys
// are strings, so each is imported as text into the key type, while the value goes through
// DispatchByPropertyType. Every member makes two rows, one for the key and one for the value, and
// both count towards Failed.
void FTessaronReflectionWalker::WriteMap(FMapProperty* Property, void* ValueAddress, const TSharedPtr<FJsonValue>& Value, UObject* Owner,
	const FBulkFillSpec& Spec, FDryRunReport& Report, const FString& Path, FBulkFillFieldWrite& Out)
{
	const TSharedPtr<FJsonObject>* Members = nullptr;
	if (Value->Type != EJson::Object || !Value->TryGetObject(Members) || !Members || !Members->IsValid())
	{
		WriteContainerAsText(Property, ValueAddress, Value, Owner, TEXT("object"), TEXT("((Key1,Value1),(Key2,Value2))"), Out);
		return;
	}

	TessaronWalkerTrees::FScratchValue Staged(Property);
	FScriptMapHelper Helper(Property, Staged.Get());
	Helper.EmptyValues((*Members)->Values.Num());

	int32 Failed = 0;
	int32 Index = 0;
	// The member that gave each key taken so far, by pair index: "1" and "01" are one int key, and the second
	// must not silently replace the first.
	TMap<int32, FString> MemberOfPair;
	for (const TPair<FString, TSharedPtr<FJsonValue>>& Member : (*Members)->Values)
	{
		TessaronWalkerTrees::FScratchValue Key(Property->KeyProp);
		TessaronWalkerTrees::FScratchValue Item(Property->ValueProp);

		FBulkFillFieldWrite KeyRow;
		KeyRow.Path = FString::Printf(TEXT("%s{key#%d}"), *Path, Index);
		KeyRow.ProposedValue = Member.Key;
		FStringOutputDevice ImportErrorSink;
		FString KeyPathError;
		// Set by the import test in the chain below; the tests after it run only when it is not
		// null. Their order matters: the search for an equal key needs Key filled by the import,
		// and the first test that fails gives the reason.
		const TCHAR* KeyEnd = nullptr;
		if (!Tessaron::Reflection::CheckReferenceString(Property->KeyProp, Member.Key, KeyPathError))
		{
			TessaronWalkerTrees::Fail(KeyRow, FString::Printf(TEXT("map key '%s' rejected: %s"), *Member.Key, *KeyPathError));
		}
		else if ((KeyEnd = Property->KeyProp->ImportText_Direct(*Member.Key, Key.Get(), Owner, PPF_None, &ImportErrorSink)) == nullptr)
		{
			TessaronWalkerTrees::Fail(KeyRow, FString::Printf(TEXT("map key '%s' rejected: %s"), *Member.Key, *ImportErrorSink));
		}
		else if (const FString Unread = Tessaron::Reflection::UnreadAfterImport(KeyEnd); !Unread.IsEmpty())
		{
			TessaronWalkerTrees::Fail(KeyRow, FString::Printf(TEXT("map key '%s' rejected: '%s' left unread"), *Member.Key, *Unread));
		}
		else if (FString RangeError; !Tessaron::Reflection::CheckNumberKeyText(Property->KeyProp, Member.Key, RangeError))
		{
			TessaronWalkerTrees::Fail(KeyRow, FString::Printf(TEXT("map key '%s' rejected: %s"), *Member.Key, *RangeError));
		}
		else if (const int32 Taken = Helper.FindMapIndexWithKey(Key.Get()); Taken != INDEX_NONE)
		{
			TessaronWalkerTrees::Fail(KeyRow, FString::Printf(TEXT("map key '%s' rejected: the same key as '%s'"), *Member.Key, *MemberOfPair.FindRef(Taken)));
		}
		else
		{
			KeyRow.bOk = true;
		}

		FBulkFillFieldWrite ValueRow;
		ValueRow.Path = FString::Printf(TEXT("%s{val#%d}"), *Path, Index);
		// Tried even when the key was refused, so one pass reports the faults of both.
		DispatchByPropertyType(Property->ValueProp, Item.Get(), Member.Value, Owner, Spec, Report, ValueRow.Path, ValueRow);
		if (KeyRow.bOk && ValueRow.bOk)
		{
			Helper.AddPair(Key.Get(), Item.Get());
			// AddPair does not tell where the pair went, so the index is looked up again. Nothing
			// is removed during the loop, which keeps the recorded indices valid. A pair whose
			// value was refused is not recorded, so it does not block a later member with the same
			// key.
			MemberOfPair.Add(Helper.FindMapIndexWithKey(Key.Get()), Member.Key);
		}
		// Both rows follow those of the value's own nested members, which the dispatch has already
		// added.
		TessaronWalkerTrees::AppendRow(Report, MoveTemp(KeyRow), Failed);
		TessaronWalkerTrees::AppendRow(Report, MoveTemp(ValueRow), Failed);
		++Index;
	}
	Helper.Rehash();

	Out.ProposedValue = FString::Printf(TEXT("{%d entries}"), (*Members)->Values.Num());
	TessaronWalkerTrees::CommitStaged(Property, ValueAddress, Staged, Failed, TEXT("map"), Out);
}

// The fallback of the three container writers for a JSON value of the wrong kind. A string is
// imported through WriteScalar, with its rollback and read-back checks; anything else is refused.
// KindWord and Example only shape the message.
void FTessaronReflectionWalker::WriteContainerAsText(FProperty* Property, void* ValueAddress, const TSharedPtr<FJsonValue>& Value,
	UObject* Owner, const TCHAR* KindWord, const TCHAR* Example, FBulkFillFieldWrite& Out)
{
	if (Value->Type == EJson::String)
	{
		// A list of tags imported from text would lose the names that are not registered.
		FString Unregistered;
		// Tested ahead of the import, so the row can name the unregistered tag and the container
		// stays untouched.
		if (TessaronWalkerTrees::IsTagList(Property)
			&& TessaronWalkerTrees::FindUnregisteredTagInText(TessaronWalkerTrees::StringOf(Value), Unregistered))
		{
			Out.ProposedValue = TessaronWalkerTrees::StringOf(Value);
			TessaronWalkerTrees::Fail(Out, TessaronWalkerTrees::UnregisteredTagReason(Unregistered));
			return;
		}
		WriteScalar(Property, ValueAddress, Value, Owner, Out);
		if (!Out.bOk)
		{
			// Added to the reason WriteScalar gave, so the row tells both what was wrong and which
			// forms are accepted.
			Out.Reason += FString::Printf(TEXT(" (a container accepts a JSON %s or an import-text string such as %s)"), KindWord, Example);
		}
		return;
	}
	TessaronWalkerTrees::Fail(Out, FString::Printf(TEXT("expected a JSON %s or an import-text string such as %s"), KindWord, Example));
}
