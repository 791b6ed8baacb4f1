/*
 * Works on parameter schemas, JSON objects that map each parameter name to an entry object: it
 * renames aliases, finds unknown parameter names and derives the schema a client sees. Read
 * flattens a schema into entries, which the alias and name steps then use. FPlan keeps entries and
 * known names ready for one schema and pins the values they came from, so IsCurrent can tell
 * whether the schema was edited since. The alias and unknown-key calls of FTessaronParamSchema
 * read the schema afresh each time instead. Entries borrow names and enum arrays from the schema,
 * which must outlive them unchanged.
 */
#include "TessaronParamSchema.h"

#include "HAL/PlatformMisc.h"
#include "Registry/TessaronSchemaEntries.h"

namespace Tessaron::SchemaEntries
{
	void Read(const FJsonObject& Schema, FEntries& OutEntries)
	{
		OutEntries.Reset(Schema.Values.Num());
		for (const auto& Member : Schema.Values)
		{
			const TSharedPtr<FJsonObject>* EntryObject = nullptr;
			// A member whose value is not an object yields no entry, though CollectKnownNames
			// still accepts its name.
			if (!Member.Value.IsValid() || !Member.Value->TryGetObject(EntryObject) || !EntryObject || !EntryObject->IsValid())
			{
				continue;
			}
			FEntry& Entry = OutEntries.AddDefaulted_GetRef();
			// Points at the key inside the schema's own map: adding or removing members can move
			// or free it, and the entry must then be read again.
			Entry.Name = &Member.Key;
			Entry.bIsAssetPath = NameIs(Member.Key, TEXT("asset_path"));
			Entry.bIsWbpPath = NameIs(Member.Key, TEXT("wbp_path"));
			for (const auto& Keyword : (*EntryObject)->Values)
			{
				const FJsonValue* Value = Keyword.Value.Get();
				if (!Value)
				{
					continue;
				}
				const FString& Key = Keyword.Key;
				if (NameIs(Key, TEXT("type")))
				{
					FString Type;
					if (Value->TryGetString(Type))
					{
						Entry.Stringified = NameIs(Type, TEXT("array")) ? EStringified::Array
							: NameIs(Type, TEXT("object")) ? EStringified::Object
							: EStringified::None;
					}
					else
					{
						// A type that is not a single string, such as the list ["array", "null"],
						// is treated like a plain type.
						Entry.Stringified = EStringified::None;
					}
				}
				else if (NameIs(Key, TEXT("required")))
				{
					bool bRequired = false;
					// Anything that cannot be read as a boolean leaves the parameter optional.
					Entry.bRequired = Value->TryGetBool(bRequired) && bRequired;
				}
				else if (NameIs(Key, TEXT("enum")))
				{
					const FJsonValueArray* Array = nullptr;
					// Borrowed from the schema's value, not copied; null when the keyword does not
					// hold an array.
					Entry.Enum = Value->TryGetArray(Array) ? Array : nullptr;
				}
				else if (NameIs(Key, TEXT("aliases")))
				{
					const FJsonValueArray* Array = nullptr;
					Entry.AliasNames.Reset();
					if (Value->TryGetArray(Array) && Array)
					{
						for (const TSharedPtr<FJsonValue>& AliasValue : *Array)
						{
							FString Alias;
							if (AliasValue.IsValid() && AliasValue->TryGetString(Alias))
							{
								Entry.AliasNames.Add(MoveTemp(Alias));
							}
						}
					}
				}
			}
		}
	}

	void CollectKnownNames(const FJsonObject& Schema, const FEntries& Entries, TArray<FString>& OutNames)
	{
		OutNames.Reset();
		// Taken from the schema rather than from Entries, so members that Read skipped are known
		// too.
		for (const auto& Member : Schema.Values)
		{
			OutNames.Add(Member.Key);
		}
		for (const FEntry& Entry : Entries)
		{
			OutNames.Append(Entry.AliasNames);
		}
		// Accepted for every schema, declared or not. A duplicate does no harm, as the list is
		// only scanned.
		OutNames.Add(TEXT("asset_path"));
	}

