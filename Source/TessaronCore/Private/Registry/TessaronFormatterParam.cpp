/*
 * Lets a graph layout action choose between an external formatter plug-in and the built-in layout.
 * Parse turns the formatter parameter into an EPref, and TryExternal acts on it, looking up the
 * external formatter through the engine's modular features at each call. NotAttempted leaves the
 * layout to the caller, while Failed comes with an error text. SetUsed then records which of the
 * two did the work.
 */
#include "TessaronFormatterParam.h"

#include "Features/IModularFeatures.h"
#include "TessaronDiagnostics.h"
#include "TessaronGraphFormatter.h"
#include "TessaronJsonUtils.h"

// FindFormatter searches under this name, so an implementation registered under another one is not
// found.
FName ITessaronGraphFormatter::GetModularFeatureName()
{
	static const FName Name(TEXT("TessaronGraphFormatter"));
	return Name;
}

namespace Tessaron::FormatterParam
{
	const TCHAR* const AutoName = TEXT("auto");
	const TCHAR* const BAName = TEXT("blueprint_assist");
	const TCHAR* const DravikName = TEXT("dravik");

	namespace
	{
		const TCHAR* const FormatterKey = TEXT("formatter");

		ITessaronGraphFormatter* FindFormatter()
		{
			IModularFeatures& Features = IModularFeatures::Get();
			const FName Name = ITessaronGraphFormatter::GetModularFeatureName();
			if (!Features.IsModularFeatureAvailable(Name))
			{
				return nullptr;
			}
			// Takes the first implementation if there are several. The cast is unchecked and
			// relies on everything registered under this name being an ITessaronGraphFormatter.
			return static_cast<ITessaronGraphFormatter*>(Features.GetModularFeatureImplementation(Name, 0));
		}
	}

	// A null UnsupportedReason means the built-in layout may be chosen; otherwise that choice is
	// refused with the reason given. A missing or blank value means Auto. OutPref is written only
	// on success and Result only on failure.
	bool Parse(const TSharedPtr<FJsonObject>& Params, const TCHAR* UnsupportedReason, EPref& OutPref, FTessaronActionResult& Result)
	{
		FString Text;
		if (Params.IsValid())
		{
			Params->TryGetStringField(FormatterKey, Text);
		}
		Text.TrimStartAndEndInline();

		if (Text.IsEmpty() || Text.Equals(AutoName, ESearchCase::IgnoreCase))
		{
			OutPref = EPref::Auto;
			return true;
		}
		if (Text.Equals(BAName, ESearchCase::IgnoreCase))
		{
			OutPref = EPref::BlueprintAssist;
			return true;
		}
		if (Text.Equals(DravikName, ESearchCase::IgnoreCase))
		{
			if (!UnsupportedReason)
			{
				OutPref = EPref::Dravik;
				return true;
			}
			Result = Diagnostics::MakeValidationError(FormatterKey, FString::Printf(TEXT("'%s' is not supported here"), DravikName), UnsupportedReason,
				FTessaronJsonUtils::ErrInvalidParams);
			return false;
		}

		TArray<FString> Allowed = { AutoName, BAName };
		// The list in the error offers the built-in layout only where this call would have
		// accepted it.
		if (!UnsupportedReason)
		{
			Allowed.Add(DravikName);
		}
		Diagnostics::FValidationCollector Collector;
		Collector.AddOneOf(FormatterKey, FString::Printf(TEXT("'%s' is not in the allowed set"), *Text), Allowed);
		Result = Collector.ToError(TEXT("Invalid params"), FTessaronJsonUtils::ErrInvalidParams);
		return false;
	}

	bool Parse(const TSharedPtr<FJsonObject>& Params, EPref& OutPref, FTessaronActionResult& Result)
	{
		return Parse(Params, nullptr, OutPref, Result);
	}

	FString Description(const TCHAR* UnsupportedReason)
	{
		if (UnsupportedReason)
		{
			return FString::Printf(TEXT("Formatter: '%s' (default, uses Blueprint Assist if available), '%s' (Blueprint Assist or error). '%s' is not available here \u2014 %s"),
				AutoName, BAName, DravikName, UnsupportedReason);
		}
		return FString::Printf(
			TEXT("Formatter: '%s' (default, prefers Blueprint Assist and falls back to the built-in layout), '%s' (Blueprint Assist only, errors if unavailable), '%s' (built-in layout, needs no plugin)"),
			AutoName, BAName, DravikName);
	}

	// Auto treats a missing formatter, an unsupported graph and a failed Format alike as
	// NotAttempted, so the caller can fall back. BlueprintAssist turns the same three cases into
	// Failed.
	EAttempt TryExternal(EPref Pref, UEdGraph* Graph, int32& OutValue, FString& OutError)
	{
		if (Pref == EPref::Dravik)
		{
			return EAttempt::NotAttempted;
		}
		const bool bDemanded = Pref == EPref::BlueprintAssist;
		ITessaronGraphFormatter* Formatter = FindFormatter();
		if (!Formatter)
		{
			if (bDemanded)
			{
				OutError = TEXT("Blueprint Assist formatter is not available \u2014 install Blueprint Assist and restart the editor, or use formatter='auto'.");
				return EAttempt::Failed;
			}
			return EAttempt::NotAttempted;
		}
		if (Graph && Formatter->CanFormat(Graph))
		{
			if (Formatter->Format(Graph, OutValue, OutError))
			{
				return EAttempt::Formatted;
			}
			// The error text here is whatever Format left in OutError.
			return bDemanded ? EAttempt::Failed : EAttempt::NotAttempted;
		}
		if (bDemanded)
		{
			OutError = TEXT("Blueprint Assist does not support this graph type.");
			return EAttempt::Failed;
		}
		return EAttempt::NotAttempted;
	}

	// Asks the same questions as TryExternal without touching the graph. True is no promise of
	// success, since Format can still fail.
	bool WillTryExternal(EPref Pref, UEdGraph* Graph)
	{
		if (Pref == EPref::Dravik || !Graph)
		{
			return false;
		}
		ITessaronGraphFormatter* Formatter = FindFormatter();
		return Formatter && Formatter->CanFormat(Graph);
	}

	void SetUsed(const TSharedPtr<FJsonObject>& Result, bool bExternal)
	{
		if (Result.IsValid())
		{
			Result->SetStringField(TEXT("formatter_used"), UsedName(bExternal));
		}
	}

	// Reuses the parameter's own values, so a reported name can be passed back as formatter.
	const TCHAR* UsedName(bool bExternal)
	{
		return bExternal ? BAName : DravikName;
	}
}
