/*
 * Serves a hand-written markdown guide as JSON, either whole or one section at a time, together
 * with live counts from the tool registry. RegisterGuideAction ties the action to HandleGuide,
 * which loads the text, splits it at its H2 headings and picks what was asked for. The file text
 * is cached after the first successful load and shared between calls under a lock, while the
 * splitting and the counts are done afresh each time.
 */
#include "Registry/TessaronGuideTool.h"

#include "Algo/Sort.h"
#include "HAL/CriticalSection.h"
#include "Interfaces/IPluginManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Optional.h"
#include "Misc/Paths.h"
#include "Misc/ScopeLock.h"
#include "TessaronJsonUtils.h"
#include "TessaronPlugin.h"
#include "TessaronToolRegistry.h"

namespace
{
	const TCHAR* const GuideDescription = TEXT("Editorial cross-namespace workflow guide for AI agents: onboarding script, cross-namespace recipes, X-vs-Y decision matrices, error-to-recovery maps, namespace->Skill pointers, and Dravik-specific gotchas. Section-keyed (pass section=\"recipes\") to bound context cost. Hand-authored markdown + a live registry overlay (per-namespace action counts, plugin version).");
	const TCHAR* const IssueReportAddress = TEXT("the issue tracker of the Dravik repository");

	// Lock guards Markdown. An unset value means not loaded yet, which differs from a file that
	// was loaded and is empty.
	struct FGuideCache
	{
		FCriticalSection Lock;
		TOptional<FString> Markdown;
	};

	FGuideCache& GuideCache()
	{
		static FGuideCache Cache;
		return Cache;
	}

	// The version name in the plug-in's descriptor; unset when the plug-in is not mounted.
	TOptional<FString> FindPluginVersion()
	{
		TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TessaronPlugin::PluginName);
		if (!Plugin.IsValid())
		{
			return {};
		}
		return Plugin->GetDescriptor().VersionName;
	}

	// The result follows the fixed order of GetGuideSectionNames, not the order in the file, and
	// leaves out headings that are not in that list. The empty default for Except excludes
	// nothing, as no known name is empty.
	TArray<FString> KnownSectionsIn(const TMap<FString, FString>& Sections, const FString& Except = FString())
	{
		TArray<FString> Present;
		for (const FString& Name : TessaronGuideTool::GetGuideSectionNames())
		{
			if (Sections.Contains(Name) && !Name.Equals(Except, ESearchCase::IgnoreCase))
			{
				Present.Add(Name);
			}
		}
		return Present;
	}
}

namespace TessaronGuideTool
{
	// These names must equal the file's H2 headings once trimmed and put in lower case. The schema
	// text in RegisterGuideAction repeats them by hand, so a new section has to be added there
	// too.
	const TArray<FString>& GetGuideSectionNames()
	{
		static const TArray<FString> Names = {
			TEXT("onboarding"), TEXT("recipes"), TEXT("decisions"), TEXT("errors"), TEXT("skills_map"), TEXT("gotchas"),
		};
		return Names;
	}

	void RegisterGuideAction()
	{
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		TSharedPtr<FJsonObject> Section = MakeShared<FJsonObject>();
		Section->SetStringField(TEXT("type"), TEXT("string"));
		Section->SetStringField(TEXT("description"), TEXT("Optional: return a single H2 section to bound context cost. One of: onboarding, recipes, decisions, errors, skills_map, gotchas. Omit for the full index + all sections."));
		Schema->SetObjectField(TEXT("section"), Section);

		FTessaronToolRegistry::Get().RegisterAction(TEXT("dravik"), TEXT("guide"), GuideDescription,
			FTessaronActionHandler::CreateStatic(&HandleGuide), Schema, FString());
	}

	// Once a load has succeeded, the file is not read again, so later edits to it do not show
	// until the process restarts. Failures are not cached, so a call made after the file is
	// restored can succeed.
	bool LoadGuideMarkdown(FString& OutMarkdown, FString& OutError)
	{
		FGuideCache& Cache = GuideCache();
		{
			// Held while the text is copied out, and released before the disk read below so that
			// other callers do not wait on it. Two first calls at the same time may therefore both
			// read the file, and the later one replaces the cached text.
			FScopeLock ScopeLock(&Cache.Lock);
			if (Cache.Markdown.IsSet())
			{
				OutMarkdown = Cache.Markdown.GetValue();
				return true;
			}
		}

		TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TessaronPlugin::PluginName);
		if (!Plugin.IsValid())
		{
			OutError = FString::Printf(TEXT("Could not resolve the 'Dravik' plugin via IPluginManager — the plugin is not mounted. This should be impossible from inside a Dravik action; report at %s."), IssueReportAddress);
			return false;
		}

		const FString GuidePath = FPaths::Combine(Plugin->GetBaseDir(), TEXT("Docs"), TEXT("DRAVIK_GUIDE.md"));
		FString Markdown;
		if (!FFileHelper::LoadFileToString(Markdown, *GuidePath))
		{
			OutError = FString::Printf(TEXT("Guide markdown not found or unreadable at '%s'. Restore Docs/DRAVIK_GUIDE.md (it ships in the release zip) or pull the latest Dravik release; then call dravik_guide() again."), *GuidePath);
			return false;
		}

