#include "TessaronParamSchema.h"

#include "HAL/PlatformMisc.h"
#include "TessaronSchemaEntries.h"

namespace Tessaron::SchemaEntries
{
	void Read(const FJsonObject& Schema, FEntries& OutEntries)
	{
		OutEntries.Reset(Schema.Values.Num());
		for (const auto& Member : Schema.Values)
		{
			const TSharedPtr<FJsonObject>* EntryObject = nullptr;
			if (!Member.Value.IsValid() || !Member.Value->TryGetObject(EntryObject) || !EntryObject || !EntryObject->IsValid())
			{
				continue;
			}
			FEntry Entry;
			Entry.Name = &Member.Key;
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
					Entry.Type = Value;
				}
				else if (NameIs(Key, TEXT("required")))
				{
					Entry.Required = Value;
				}
				else if (NameIs(Key, TEXT("enum")))
				{
					const FJsonValueArray* Array = nullptr;
					Entry.Enum = Value->TryGetArray(Array) ? Array : nullptr;
				}
				else if (NameIs(Key, TEXT("aliases")))
				{
					const FJsonValueArray* Array = nullptr;
					Entry.Aliases = Value->TryGetArray(Array) ? Array : nullptr;
				}
			}
			OutEntries.Add(Entry);
		}
	}

	bool ApplyAliases(const FEntries& Entries, FJsonObject& Params, FString& OutError)
	{
		for (const FEntry& Entry : Entries)
		{
			if (!Entry.Aliases)
			{
				continue;
			}
			const FString& Canonical = *Entry.Name;
			const bool bCanonicalPresent = Params.HasField(Canonical);
			for (const TSharedPtr<FJsonValue>& AliasValue : *Entry.Aliases)
			{
				FString Alias;
				if (!AliasValue.IsValid() || !AliasValue->TryGetString(Alias) || !Params.HasField(Alias))
				{
					continue;
				}
				if (bCanonicalPresent)
				{
					OutError = FString::Printf(
						TEXT("Param collision: both canonical '%s' and alias '%s' supplied. Use only one. \u2014 supply either the canonical param OR its alias, never both."),
						*Canonical, *Alias);
					return false;
				}
				// The alias's value moves as it is, a JSON null included.
				const TSharedPtr<FJsonValue> Value = Params.TryGetField(Alias);
				Params.SetField(Canonical, Value);
				Params.RemoveField(Alias);
				break;
			}
		}
		return true;
	}

	TArray<FString> FindUnknownKeys(const FJsonObject& Schema, const FEntries& Entries, const FJsonObject& Params)
	{
		TArray<FString> Unknown;
		for (const auto& Member : Params.Values)
		{
			const FString& Name = Member.Key;
			if (NameIs(Name, TEXT("asset_path")))
			{
				continue;
			}
			// Schemas are small: a scan is cheaper than hashing every name.
			bool bInSchema = false;
			for (const auto& SchemaMember : Schema.Values)
			{
				if (SchemaMember.Key.Equals(Name, ESearchCase::IgnoreCase))
				{
					bInSchema = true;
					break;
				}
			}
			if (bInSchema)
			{
				continue;
			}
			bool bIsAlias = false;
			for (const FEntry& Entry : Entries)
			{
				if (!Entry.Aliases)
				{
					continue;
				}
				for (const TSharedPtr<FJsonValue>& AliasValue : *Entry.Aliases)
				{
					FString Alias;
					if (AliasValue.IsValid() && AliasValue->TryGetString(Alias) && Alias.Equals(Name, ESearchCase::IgnoreCase))
					{
						bIsAlias = true;
						break;
					}
				}
				if (bIsAlias)
				{
					break;
				}
			}
			if (!bIsAlias)
			{
				Unknown.Add(Name);
			}
		}
		return Unknown;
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
		return TArray<FString>();
	}
	Tessaron::SchemaEntries::FEntries Entries;
	Tessaron::SchemaEntries::Read(*Schema, Entries);
	return Tessaron::SchemaEntries::FindUnknownKeys(*Schema, Entries, *Params);
}

void FTessaronParamSchema::BuildPublicInputSchema(const TSharedPtr<FJsonObject>& Schema, TSharedPtr<FJsonObject>& OutProperties, TArray<FString>& OutRequired)
{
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
		if ((*Entry)->TryGetBoolField(TEXT("required"), bRequired) && bRequired)
		{
			OutRequired.Add(Member.Key);
		}

		TSharedPtr<FJsonObject> Property = MakeShared<FJsonObject>();
		for (const auto& Keyword : (*Entry)->Values)
		{
			if (!AllowedKeywords.Contains(Keyword.Key) || Keyword.Key.Equals(TEXT("required"), ESearchCase::IgnoreCase))
			{
				continue;
			}
			FString TypeWord;
			if (Keyword.Key.Equals(TEXT("type"), ESearchCase::IgnoreCase)
				&& Keyword.Value.IsValid() && Keyword.Value->TryGetString(TypeWord)
				&& TypeWord.Equals(TEXT("bool"), ESearchCase::IgnoreCase))
			{
				Property->SetStringField(Keyword.Key, TEXT("boolean"));
			}
			else
			{
				Property->SetField(Keyword.Key, Keyword.Value);
			}
		}
		OutProperties->SetObjectField(Member.Key, Property);
	}
}

bool FTessaronParamSchema::IsStrictParamsEnabled()
{
	return FPlatformMisc::GetEnvironmentVariable(TEXT("STRICT_PARAMS")).Equals(TEXT("1"), ESearchCase::IgnoreCase);
}
