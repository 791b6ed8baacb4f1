// The common "dry_run" and "strict" parameters and the JSON answer to a dry run.
#include "TessaronDryRunGuard.h"

#include "Dom/JsonValue.h"

namespace TessaronDryRunGuardJson
{
	// "reason" is left out of accepted field writes only; silent drops always say why.
	TArray<TSharedPtr<FJsonValue>> RowsToJson(const TArray<FBulkFillFieldWrite>& Rows, bool bReasonAlways)
	{
		TArray<TSharedPtr<FJsonValue>> Out;
		Out.Reserve(Rows.Num());
		for (const FBulkFillFieldWrite& Row : Rows)
		{
			TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
			Object->SetStringField(TEXT("path"), Row.Path);
			Object->SetStringField(TEXT("current"), Row.CurrentValue);
			Object->SetStringField(TEXT("proposed"), Row.ProposedValue);
			Object->SetBoolField(TEXT("ok"), Row.bOk);
			// An accepted row in field_writes has no "reason" key, so readers must not expect one
			// there.
			if (bReasonAlways || !Row.bOk)
			{
				Object->SetStringField(TEXT("reason"), Row.Reason);
			}
			Out.Add(MakeShared<FJsonValueObject>(Object));
		}
		return Out;
	}

	TArray<TSharedPtr<FJsonValue>> StringsToJson(const TArray<FString>& Strings)
	{
		TArray<TSharedPtr<FJsonValue>> Out;
		Out.Reserve(Strings.Num());
		for (const FString& String : Strings)
		{
			Out.Add(MakeShared<FJsonValueString>(String));
		}
		return Out;
	}
}

// Null parameters, or a missing flag, leave the members at the values they were initialized with,
// since TryGetBoolField writes only when it finds a value.
FTessaronDryRunGuard::FTessaronDryRunGuard(const TSharedPtr<FJsonObject>& Params)
{
	if (!Params.IsValid())
	{
		return;
	}
	Params->TryGetBoolField(TEXT("dry_run"), bDryRun);
	Params->TryGetBoolField(TEXT("strict"), bStrict);
}

// The answer is a success even if the report contains errors: the dry run itself worked. Callers
// must read "would_apply" and "errors" to learn how the real call would fare.
FTessaronActionResult FTessaronDryRunGuard::MakeDryRunResponse(const FDryRunReport& Report) const
{
	return FTessaronActionResult::Success(ReportToJson(Report));
}

// All six keys are written each time, with empty arrays where there is nothing to report, so
// readers need not test for their presence. Rows keep the order they have in the report.
TSharedPtr<FJsonObject> FTessaronDryRunGuard::ReportToJson(const FDryRunReport& Report)
{
	using namespace TessaronDryRunGuardJson;

	TSharedPtr<FJsonObject> Json = MakeShared<FJsonObject>();
	Json->SetArrayField(TEXT("field_writes"), RowsToJson(Report.FieldWrites, false));
	Json->SetArrayField(TEXT("silent_drops"), RowsToJson(Report.SilentDrops, true));
	Json->SetArrayField(TEXT("would_create"), StringsToJson(Report.WouldCreate));
	Json->SetArrayField(TEXT("would_modify"), StringsToJson(Report.WouldModify));
	Json->SetBoolField(TEXT("would_apply"), Report.bWouldApply);
	Json->SetNumberField(TEXT("errors"), Report.Errors);
	return Json;
}
