// How the guide document is cut into sections, and that the shipped guide holds every known section.
#include "CoreModuleTestUtils.h"
#include "Misc/FileHelper.h"
#include "Registry/TessaronGuideTool.h"

#include <gtest/gtest.h>

#include <map>

using namespace CoreModuleTest;

namespace
{
	std::map<std::string, std::string> Sections(const char* Markdown)
	{
		TMap<FString, FString> Parsed;
		TessaronGuideTool::ParseGuideSections(Str(Markdown), Parsed);
		std::map<std::string, std::string> Out;
		for (const auto& Pair : Parsed)
		{
			Out[Utf8(Pair.Key)] = Utf8(Pair.Value);
		}
		return Out;
	}
}

TEST(GuideSections, CuttingTable)
{
	struct FCase
	{
		const char* Label;
		const char* Markdown;
		std::map<std::string, std::string> Expected;
	};
	const std::vector<FCase> Cases = {
		{ "preamble dropped, sub-headings kept",
			"# Title\nintro text\n## Onboarding\nstep one\n### Detail\n  indented line\n\n## Recipes\nrecipe\n",
			{ {"onboarding", "step one\n### Detail\n  indented line"}, {"recipes", "recipe"} } },
		{ "heading name trimmed and lower-cased, whole heading text kept",
			"##  ignored\n  ## Recipes and Patterns  \nbody\n",
			{ {"ignored", ""}, {"recipes and patterns", "body"} } },
		{ "CR LF and CR line endings, trailing blanks removed",
			"## Errors\r\nline a\r\nline b  \r\n\r\n## Gotchas\rline c\r",
			{ {"errors", "line a\nline b"}, {"gotchas", "line c"} } },
		{ "a repeated heading replaces the earlier text",
			"## Errors\nfirst\n## errors\nsecond\n",
			{ {"errors", "second"} } },
		{ "no level-2 heading at all",
			"# Only a title\ntext\n### small\n",
			{} },
		{ "a bare ## is no heading",
			"## \nlost\n## Decisions\nkept\n",
			{ {"decisions", "kept"} } },
		{ "empty section",
			"## Skills_map\n## Onboarding\nx",
			{ {"skills_map", ""}, {"onboarding", "x"} } },
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(Sections(Case.Markdown), Case.Expected) << Case.Label;
	}
}

TEST(GuideSections, ShippedGuideHoldsEveryKnownSection)
{
	FString Markdown;
	ASSERT_TRUE(FFileHelper::LoadFileToString(Markdown, TEXT(DRAVIK_SOURCE_DIR "/Docs/DRAVIK_GUIDE.md")));
	TMap<FString, FString> Parsed;
	TessaronGuideTool::ParseGuideSections(Markdown, Parsed);
	for (const FString& Name : TessaronGuideTool::GetGuideSectionNames())
	{
		const FString* Body = Parsed.Find(Name);
		ASSERT_NE(Body, nullptr) << Utf8(Name);
		EXPECT_GT(Body->Len(), 200) << Utf8(Name);
	}
	EXPECT_EQ(Parsed.Num(), TessaronGuideTool::GetGuideSectionNames().Num());
}
