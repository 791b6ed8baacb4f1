/*
 * Answers discovery calls against the tool registry with JSON that is kept short by default.
 * HandleDiscover reads the call into an FRequest and picks one of three answers: a namespace leads
 * to NamespaceListing, a filter alone to Search, and neither to Inventory. The first two collect
 * matching action rows, let MakePage choose a range and have SetPagedActions write it out. Rows
 * carry a shortened description and no schema unless detail is on. A constant table of optional
 * namespaces lets an absent one be explained rather than reported as unknown.
 */
#include "Registry/TessaronDiscoverTool.h"

#include "Algo/Sort.h"
#include "Math/UnrealMathUtility.h"
#include "Misc/Char.h"
#include "TessaronJsonUtils.h"
#include "TessaronSettings.h"
#include "TessaronToolRegistry.h"
#include "UObject/UnrealType.h"

namespace TessaronDiscoverTool
{
	const TCHAR* const Description = TEXT("List available tool namespaces and their actions. Pass namespace (and optional category) to filter. Per-namespace output is terse by default (action name + description); pass action_name for ONE action's param schema, or detail=true to inline schemas for the whole namespace. Supports filter (substring) and opt-in offset/limit pagination.");
}

namespace
{
	// Applies only to Search, and only when the call has no limit field; an explicit limit=0 still
	// returns every match. The filter text in BuildParamSchema repeats the number 50, so the two
	// have to change together.
	constexpr int32 SearchDefaultLimit = 50;
	// Counts the characters kept before "..." is appended, so a shortened description can reach
	// 153.
	constexpr int32 TerseHardCap = 150;
	// An index, not a length: a full stop before position 25 never ends the summary, so an opening
	// such as "Nodes, pins, etc. of a graph" is not cut after "etc.".
	constexpr int32 TerseMinSentenceEnd = 25;

	const TCHAR* const GuideHint = TEXT("Call dravik_guide() for editorial cross-namespace workflow recipes, decision matrices, and error-recovery maps. Section-keyed to bound context cost.");
	const TCHAR* const SearchSchemaHint = TEXT("Param schemas omitted. Call dravik_discover(namespace=\"<ns>\", action_name=\"<name>\") for one action's full schema, or pass detail=true to inline all.");
	// The single %s takes the namespace as the caller wrote it; the action name stays a
	// placeholder for the caller to fill.
	const TCHAR* const ListingSchemaHintPattern = TEXT("Param schemas omitted. Call dravik_discover(namespace=\"%s\", action_name=\"<name>\") for one action's full schema, or pass detail=true to inline all.");

	// Feature namespaces whose modules may be absent, and the switch that enables each.
	struct FOptionalNamespace
	{
		FString Namespace;
		// Name of a bool property on UTessaronSettings. It is looked up at run time, so renaming
		// the property without this string still compiles but makes the row read as disabled.
		FString Switch;
		FString Tool;
		// Sent as the hint when the switch is on yet the namespace is absent.
		FString ModuleDescription;
	};

	// The table is built on first use and not changed afterwards, so the row pointers
	// FindOptionalNamespace hands out stay valid.
	const TArray<FOptionalNamespace>& OptionalNamespaces()
	{
		static const TArray<FOptionalNamespace> Table = {
			{ TEXT("gas"), TEXT("bEnableGAS"), TEXT("gas_query"),
				TEXT("TessaronGAS module provides Gameplay Ability System tooling (attributes, abilities, effects, cues). Requires GameplayAbilities plugin (engine-bundled).") },
			{ TEXT("combograph"), TEXT("bEnableComboGraph"), TEXT("combograph_query"),
				TEXT("TessaronComboGraph module provides combo graph tooling (nodes, edges, transitions, effects). Requires ComboGraph plugin (Fab marketplace).") },
		};
		return Table;
	}

