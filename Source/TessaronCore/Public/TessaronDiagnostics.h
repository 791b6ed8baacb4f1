#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronActionTypes.h"

namespace Tessaron::Diagnostics
{
	// One problem with one parameter.
	struct TESSARONCORE_API FValidationIssue
	{
		FString Field;
		FString Reason;
		FString Hint;
		TArray<FString> Allowed;

		// {"field", "reason", "hint" when set, "allowed" when set}
		TSharedPtr<FJsonObject> ToJson() const;
	};

	// Collects parameter problems in the order found and turns them into one uniform error.
	class TESSARONCORE_API FValidationCollector
	{
	public:
		void Add(const FString& Field, const FString& Reason, const FString& Hint);
		void AddOneOf(const FString& Field, const FString& Reason, const TArray<FString>& Allowed);

		bool HasErrors() const { return Issues.Num() > 0; }
		int32 Num() const { return Issues.Num(); }
		const TArray<FValidationIssue>& GetIssues() const { return Issues; }

		// A failed result whose message is "<Prefix> — <field>: <reason> (hint: …) (allowed: …); …" and
		// whose result object carries the same issues under "_validation" plus the message under "error".
		FTessaronActionResult ToError(const FString& Prefix, int32 Code) const;

	private:
		TArray<FValidationIssue> Issues;
	};

	// The error for a single bad parameter, with the prefix "Invalid params".
	TESSARONCORE_API FTessaronActionResult MakeValidationError(const FString& Field, const FString& Reason, const FString& Hint, int32 Code);

	// Called by the tool registry after every successful handler that returned a result object:
	// namespace, action, dispatch start in FPlatformTime::Seconds, and the result object, to which a
	// binder may add members. Unbound unless a module binds it.
	using FAttachDispatchDiagnostics = TDelegate<void(const FString& /*Namespace*/, const FString& /*Action*/, double /*StartSeconds*/, const TSharedPtr<FJsonObject>& /*Result*/)>;
	extern TESSARONCORE_API FAttachDispatchDiagnostics GAttachDispatchDiagnostics;
}