		{
			FScopeLock ScopeLock(&Cache.Lock);
			Cache.Markdown = Markdown;
		}
		// Must come after the cache has taken its copy, because the move leaves Markdown without
		// its text.
		OutMarkdown = MoveTemp(Markdown);
		return true;
	}

	// Text before the first H2 heading is dropped. "## Recipes" opens the section "recipes", while
	// "### Setup" stays in the body, since its third character is not a space. If a heading occurs
	// twice, the later body replaces the earlier one.
	void ParseGuideSections(const FString& Markdown, TMap<FString, FString>& OutSections)
	{
		TArray<FString> Lines;
		// False keeps the blank lines, which separate paragraphs in markdown.
		Markdown.ParseIntoArrayLines(Lines, false);

		FString CurrentName;
		FString CurrentBody;
		bool bInSection = false;
		auto CloseSection = [&]()
		{
			// The name is empty only before the first heading, when there is nothing to store yet.
			if (!CurrentName.IsEmpty())
			{
				OutSections.Add(CurrentName, CurrentBody.TrimEnd());
			}
		};

		for (const FString& Line : Lines)
		{
			const FString Trimmed = Line.TrimStartAndEnd();
			if (Trimmed.StartsWith(TEXT("## "), ESearchCase::CaseSensitive))
			{
				CloseSection();
				CurrentName = Trimmed.Mid(3).TrimStartAndEnd().ToLower();
				CurrentBody.Reset();
				bInSection = true;
			}
			else if (bInSection)
			{
				CurrentBody += Line;
				CurrentBody += TEXT("\n");
			}
		}
		// No heading follows the last section, so it has to be stored here.
		CloseSection();
	}

	// Built from the registry on each call, so the counts follow what is registered now, unlike
	// the cached text. total_actions is the sum of the counts listed here.
	TSharedPtr<FJsonObject> BuildGuideLiveOverlay()
	{
		FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
		TArray<FString> Namespaces = Registry.GetNamespaces();
		Algo::Sort(Namespaces, [](const FString& A, const FString& B) { return A.Compare(B, ESearchCase::IgnoreCase) < 0; });

		TArray<TSharedPtr<FJsonValue>> Entries;
		int32 TotalActions = 0;
		for (const FString& Namespace : Namespaces)
		{
			const int32 Count = Registry.GetActions(Namespace).Num();
			TotalActions += Count;
			TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
			Entry->SetStringField(TEXT("name"), Namespace);
			Entry->SetNumberField(TEXT("action_count"), Count);
			Entry->SetBoolField(TEXT("available"), true);
			Entries.Add(MakeShared<FJsonValueObject>(Entry));
		}

		TSharedPtr<FJsonObject> Overlay = MakeShared<FJsonObject>();
		Overlay->SetArrayField(TEXT("namespaces"), Entries);
		Overlay->SetNumberField(TEXT("total_actions"), TotalActions);
		// The key is left out when the plug-in cannot be found, rather than sent empty.
		if (const TOptional<FString> Version = FindPluginVersion(); Version.IsSet())
		{
			Overlay->SetStringField(TEXT("plugin_version"), Version.GetValue());
		}
		return Overlay;
	}

	FTessaronActionResult HandleGuide(const TSharedPtr<FJsonObject>& Params)
	{
		FString Markdown;
		FString LoadError;
		if (!LoadGuideMarkdown(Markdown, LoadError))
		{
			return FTessaronActionResult::Error(LoadError, FTessaronJsonUtils::ErrInternalError);
		}

		TMap<FString, FString> Sections;
		ParseGuideSections(Markdown, Sections);

		FString Requested;
		if (Params.IsValid())
		{
			Params->TryGetStringField(TEXT("section"), Requested);
		}
		// Headings were put in lower case while parsing, so " Recipes " finds the section
		// "recipes". A blank value counts as no section and returns the full guide.
		Requested = Requested.TrimStartAndEnd().ToLower();

		TSharedPtr<FJsonObject> Out = MakeShared<FJsonObject>();
		if (Requested.IsEmpty())
		{
			if (const TOptional<FString> Version = FindPluginVersion(); Version.IsSet())
			{
				Out->SetStringField(TEXT("version"), Version.GetValue());
			}
			const TArray<FString> Present = KnownSectionsIn(Sections);
			Out->SetField(TEXT("sections"), FTessaronJsonUtils::StringArrayToJson(Present));
			TSharedPtr<FJsonObject> Content = MakeShared<FJsonObject>();
			for (const FString& Name : Present)
			{
				// Present holds only names found in Sections, so FindChecked cannot fail here.
				Content->SetStringField(Name, Sections.FindChecked(Name));
			}
			Out->SetObjectField(TEXT("content"), Content);
			Out->SetObjectField(TEXT("live_overlay"), BuildGuideLiveOverlay());
			return FTessaronActionResult::Success(Out);
		}

		// Looks in the parsed sections and not in the list of known names, so an extra H2 heading
		// in the file can be fetched by name although the index does not show it.
		const FString* Text = Sections.Find(Requested);
		if (Text == nullptr)
		{
			return FTessaronActionResult::Error(FString::Printf(TEXT("Unknown section '%s'. Valid sections: %s."),
				*Requested, *FString::Join(GetGuideSectionNames(), TEXT(", "))), FTessaronJsonUtils::ErrInvalidParams);
		}
		Out->SetStringField(TEXT("section"), Requested);
		Out->SetStringField(TEXT("content"), *Text);
		// Names all the other known sections in the file, not just the later ones: after
		// "decisions" it still offers "onboarding" if the file has it.
		Out->SetField(TEXT("next_sections"), FTessaronJsonUtils::StringArrayToJson(KnownSectionsIn(Sections, Requested)));
		Out->SetObjectField(TEXT("live_overlay"), BuildGuideLiveOverlay());
		return FTessaronActionResult::Success(Out);
	}
}
