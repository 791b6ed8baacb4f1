// Texts the plug-in shows point only at what ships with it: every Docs/<file>.md and every "<name> skill"
// named in the sources of the modules or the proxy exists in the plug-in's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace
{
	std::string ReadAll(const fs::path& Path)
	{
		std::ifstream In(Path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
	}

	// Every distinct first group of Pattern in the sources under Folder, with the file it was first seen in.
	std::map<std::string, std::string> FindNamed(const fs::path& Folder, const std::regex& Pattern)
	{
		std::map<std::string, std::string> Found;
		for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(Folder))
		{
			const std::string Extension = Entry.path().extension().string();
			if (!Entry.is_regular_file() || (Extension != ".cpp" && Extension != ".h" && Extension != ".py"))
			{
				continue;
			}
			const std::string Text = ReadAll(Entry.path());
			for (std::sregex_iterator It(Text.begin(), Text.end(), Pattern), End; It != End; ++It)
			{
				Found.emplace((*It)[1].str(), fs::relative(Entry.path(), DRAVIK_SOURCE_DIR).string());
			}
		}
		return Found;
	}
}

TEST(ShippedReferences, EveryNamedDocAndSkillShips)
{
	const fs::path Root = DRAVIK_SOURCE_DIR;
	const std::regex Doc(R"(Docs/([A-Za-z0-9_.-]+\.md))");
	const std::regex Skill(R"(\b([a-z0-9]+(?:-[a-z0-9]+)+) skill\b)");
	size_t Seen = 0;
	for (const char* Folder : {"Source", "proxy/src"})
	{
		for (const auto& [Name, File] : FindNamed(Root / Folder, Doc))
		{
			++Seen;
			EXPECT_TRUE(fs::is_regular_file(Root / "Docs" / Name)) << File << " points at Docs/" << Name << ", which does not ship";
		}
		for (const auto& [Name, File] : FindNamed(Root / Folder, Skill))
		{
			++Seen;
			EXPECT_TRUE(fs::is_regular_file(Root / "Skills" / Name / "SKILL.md")) << File << " points at the " << Name << " skill, which does not ship";
		}
	}
	EXPECT_GT(Seen, 0u) << "the sources name Docs/DRAVIK_GUIDE.md at least";
}