	// Null means the name has no row, which NamespaceListing takes as a truly unknown namespace.
	const FOptionalNamespace* FindOptionalNamespace(const FString& Namespace)
	{
		for (const FOptionalNamespace& Row : OptionalNamespaces())
		{
			if (Row.Namespace.Equals(Namespace, ESearchCase::IgnoreCase))
			{
				return &Row;
			}
		}
		return nullptr;
	}

	// A bool switch of the settings object, found by its property name; anything else reads as off.
	bool ReadSettingsSwitch(const FString& PropertyName)
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		if (Settings == nullptr)
		{
			return false;
		}
		const FBoolProperty* Switch = FindFProperty<FBoolProperty>(UTessaronSettings::StaticClass(), *PropertyName);
		return Switch != nullptr && Switch->GetPropertyValue_InContainer(Settings);
	}

	// Both callers come here only after the registry has shown no such namespace or no actions for
	// it. Given that, a switch that is on means the module did not turn up, hence not_installed,
	// while a switch that is off explains the absence by itself, hence disabled and the setting to
	// change.
	void AddOptionalStatus(const TSharedPtr<FJsonObject>& Out, const FOptionalNamespace& Row)
	{
		if (ReadSettingsSwitch(Row.Switch))
		{
			Out->SetStringField(TEXT("status"), TEXT("not_installed"));
			Out->SetStringField(TEXT("hint"), Row.ModuleDescription);
		}
		else
		{
			Out->SetStringField(TEXT("status"), TEXT("disabled"));
			Out->SetStringField(TEXT("hint"), FString::Printf(
				TEXT("Enable in Project Settings > Plugins > Dravik > Modules > Optional (%s), then restart the editor."), *Row.Switch));
		}
	}

	bool IsSentenceTerminator(TCHAR Character)
	{
		return Character == TEXT('.') || Character == TEXT('!') || Character == TEXT('?');
	}

	// One parsed call. The defaults describe a call without parameters: no filters, terse rows and
	// no paging.
	struct FRequest
	{
		FString Namespace;
		FString Category;
		FString ActionName;
		FString Filter;
		int32 Offset = 0;
		int32 Limit = 0;
		// Separates an absent limit from an explicit 0. Search needs the difference, as absence
		// means 50 rows there and 0 means all; NamespaceListing returns all rows in both cases.
		bool bHasLimit = false;
		bool bDetail = false;
	};

	// A half-open range of row indexes: Start is included and End is not, so End doubles as the
	// offset of the next page.
	struct FPage
	{
		int32 Start = 0;
		int32 End = 0;
		bool bHasNext = false;
	};

	// A limit of 0 or less returns every row and ignores the offset.
	FPage MakePage(int32 Total, int32 Limit, int32 Offset)
	{
		FPage Page;
		if (Limit <= 0)
		{
			Page.End = Total;
			return Page;
		}
		// With 120 rows, limit 50 and offset 100, Start is 100 and End is 100 + min(50, 20) = 120,
		// so no next page is announced. A negative offset becomes 0, and one past the end becomes
		// Total, which gives an empty page instead of an index out of range.
		Page.Start = FMath::Clamp(Offset, 0, Total);
		// Written as a difference so a limit near the int32 maximum cannot overflow.
		Page.End = Page.Start + FMath::Min(Limit, Total - Page.Start);
		Page.bHasNext = Page.End < Total;
		return Page;
	}

	// bDetail controls two things, the full description and the schema. bWithNamespace is set by
	// Search, whose rows can come from several namespaces; a listing names its namespace once at
	// the top instead.
	TSharedPtr<FJsonObject> MakeActionEntry(const FTessaronActionInfo& Info, bool bDetail, bool bWithNamespace)
	{
		TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
		if (bWithNamespace)
		{
			Entry->SetStringField(TEXT("namespace"), Info.Namespace);
		}
		Entry->SetStringField(TEXT("name"), Info.Action);
		// The same value goes out under both keys, so a reader may use either one.
		Entry->SetStringField(TEXT("action"), Info.Action);
		Entry->SetStringField(TEXT("description"), bDetail ? Info.Description : TessaronDiscoverTool::MakeTerseDescription(Info.Description));
		if (!Info.Category.IsEmpty())
		{
			Entry->SetStringField(TEXT("category"), Info.Category);
		}
		// An action without a schema gets no params key at all, even with detail on.
		if (bDetail && Info.ParamSchema.IsValid())
		{
			Entry->SetObjectField(TEXT("params"), Info.ParamSchema);
		}
		Entry->SetBoolField(TEXT("requires_pie"), Info.bRequiresPIE);
		return Entry;
	}

	bool MatchesFilter(const FTessaronActionInfo& Info, const FString& Filter)
	{
		// The full description is searched, so a hit may rest on words that the terse row no
		// longer shows.
		return Info.Action.Contains(Filter, ESearchCase::IgnoreCase) || Info.Description.Contains(Filter, ESearchCase::IgnoreCase);
	}

	// Page must have been computed from Rows.Num(), because its range is used for indexing without
	// another check. total counts all the rows that matched, not those on this page.
	void SetPagedActions(const TSharedPtr<FJsonObject>& Out, const TArray<FTessaronActionInfo>& Rows, const FPage& Page, bool bDetail, bool bWithNamespace)
	{
		TArray<TSharedPtr<FJsonValue>> Entries;
		for (int32 Index = Page.Start; Index < Page.End; ++Index)
		{
			Entries.Add(MakeShared<FJsonValueObject>(MakeActionEntry(Rows[Index], bDetail, bWithNamespace)));
		}
		Out->SetArrayField(TEXT("actions"), Entries);
		Out->SetNumberField(TEXT("total"), Rows.Num());
		if (Page.bHasNext)
		{
			// Sent only while rows remain. A caller pages by passing it back as offset with the
			// same limit until the key is missing.
			Out->SetNumberField(TEXT("next_offset"), Page.End);
		}
	}

	// Gives bare action names only, which keeps the answer small; descriptions and schemas come
	// from the other two paths.
	FTessaronActionResult Inventory()
	{
		FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
		const TArray<FString> Namespaces = Registry.GetNamespaces();

		TArray<TSharedPtr<FJsonValue>> NamespaceEntries;
		for (const FString& Namespace : Namespaces)
		{
			const TArray<FTessaronActionInfo> Actions = Registry.GetActions(Namespace);
			TArray<FString> Names;
			for (const FTessaronActionInfo& Info : Actions)
			{
				Names.Add(Info.Action);
			}
			TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
			Entry->SetStringField(TEXT("namespace"), Namespace);
			Entry->SetNumberField(TEXT("action_count"), Actions.Num());
			Entry->SetField(TEXT("actions"), FTessaronJsonUtils::StringArrayToJson(Names));
			NamespaceEntries.Add(MakeShared<FJsonValueObject>(Entry));
		}

		TArray<TSharedPtr<FJsonValue>> OptionalEntries;
		for (const FOptionalNamespace& Row : OptionalNamespaces())
		{
			const bool bListed = Namespaces.ContainsByPredicate([&Row](const FString& Namespace)
			{
				return Namespace.Equals(Row.Namespace, ESearchCase::IgnoreCase);
			});
			// A namespace the registry already lists is skipped, so it does not also show up as an
			// absent optional module.
			if (bListed)
			{
				continue;
			}
			TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
			Entry->SetStringField(TEXT("namespace"), Row.Namespace);
			Entry->SetStringField(TEXT("tool"), Row.Tool);
			Entry->SetNumberField(TEXT("action_count"), 0);
			AddOptionalStatus(Entry, Row);
			OptionalEntries.Add(MakeShared<FJsonValueObject>(Entry));
		}

		TSharedPtr<FJsonObject> Out = MakeShared<FJsonObject>();
		if (OptionalEntries.Num() > 0)
		{
			Out->SetArrayField(TEXT("optional_modules"), OptionalEntries);
		}
		Out->SetArrayField(TEXT("namespaces"), NamespaceEntries);
		Out->SetNumberField(TEXT("total_actions"), Registry.GetExposedActionCount());
		Out->SetStringField(TEXT("guide_hint"), GuideHint);
		return FTessaronActionResult::Success(Out);
	}

	// Pools the matches of all namespaces before paging, so total and offset run across namespace
	// boundaries and one page can mix several.
	FTessaronActionResult Search(const FRequest& Request)
	{
		FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
		TArray<FTessaronActionInfo> Matches;
		TArray<FString> MatchedNamespaces;
		for (const FString& Namespace : Registry.GetNamespaces())
		{
			bool bNamespaceMatched = false;
			for (const FTessaronActionInfo& Info : Registry.GetActions(Namespace))
			{
				if (MatchesFilter(Info, Request.Filter))
				{
					Matches.Add(Info);
					bNamespaceMatched = true;
				}
			}
			// Recorded once per namespace and before paging, so the list also names namespaces
			// whose rows fall outside the current page.
			if (bNamespaceMatched)
			{
				MatchedNamespaces.Add(Namespace);
			}
		}

		const int32 EffectiveLimit = Request.bHasLimit ? Request.Limit : SearchDefaultLimit;
		TSharedPtr<FJsonObject> Out = MakeShared<FJsonObject>();
		Out->SetStringField(TEXT("filter"), Request.Filter);
		Out->SetField(TEXT("matched_namespaces"), FTessaronJsonUtils::StringArrayToJson(MatchedNamespaces));
		SetPagedActions(Out, Matches, MakePage(Matches.Num(), EffectiveLimit, Request.Offset), Request.bDetail, true);
		// The hint says that schemas were left out, so it goes only with terse rows.
		if (!Request.bDetail)
		{
			Out->SetStringField(TEXT("schema_hint"), SearchSchemaHint);
		}
		return FTessaronActionResult::Success(Out);
	}

	// Narrows one namespace in steps: action name, then category, then filter, each applied to
	// what the step before left. An unknown namespace or action name is an error, while a category
	// or filter that matches nothing gives an empty list with total 0.
	FTessaronActionResult NamespaceListing(const FRequest& Request)
	{
		TArray<FTessaronActionInfo> Actions = FTessaronToolRegistry::Get().GetActions(Request.Namespace);
		if (Actions.Num() == 0)
		{
			// An optional namespace that is absent is answered as a success with a status and
			// hint, so the caller learns what to enable or install.
			if (const FOptionalNamespace* Row = FindOptionalNamespace(Request.Namespace))
			{
				TSharedPtr<FJsonObject> Out = MakeShared<FJsonObject>();
				Out->SetStringField(TEXT("namespace"), Row->Namespace);
				Out->SetNumberField(TEXT("actions"), 0);
				AddOptionalStatus(Out, *Row);
				return FTessaronActionResult::Success(Out);
			}
			return FTessaronActionResult::Error(FString::Printf(TEXT("Unknown namespace: %s"), *Request.Namespace), FTessaronJsonUtils::ErrInvalidParams);
		}

		bool bDetail = Request.bDetail;
		if (!Request.ActionName.IsEmpty())
		{
			// Kept apart from Actions because the error below still needs every name in the
			// namespace.
			TArray<FTessaronActionInfo> Named = Actions.FilterByPredicate([&Request](const FTessaronActionInfo& Info)
			{
				return Info.Action.Equals(Request.ActionName, ESearchCase::IgnoreCase);
			});
			if (Named.Num() == 0)
			{
				TArray<FString> Available;
				for (const FTessaronActionInfo& Info : Actions)
				{
					Available.Add(Info.Action);
				}
				Algo::Sort(Available, [](const FString& A, const FString& B) { return A.Compare(B, ESearchCase::IgnoreCase) < 0; });
				return FTessaronActionResult::Error(FString::Printf(TEXT("Unknown action '%s' in namespace '%s'. Available: %s"),
					*Request.ActionName, *Request.Namespace, *FString::Join(Available, TEXT(", "))), FTessaronJsonUtils::ErrInvalidParams);
			}
			Actions = MoveTemp(Named);
			// One action always comes with its schema and full description.
			bDetail = true;
		}
		if (!Request.Category.IsEmpty())
		{
			Actions = Actions.FilterByPredicate([&Request](const FTessaronActionInfo& Info)
			{
				return Info.Category.Equals(Request.Category, ESearchCase::IgnoreCase);
			});
		}
		if (!Request.Filter.IsEmpty())
		{
			Actions = Actions.FilterByPredicate([&Request](const FTessaronActionInfo& Info) { return MatchesFilter(Info, Request.Filter); });
		}

		TSharedPtr<FJsonObject> Out = MakeShared<FJsonObject>();
		Out->SetStringField(TEXT("namespace"), Request.Namespace);
		if (!Request.Category.IsEmpty())
		{
			Out->SetStringField(TEXT("category"), Request.Category);
		}
		if (!Request.ActionName.IsEmpty())
		{
			Out->SetStringField(TEXT("action_name"), Request.ActionName);
		}
		// The limit is passed on as it is, so a listing without one returns every row, unlike
		// Search.
		SetPagedActions(Out, Actions, MakePage(Actions.Num(), Request.Limit, Request.Offset), bDetail, false);
		if (!bDetail)
		{
			Out->SetStringField(TEXT("schema_hint"), FString::Printf(ListingSchemaHintPattern, *Request.Namespace));
		}
		return FTessaronActionResult::Success(Out);
	}
}

