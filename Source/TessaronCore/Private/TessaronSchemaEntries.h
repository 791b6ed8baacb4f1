#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"

// One pass over a parameter schema, so that a call's checks read each entry's keys once instead of
// looking every keyword up again per check. Pointers stay valid while the schema is not changed.
namespace Tessaron::SchemaEntries
{
	using FJsonValueArray = TArray<TSharedPtr<FJsonValue>>;

	struct FEntry
	{
		const FString* Name = nullptr;
		const FJsonValue* Type = nullptr;
		const FJsonValue* Required = nullptr;
		const FJsonValueArray* Enum = nullptr;
		const FJsonValueArray* Aliases = nullptr;

		bool IsRequired() const
		{
			bool bRequired = false;
			return Required && Required->TryGetBool(bRequired) && bRequired;
		}
	};

	using FEntries = TArray<FEntry, TInlineAllocator<16>>;

	// Compares without building a temporary FString from the literal; the hot path calls this a lot.
	inline bool NameIs(const FString& Name, const TCHAR* Literal)
	{
		return FCString::Stricmp(*Name, Literal) == 0;
	}

	// The entries whose value is an object, in schema order.
	void Read(const FJsonObject& Schema, FEntries& OutEntries);

	bool ApplyAliases(const FEntries& Entries, FJsonObject& Params, FString& OutError);

	TArray<FString> FindUnknownKeys(const FJsonObject& Schema, const FEntries& Entries, const FJsonObject& Params);
}
