/*
 * Trims a tool call's response to what the caller asked for through reserved request keys.
 * ApplyResponseShaping reads those keys from Params, then replaces Result with a shallow copy and
 * runs up to four steps on it: keep or drop top-level members, thin the rows of a list, project
 * dotted paths, and drop empty members. Each step sees what the one before it left, so a member
 * removed first can't be found by a later path. Problems with a request are added to Warnings and
 * do not fail the call.
 */
#include "TessaronJsonUtils.h"

#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "TessaronLog.h"

namespace
{
	// Elements that can't be read as a string are skipped without a warning. FString sets hash and
	// compare without regard to case, so "Name" and "name" end up as one entry.
	void AddStrings(const TArray<TSharedPtr<FJsonValue>>& Values, TSet<FString>& OutSet)
	{
		for (const TSharedPtr<FJsonValue>& Value : Values)
		{
			FString Text;
			if (Value.IsValid() && Value->TryGetString(Text))
			{
				OutSet.Add(Text);
			}
		}
	}

	// Reads a list of names given as a JSON array, or as a string holding one.
	bool ReadStringArrayParam(const TSharedPtr<FJsonObject>& Params, const FString& Name, TSet<FString>& OutSet)
	{
		// Cleared first, so that every false return also leaves an empty set.
		OutSet.Reset();
		if (!Params.IsValid())
		{
			return false;
		}

		const TArray<TSharedPtr<FJsonValue>>* Array = nullptr;
		if (Params->TryGetArrayField(Name, Array) && Array)
		{
			AddStrings(*Array, OutSet);
			// An empty array returns false just like a missing key; a caller that must tell them
			// apart has to check HasField itself.
			return OutSet.Num() > 0;
		}

		// The text "[\"name\",\"path\"]" yields two names, while a bare word such as "name" is not
		// a JSON array and yields none.
		FString Text;
		if (Params->TryGetStringField(Name, Text) && !Text.IsEmpty())
		{
			TSharedPtr<FJsonValue> Parsed;
			TSharedRef<TJsonReader<TCHAR>> Reader = TJsonReaderFactory<TCHAR>::Create(Text);
			if (FJsonSerializer::Deserialize(Reader, Parsed) && Parsed.IsValid() && Parsed->Type == EJson::Array)
			{
				AddStrings(Parsed->AsArray(), OutSet);
				UE_LOG(LogTessaron, Verbose, TEXT("ReadStringArrayParam: recovered stringified JSON array for key '%s' (%d entries)"), *Name, OutSet.Num());
			}
			return OutSet.Num() > 0;
		}
		return false;
	}

	// Reads "true", "yes", "on" and non-zero numbers as true, as the engine's text-to-bool does.
	bool TextReadsAsTrue(const FString& Text)
	{
		if (Text.Equals(TEXT("true"), ESearchCase::IgnoreCase) || Text.Equals(TEXT("yes"), ESearchCase::IgnoreCase) || Text.Equals(TEXT("on"), ESearchCase::IgnoreCase))
		{
			return true;
		}
		// Atoi gives 0 for text without leading digits, so "no", "off" and "false" read as false.
		return FCString::Atoi(*Text) != 0;
	}

	// The copy has its own member map but shares the values. Adding or removing members leaves the
	// source alone; changing an object nested inside would show in both.
	TSharedPtr<FJsonObject> ShallowCopy(const TSharedPtr<FJsonObject>& Object)
	{
		TSharedPtr<FJsonObject> Copy = MakeShared<FJsonObject>();
		Copy->Values = Object->Values;
		return Copy;
	}

	// Taken by value, so the caller's array keeps its order.
	TArray<FString> SortedIgnoringCase(TArray<FString> Names)
	{
		Names.Sort([](const FString& A, const FString& B) { return A.Compare(B, ESearchCase::IgnoreCase) < 0; });
		return Names;
	}

	// Returns a snapshot, which lets callers remove members from the object while they loop over
	// the keys.
	TArray<FString> TopLevelKeys(const FJsonObject& Object)
	{
		TArray<FString> Keys;
		for (const auto& Member : Object.Values)
		{
			Keys.Add(Member.Key);
		}
		return Keys;
	}

