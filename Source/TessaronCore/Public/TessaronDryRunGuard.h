#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronActionTypes.h"
#include "TessaronBulkFillTypes.h"

// The "dry_run" and "strict" parameters of editing actions, read the same way everywhere, and the answer
// to a dry run.
class TESSARONCORE_API FTessaronDryRunGuard
{
public:
	explicit FTessaronDryRunGuard(const TSharedPtr<FJsonObject>& Params);

	bool IsDryRun() const { return bDryRun; }
	bool IsStrict() const { return bStrict; }

	// A success whose result is the report, also when the report counts errors.
	FTessaronActionResult MakeDryRunResponse(const FDryRunReport& Report) const;

	static TSharedPtr<FJsonObject> ReportToJson(const FDryRunReport& Report);

private:
	bool bDryRun = false;
	bool bStrict = false;
};