namespace TessaronDiscoverTool
{
	// Describes the parameters that HandleDiscover reads. Nothing links the two in code, so a key
	// added or renamed here needs the same change there.
	TSharedPtr<FJsonObject> BuildParamSchema()
	{
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		auto Add = [&Schema](const TCHAR* Name, const TCHAR* Type, const TCHAR* Text)
		{
			TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
			Entry->SetStringField(TEXT("type"), Type);
			Entry->SetStringField(TEXT("description"), Text);
			Schema->SetObjectField(Name, Entry);
		};
		Add(TEXT("namespace"), TEXT("string"), TEXT("Optional: filter to a specific namespace"));
		Add(TEXT("category"), TEXT("string"), TEXT("Optional: filter actions within the namespace by category (e.g. 'CommonUI' inside 'ui')"));
		Add(TEXT("action_name"), TEXT("string"), TEXT("Optional: return just this ONE action's full param schema (exact action name, requires namespace). The cheapest way to get a schema when you already know the action. Named action_name, not action: on dravik_* tools `action` is the dispatch key and is stripped before it reaches here."));
		Add(TEXT("detail"), TEXT("boolean"), TEXT("Optional: inline the full param schema for every action (default false = terse). 'verbose' is an accepted alias. For ONE action's schema prefer action_name — a whole namespace inlined is tens of KB."));
		Add(TEXT("verbose"), TEXT("boolean"), TEXT("Alias for detail; inline full param schemas. Prefer detail."));
		Add(TEXT("filter"), TEXT("string"), TEXT("Optional: case-insensitive substring matched against each action's name or description. With namespace: narrows that namespace's listing. WITHOUT namespace: searches every exposed namespace and returns {filter, matched_namespaces, actions (each with its namespace), total, next_offset?} — capped at 50 rows unless limit is given (limit=0 = all). The quickest way to find which namespace owns a capability."));
		Add(TEXT("offset"), TEXT("integer"), TEXT("Optional: pagination start index (default 0). Only meaningful when limit > 0."));
		Add(TEXT("limit"), TEXT("integer"), TEXT("Optional: max actions to return (default 0 = ALL — no cap). Pagination is opt-in; with no limit the full action list is returned."));
		return Schema;
	}