	bool ApplyAliases(const FEntries& Entries, FJsonObject& Params, FString& OutError)
	{
		for (const FEntry& Entry : Entries)
		{
			if (Entry.AliasNames.Num() == 0)
			{
				continue;
			}
			const FString& Canonical = *Entry.Name;
			// Aliases are tried in schema order and the first one present is moved. On a collision
			// the call stops, and renames made for earlier entries stay in Params.
			for (const FString& Alias : Entry.AliasNames)
			{
				if (!Params.HasField(Alias))
				{
					continue;
				}
				// Asked only once an alias came: nothing changes the parameters before this point.
				if (Params.HasField(Canonical))
				{
					OutError = FString::Printf(
						TEXT("Param collision: both canonical '%s' and alias '%s' supplied. Use only one. \u2014 supply either the canonical param OR its alias, never both."),
						*Canonical, *Alias);
					return false;
				}
				// The alias's value moves as it is, a JSON null included.
				const TSharedPtr<FJsonValue> Value = Params.TryGetField(Alias);
				// Value holds its own reference, so it survives both the map growing here and the
				// alias being removed next.
				Params.SetField(Canonical, Value);
				Params.RemoveField(Alias);
				break;
			}
		}
		return true;
	}

	TArray<FString> FindUnknownKeys(const TArray<FString>& KnownNames, const FJsonObject& Params)
	{
		TArray<FString> Unknown;
		for (const auto& Member : Params.Values)
		{
			// Schemas are small: a scan is cheaper than hashing every name.
			bool bKnown = false;
			for (const FString& Known : KnownNames)
			{
				if (Known.Equals(Member.Key, ESearchCase::IgnoreCase))
				{
					bKnown = true;
					break;
				}
			}
			if (!bKnown)
			{
				// Reported in the client's spelling, so the message matches what was sent.
				Unknown.Add(Member.Key);
			}
		}
		return Unknown;
	}

	FPlan::FPlan(const TSharedPtr<FJsonObject>& InSchema)
		: Schema(InSchema)
	{
		if (!Schema.IsValid())
		{
			return;
		}
		Read(*Schema, Entries);
		CollectKnownNames(*Schema, Entries, KnownNames);
		// Pins are one flat list in walking order, each member followed by its keywords: {a:
		// {type, required}, b: 5} gives a, type, required, b. IsCurrent walks the schema the same
		// way, so the two loops must change together.
		for (const auto& Member : Schema->Values)
		{
			FPin& Pin = Pins.AddDefaulted_GetRef();
			// Holding the value keeps it alive, so its address cannot be reused by a new value and
			// comparing addresses in IsCurrent is enough to spot a replacement.
			Pin.Value = Member.Value;
			Pin.KeyLen = Member.Key.Len();
			const TSharedPtr<FJsonObject>* EntryObject = nullptr;
			if (!Member.Value.IsValid() || !Member.Value->TryGetObject(EntryObject) || !EntryObject || !EntryObject->IsValid())
			{
				continue;
			}
			// The value object keeps its object for as long as the pin holds the value.
			Pin.Object = EntryObject->Get();
			Pin.NumKeywords = Pin.Object->Values.Num();
			// The range is bound once, before the first add. Adding pins can move the array, so
			// Pin must not be used from inside this loop on.
			for (const auto& Keyword : Pin.Object->Values)
			{
				FPin& KeywordPin = Pins.AddDefaulted_GetRef();
				KeywordPin.Value = Keyword.Value;
				KeywordPin.KeyLen = Keyword.Key.Len();
			}
		}
	}

	bool FPlan::IsCurrent() const
	{
		if (!Schema.IsValid())
		{
			// A plan without a schema holds nothing that could go stale.
			return true;
		}
		const int32 NumPins = Pins.Num();
		const FPin* const PinData = Pins.GetData();
		int32 Index = 0;
		// Each call uses up one pin, in order. It compares the value's address and the key's
		// length, which avoids comparing text or walking into the values.
		const auto Matches = [PinData, NumPins, &Index](const FString& Key, const TSharedPtr<FJsonValue>& Value) -> const FPin*
		{
			if (Index >= NumPins)
			{
				return nullptr;
			}
			const FPin& Pin = PinData[Index++];
			return Pin.Value.Get() == Value.Get() && Pin.KeyLen == Key.Len() ? &Pin : nullptr;
		};
		for (const auto& Member : Schema->Values)
		{
			const FPin* Pin = Matches(Member.Key, Member.Value);
			if (!Pin)
			{
				return false;
			}
			if (!Pin->Object)
			{
				continue;
			}
			// Checked before the keywords are walked: a keyword added or removed would otherwise
			// shift the pins of every later member.
			if (Pin->Object->Values.Num() != Pin->NumKeywords)
			{
				return false;
			}
			for (const auto& Keyword : Pin->Object->Values)
			{
				if (!Matches(Keyword.Key, Keyword.Value))
				{
					return false;
				}
			}
		}
		// Pins left over mean that members at the end are gone; added members already failed when
		// the pins ran out.
		return Index == Pins.Num();
	}
}