	// An empty array doesn't count, since nothing in it shows that it holds rows. One element that
	// is not an object also disqualifies the array, so [{}, 1] is no list.
	bool IsListPayload(const TSharedPtr<FJsonValue>& Value)
	{
		if (!Value.IsValid() || Value->Type != EJson::Array)
		{
			return false;
		}
		const TArray<TSharedPtr<FJsonValue>>& Elements = Value->AsArray();
		if (Elements.Num() == 0)
		{
			return false;
		}
		for (const TSharedPtr<FJsonValue>& Element : Elements)
		{
			if (!Element.IsValid() || Element->Type != EJson::Object)
			{
				return false;
			}
		}
		return true;
	}

	// Rows are rebuilt rather than trimmed in place: they may be shared with the handler's own data.
	void ApplyRowFields(const TSharedPtr<FJsonObject>& Result, const TSet<FString>& RowFields, TArray<FString>& Warnings)
	{
		if (RowFields.Num() == 0)
		{
			Warnings.Add(TEXT("`_row_fields:[]` is empty \u2014 no-op. Provide one or more row field names to filter list payloads."));
			return;
		}

		TArray<FString> PayloadKeys;
		for (const auto& Member : Result->Values)
		{
			if (IsListPayload(Member.Value))
			{
				PayloadKeys.Add(Member.Key);
			}
		}
		// In this and the next case the response stays as it is. The search runs after `_fields`
		// and `_omit`, so those can be used to leave a single list when a response has several.
		if (PayloadKeys.Num() == 0)
		{
			Warnings.Add(TEXT("`_row_fields` skipped \u2014 no top-level array-of-objects (list payload) found in response."));
			return;
		}
		if (PayloadKeys.Num() > 1)
		{
			Warnings.Add(FString::Printf(TEXT("_row_fields ambiguous: multiple list payloads found (%s) \u2014 use _path_fields"), *FString::Join(PayloadKeys, TEXT(", "))));
			return;
		}

		const FString& PayloadKey = PayloadKeys[0];
		// Refers to the array inside the value that SetArrayField replaces below, so it must not
		// be used after that call.
		const TArray<TSharedPtr<FJsonValue>>& Rows = Result->Values.FindChecked(PayloadKey)->AsArray();
		TArray<TSharedPtr<FJsonValue>> FilteredRows;
		FilteredRows.Reserve(Rows.Num());
		TSet<FString> AllRowKeys;
		bool bAnyMatched = false;
		for (const TSharedPtr<FJsonValue>& Row : Rows)
		{
			// An object value may hold no object at all (built in code, never parsed): nothing to filter.
			const TSharedPtr<FJsonObject>& RowObject = Row->AsObject();
			if (!RowObject.IsValid())
			{
				FilteredRows.Add(Row);
				continue;
			}
			TSharedPtr<FJsonObject> Filtered = MakeShared<FJsonObject>();
			for (const auto& Member : RowObject->Values)
			{
				AllRowKeys.Add(Member.Key);
				if (RowFields.Contains(Member.Key))
				{
					bAnyMatched = true;
					// The value itself is shared; the row object around it is what gets rebuilt.
					Filtered->SetField(Member.Key, Member.Value);
				}
			}
			// A row without a wanted key stays as an empty object, which keeps the row count and
			// positions. With the field "name", the rows {"name":"A","size":1} and {"size":2}
			// become {"name":"A"} and {}.
			FilteredRows.Add(MakeShared<FJsonValueObject>(Filtered));
		}
		Result->SetArrayField(PayloadKey, FilteredRows);

		// By now the rows have been replaced by empty objects; the warning lists the keys that
		// were there so the caller can correct the request.
		if (!bAnyMatched && AllRowKeys.Num() > 0)
		{
			Warnings.Add(FString::Printf(TEXT("_row_fields matched no keys in the list payload; available row keys: [%s]"),
				*FString::Join(SortedIgnoringCase(AllRowKeys.Array()), TEXT(", "))));
		}
	}