	// Cuts at the first sentence end from index 25 on, or at 150 characters if that comes sooner,
	// then puts "..." in place of the closing punctuation. In "Creates a new material asset. Fails
	// if it exists." the first full stop is at index 28, so Cut is 29 and the result is "Creates a
	// new material asset...".
	FString MakeTerseDescription(const FString& Text)
	{
		const int32 Length = Text.Len();
		// Stays at the maximum when no sentence end is found, so the minimum taken below falls
		// back to the cap.
		int32 SentenceLength = MAX_int32;
		if (Length > TerseMinSentenceEnd)
		{
			for (int32 Index = TerseMinSentenceEnd; Index < Length; ++Index)
			{
				// A mark counts only before white space or at the very end of the text, so the
				// dots in "1.5" or "file.txt" do not end a sentence.
				if (IsSentenceTerminator(Text[Index]) && (Index == Length - 1 || FChar::IsWhitespace(Text[Index + 1])))
				{
					SentenceLength = Index + 1;
					break;
				}
			}
		}

		int32 Cut = FMath::Min(SentenceLength, TerseHardCap);
		// Nothing would be lost, so the text goes back unchanged and without "...". Past this
		// point Cut is below Length, which is what makes reading index 150 below valid.
		if (Cut >= Length)
		{
			return Text;
		}
		if (Cut == TerseHardCap && !FChar::IsWhitespace(Text[TerseHardCap]))
		{
			// Back up to the end of the last whole word; a single word longer than the cap is cut hard.
			for (int32 Index = TerseHardCap - 1; Index >= 0; --Index)
			{
				if (FChar::IsWhitespace(Text[Index]))
				{
					Cut = Index + 1;
					break;
				}
			}
		}

		FString Out = Text.Left(Cut);
		// Removes the spaces and sentence marks left at the cut; otherwise a full sentence would
		// end in four dots.
		while (Out.Len() > 0 && (FChar::IsWhitespace(Out[Out.Len() - 1]) || IsSentenceTerminator(Out[Out.Len() - 1])))
		{
			Out.LeftChopInline(1);
		}
		return Out + TEXT("...");
	}