bool FTessaronParamSchema::ApplyAliases(const TSharedPtr<FJsonObject>& Schema, const TSharedPtr<FJsonObject>& Params, FString& OutError)
{
	if (!Schema.IsValid() || !Params.IsValid())
	{
		return true;
	}
	Tessaron::SchemaEntries::FEntries Entries;
	Tessaron::SchemaEntries::Read(*Schema, Entries);
	return Tessaron::SchemaEntries::ApplyAliases(Entries, *Params, OutError);
}

TArray<FString> FTessaronParamSchema::FindUnknownKeys(const TSharedPtr<FJsonObject>& Schema, const TSharedPtr<FJsonObject>& Params)
{
	if (!Schema.IsValid() || !Params.IsValid())
	{
		// Without a schema there is nothing to judge by, so no key is reported rather than all of
		// them.
		return TArray<FString>();
	}
	Tessaron::SchemaEntries::FEntries Entries;
	Tessaron::SchemaEntries::Read(*Schema, Entries);
	TArray<FString> KnownNames;
	Tessaron::SchemaEntries::CollectKnownNames(*Schema, Entries, KnownNames);
	return Tessaron::SchemaEntries::FindUnknownKeys(KnownNames, *Params);
}

void FTessaronParamSchema::BuildPublicInputSchema(const TSharedPtr<FJsonObject>& Schema, TSharedPtr<FJsonObject>& OutProperties, TArray<FString>& OutRequired)
{
	// Set before the early return, so the caller gets an empty object, never null, when there is
	// no schema.
	OutProperties = MakeShared<FJsonObject>();
	OutRequired.Reset();
	if (!Schema.IsValid())
	{
		return;
	}

	// JSON Schema keywords a client may see; our own keys ("aliases", "kind") stay private.
	static const TSet<FString> AllowedKeywords = {
		TEXT("type"), TEXT("description"), TEXT("enum"), TEXT("default"), TEXT("items"), TEXT("properties"),
		TEXT("required"), TEXT("minimum"), TEXT("maximum"), TEXT("minLength"), TEXT("maxLength"), TEXT("pattern"),
		TEXT("format"), TEXT("const"), TEXT("oneOf"), TEXT("anyOf"), TEXT("allOf"), TEXT("additionalProperties"),
	};

	for (const auto& Member : Schema->Values)
	{
		const TSharedPtr<FJsonObject>* Entry = nullptr;
		if (!Member.Value.IsValid() || !Member.Value->TryGetObject(Entry) || !Entry || !Entry->IsValid())
		{
			continue;
		}

		bool bRequired = false;
		// Entries carry "required" as a boolean of their own, while JSON Schema wants a list of
		// names beside the properties; hence the move to OutRequired.
		if ((*Entry)->TryGetBoolField(TEXT("required"), bRequired) && bRequired)
		{
			OutRequired.Add(Member.Key);
		}

		TSharedPtr<FJsonObject> Property = MakeShared<FJsonObject>();
		for (const auto& Keyword : (*Entry)->Values)
		{
			// "required" is on the allowed list but was already handled above, so it is left out
			// of the property here.
			if (!AllowedKeywords.Contains(Keyword.Key) || Keyword.Key.Equals(TEXT("required"), ESearchCase::IgnoreCase))
			{
				continue;
			}
			FString TypeWord;
			if (Keyword.Key.Equals(TEXT("type"), ESearchCase::IgnoreCase)
				&& Keyword.Value.IsValid() && Keyword.Value->TryGetString(TypeWord)
				&& TypeWord.Equals(TEXT("bool"), ESearchCase::IgnoreCase))
			{
				// JSON Schema knows the type only as "boolean".
				Property->SetStringField(Keyword.Key, TEXT("boolean"));
			}
			else
			{
				// The value is shared with the source schema, nested objects included, so editing
				// it through OutProperties would change both.
				Property->SetField(Keyword.Key, Keyword.Value);
			}
		}
		OutProperties->SetObjectField(Member.Key, Property);
	}
}

bool FTessaronParamSchema::IsStrictParamsEnabled()
{
	// Read on each call. Only "1" turns it on: "true" or an unset variable leaves it off.
	return FPlatformMisc::GetEnvironmentVariable(TEXT("STRICT_PARAMS")).Equals(TEXT("1"), ESearchCase::IgnoreCase);
}