	// For "a.b.c" the loop steps through the objects a and b, and c is then read from b. A missing
	// or non-object step gives nullptr, so paths don't reach into arrays. Parts must not be empty,
	// because Last() needs an element.
	TSharedPtr<FJsonValue> ResolveJsonPath(const TSharedPtr<FJsonObject>& Root, const TArray<FString>& Parts)
	{
		TSharedPtr<FJsonObject> Current = Root;
		for (int32 Index = 0; Index + 1 < Parts.Num(); ++Index)
		{
			const TSharedPtr<FJsonObject>* Next = nullptr;
			if (!Current->TryGetObjectField(Parts[Index], Next) || !Next || !Next->IsValid())
			{
				return nullptr;
			}
			Current = *Next;
		}
		return Current->TryGetField(Parts.Last());
	}

	// Builds the projection from fresh objects; an object reached through a value shared with the result
	// is copied before anything is set into it.
	void ApplyPathFields(TSharedPtr<FJsonObject>& Result, const TSet<FString>& Paths, TArray<FString>& Warnings)
	{
		if (Paths.Num() == 0)
		{
			Warnings.Add(TEXT("`_path_fields:[]` is empty \u2014 no-op. Provide one or more dotted paths (e.g., \"uclass.class_name\")."));
			return;
		}

		TSharedPtr<FJsonObject> Projection = MakeShared<FJsonObject>();
		// Held strongly: an object a later path replaces is freed, and a fresh one could reuse its address.
		TArray<TSharedPtr<FJsonObject>> Owned;
		Owned.Add(Projection);
		bool bAnyMatched = false;
		for (const FString& Path : Paths)
		{
			TArray<FString> Parts;
			// Empty pieces are dropped: "a..b" reads as "a.b", and "." leaves no parts and is
			// skipped.
			Path.ParseIntoArray(Parts, TEXT("."), true);
			if (Parts.Num() == 0)
			{
				continue;
			}
			// Looked up in Result, which stays unchanged until the end, so one path's output can't
			// affect another's match.
			const TSharedPtr<FJsonValue> Match = ResolveJsonPath(Result, Parts);
			if (!Match.IsValid())
			{
				continue;
			}
			bAnyMatched = true;

			TSharedPtr<FJsonObject> Node = Projection;
			for (int32 Index = 0; Index + 1 < Parts.Num(); ++Index)
			{
				const TSharedPtr<FJsonObject>* Existing = nullptr;
				TSharedPtr<FJsonObject> Child;
				if (Node->TryGetObjectField(Parts[Index], Existing) && Existing && Existing->IsValid())
				{
					// With the paths "a" and then "a.b", the first puts the response's own a into
					// the projection. The second must not write into that object, so it is copied
					// and the copy takes its place. Objects already in Owned were made here and
					// can be written to directly.
					Child = Owned.Contains(*Existing) ? *Existing : ShallowCopy(*Existing);
				}
				else
				{
					Child = MakeShared<FJsonObject>();
				}
				// True for a fresh or newly copied child, which still has to be attached to its
				// parent; an owned one is already in place.
				if (!Owned.Contains(Child))
				{
					Owned.Add(Child);
					Node->SetObjectField(Parts[Index], Child);
				}
				Node = Child;
			}
			// Replaces whatever an earlier path put there: after "a.b", the path "a" brings in the
			// whole of a.
			Node->SetField(Parts.Last(), Match);
		}

		// A path that fails while another matches is skipped silently. When none match, the
		// response becomes an empty object and the warning names the keys it had.
		if (!bAnyMatched)
		{
			Warnings.Add(FString::Printf(TEXT("_path_fields matched no paths; top-level keys available: [%s]"),
				*FString::Join(SortedIgnoringCase(TopLevelKeys(*Result)), TEXT(", "))));
		}
		Result = Projection;
	}

