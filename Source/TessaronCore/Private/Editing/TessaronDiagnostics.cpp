/*
 * Gathers problems found in request parameters and turns them into one error result. Issues are
 * added in the order they are found, and ToError then renders that list twice: as one readable
 * message and as structured records under "_validation". MakeValidationError is the shortcut for a
 * single issue and takes the same route, so both forms look alike to a client.
 */
#include "TessaronDiagnostics.h"

namespace Tessaron::Diagnostics
{
	FAttachDispatchDiagnostics GAttachDispatchDiagnostics;

	TSharedPtr<FJsonObject> FValidationIssue::ToJson() const
	{
		TSharedPtr<FJsonObject> Json = MakeShared<FJsonObject>();
		Json->SetStringField(TEXT("field"), Field);
		Json->SetStringField(TEXT("reason"), Reason);
		// Empty hints and empty lists are omitted, so readers must not expect these keys.
		if (!Hint.IsEmpty())
		{
			Json->SetStringField(TEXT("hint"), Hint);
		}
		if (Allowed.Num() > 0)
		{
			TArray<TSharedPtr<FJsonValue>> Values;
			for (const FString& Value : Allowed)
			{
				Values.Add(MakeShared<FJsonValueString>(Value));
			}
			Json->SetArrayField(TEXT("allowed"), Values);
		}
		return Json;
	}

	void FValidationCollector::Add(const FString& Field, const FString& Reason, const FString& Hint)
	{
		FValidationIssue Issue;
		Issue.Field = Field;
		Issue.Reason = Reason;
		Issue.Hint = Hint;
		Issues.Add(MoveTemp(Issue));
	}

	void FValidationCollector::AddOneOf(const FString& Field, const FString& Reason, const TArray<FString>& Allowed)
	{
		FValidationIssue Issue;
		Issue.Field = Field;
		Issue.Reason = Reason;
		Issue.Allowed = Allowed;
		Issues.Add(MoveTemp(Issue));
	}

	FTessaronActionResult FValidationCollector::ToError(const FString& Prefix, int32 Code) const
	{
		TArray<FString> Entries;
		TArray<TSharedPtr<FJsonValue>> Records;
		for (const FValidationIssue& Issue : Issues)
		{
			// Field "mode" with reason "unknown value" and two allowed values becomes "mode:
			// unknown value (allowed: fast, slow)".
			FString Entry = FString::Printf(TEXT("%s: %s"), *Issue.Field, *Issue.Reason);
			if (!Issue.Hint.IsEmpty())
			{
				Entry += FString::Printf(TEXT(" (hint: %s)"), *Issue.Hint);
			}
			if (Issue.Allowed.Num() > 0)
			{
				Entry += FString::Printf(TEXT(" (allowed: %s)"), *FString::Join(Issue.Allowed, TEXT(", ")));
			}
			Entries.Add(MoveTemp(Entry));
			Records.Add(MakeShared<FJsonValueObject>(Issue.ToJson()));
		}

		// An empty collector still yields an error, with the prefix alone as its message, so check
		// that there are issues before calling this.
		const FString Message = Entries.Num() == 0
			? Prefix
			: FString::Printf(TEXT("%s \u2014 %s"), *Prefix, *FString::Join(Entries, TEXT("; ")));

		FTessaronActionResult Result = FTessaronActionResult::Error(Message, Code);
		// This replaces whatever payload the result had, so the message is written into the new
		// one beside the records.
		Result.Result = MakeShared<FJsonObject>();
		Result.Result->SetArrayField(TEXT("_validation"), Records);
		Result.Result->SetStringField(TEXT("error"), Message);
		return Result;
	}

	FTessaronActionResult MakeValidationError(const FString& Field, const FString& Reason, const FString& Hint, int32 Code)
	{
		FValidationCollector Collector;
		Collector.Add(Field, Reason, Hint);
		return Collector.ToError(TEXT("Invalid params"), Code);
	}
}