	// Null Params leaves the defaults in place and so leads to Inventory. A category has an effect
	// only together with a namespace, since Search and Inventory do not look at it.
	FTessaronActionResult HandleDiscover(const TSharedPtr<FJsonObject>& Params)
	{
		FRequest Request;
		if (Params.IsValid())
		{
			Params->TryGetStringField(TEXT("namespace"), Request.Namespace);
			Params->TryGetStringField(TEXT("category"), Request.Category);
			Params->TryGetStringField(TEXT("action_name"), Request.ActionName);
			Params->TryGetStringField(TEXT("filter"), Request.Filter);
			Params->TryGetNumberField(TEXT("offset"), Request.Offset);
			Request.bHasLimit = Params->HasField(TEXT("limit"));
			Params->TryGetNumberField(TEXT("limit"), Request.Limit);
			Params->TryGetBoolField(TEXT("detail"), Request.bDetail);
			// verbose is read only if detail has not already turned the flag on; otherwise
			// detail=true with verbose=false would switch it off again.
			if (!Request.bDetail)
			{
				Params->TryGetBoolField(TEXT("verbose"), Request.bDetail);
			}

			// Refused before the routing below, where an action name without a namespace would be
			// silently ignored.
			if (!Request.ActionName.IsEmpty() && Request.Namespace.IsEmpty())
			{
				return FTessaronActionResult::Error(TEXT("'action_name' filters within a namespace — pass 'namespace' too."), FTessaronJsonUtils::ErrInvalidParams);
			}
		}
		// Has to run before the tests below, so that a filter made of spaces counts as no filter.
		Request.Filter.TrimStartAndEndInline();

		// Tested before the filter, because a filter given along with a namespace only narrows
		// that listing.
		if (!Request.Namespace.IsEmpty())
		{
			return NamespaceListing(Request);
		}
		if (!Request.Filter.IsEmpty())
		{
			return Search(Request);
		}
		return Inventory();
	}
}