	// Zero and false count as content and are kept. The test is not recursive: {"a":null} has a
	// member, so it is not empty.
	bool IsEmptyValue(const TSharedPtr<FJsonValue>& Value)
	{
		if (!Value.IsValid())
		{
			return true;
		}
		switch (Value->Type)
		{
		case EJson::Null:
		case EJson::None:
			return true;
		case EJson::String:
			return Value->AsString().IsEmpty();
		case EJson::Array:
			return Value->AsArray().Num() == 0;
		case EJson::Object:
			return !Value->AsObject().IsValid() || Value->AsObject()->Values.Num() == 0;
		default:
			return false;
		}
	}
}

// Result is passed by reference because it is pointed at a new object; the caller must go on with
// that one. If either object is null, nothing happens.
void ApplyResponseShaping(TSharedPtr<FJsonObject>& Result, const TSharedPtr<FJsonObject>& Params, TArray<FString>& Warnings)
{
	if (!Result.IsValid() || !Params.IsValid())
	{
		return;
	}

	TSet<FString> Fields;
	TSet<FString> Omit;
	TSet<FString> RowFields;
	TSet<FString> PathFields;
	const bool bHasFields = ReadStringArrayParam(Params, TEXT("_fields"), Fields);
	const bool bHasOmit = ReadStringArrayParam(Params, TEXT("_omit"), Omit);
	// Presence is tracked apart from content here, so that an empty list still reaches its step
	// and produces a warning. An empty `_fields` or `_omit` is treated as if it were absent.
	const bool bRowFieldsPresent = Params->HasField(TEXT("_row_fields"));
	const bool bPathFieldsPresent = Params->HasField(TEXT("_path_fields"));
	if (bRowFieldsPresent)
	{
		ReadStringArrayParam(Params, TEXT("_row_fields"), RowFields);
	}
	if (bPathFieldsPresent)
	{
		ReadStringArrayParam(Params, TEXT("_path_fields"), PathFields);
	}

	bool bCompact = false;
	if (!Params->TryGetBoolField(TEXT("_compact_json"), bCompact))
	{
		// Reached when the key is absent or its value did not read as a boolean; the flag is reset
		// so that nothing left by the failed read counts.
		bCompact = false;
		FString Text;
		if (Params->TryGetStringField(TEXT("_compact_json"), Text) && !Text.IsEmpty())
		{
			bCompact = Text.Equals(TEXT("true"), ESearchCase::IgnoreCase) || TextReadsAsTrue(Text);
			if (bCompact)
			{
				UE_LOG(LogTessaron, Verbose, TEXT("ApplyResponseShaping: recovered stringified bool for '_compact_json' ('%s')"), *Text);
			}
		}
	}

	// With nothing to do, the caller keeps the original object and no copy is made.
	if (!bHasFields && !bHasOmit && !bRowFieldsPresent && !bPathFieldsPresent && !bCompact)
	{
		return;
	}

	// The handler's result object, and anything inside it, may be shared with other holders; shape a copy.
	Result = ShallowCopy(Result);

	if (bHasFields)
	{
		if (bHasOmit)
		{
			Warnings.Add(TEXT("`_fields` and `_omit` are mutually exclusive; honoring `_fields`, ignoring `_omit`."));
		}
		// Names are compared without regard to case: {"a":1,"b":2} with `_fields` ["A"] keeps a.
		for (const FString& Key : TopLevelKeys(*Result))
		{
			if (!Fields.Contains(Key))
			{
				Result->RemoveField(Key);
			}
		}
	}
	else if (bHasOmit)
	{
		for (const FString& Key : TopLevelKeys(*Result))
		{
			if (Omit.Contains(Key))
			{
				Result->RemoveField(Key);
			}
		}
	}

	if (bRowFieldsPresent)
	{
		ApplyRowFields(Result, RowFields, Warnings);
	}
	if (bPathFieldsPresent)
	{
		ApplyPathFields(Result, PathFields, Warnings);
	}

	// Runs last, so it also removes members that earlier steps left empty. It looks at top-level
	// members alone; empty values inside rows or nested objects stay.
	if (bCompact)
	{
		for (const FString& Key : TopLevelKeys(*Result))
		{
			if (IsEmptyValue(Result->Values.FindRef(Key)))
			{
				Result->RemoveField(Key);
			}
		}
	}
}
