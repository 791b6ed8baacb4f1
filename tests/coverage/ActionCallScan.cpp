#include "ActionCallScan.h"

#include <fstream>
#include <functional>
#include <iterator>

namespace fs = std::filesystem;

namespace action_coverage
{
	namespace
	{
		bool is_name_char(char c)
		{
			return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-' || c == ':';
		}

		// The text between `opening` (at `from`) and the next `closing`, or nothing.
		std::string between(const std::string& text, size_t from, const std::string& opening, char closing)
		{
			const size_t start = from + opening.size();
			const size_t end = text.find(closing, start);
			return end == std::string::npos ? std::string() : text.substr(start, end - start);
		}

		std::string read_file(const fs::path& path)
		{
			std::ifstream in(path, std::ios::binary);
			return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
		}

		bool ends_with(const std::string& text, const std::string& suffix)
		{
			return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
		}
	}

	quoted_strings scan_quoted(const std::string& text)
	{
		quoted_strings out;
		size_t i = 0;
		while (i < text.size())
		{
			const char quote = text[i];
			if (quote != '"' && quote != '\'')
			{
				++i;
				continue;
			}
			size_t end = i + 1;
			while (end < text.size() && is_name_char(text[end]))
			{
				++end;
			}
			if (end >= text.size() || text[end] != quote || end == i + 1)
			{
				++i;
				continue;
			}
			const std::string value = text.substr(i + 1, end - i - 1);
			size_t next = end + 1;
			while (next < text.size() && (text[next] == ' ' || text[next] == '\t'))
			{
				++next;
			}
			// A colon after the string makes it an object key; two colons are a C++ scope, not a key.
			const bool key = next < text.size() && text[next] == ':' && (next + 1 >= text.size() || text[next + 1] != ':');
			(key ? out.keys : out.values).insert(value);
			i = end + 1;
		}
		return out;
	}

	std::vector<fs::path> local_references(const test_source& source, const std::map<fs::path, test_source>& all)
	{
		std::vector<std::string> names;
		const std::string& text = source.text;
		for (size_t at = text.find("#include \""); at != std::string::npos; at = text.find("#include \"", at + 1))
		{
			names.push_back(between(text, at, "#include \"", '"'));
		}
		for (const char* opening : {"from '", "from \"", "import '", "import \""})
		{
			const std::string prefix = opening;
			for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1))
			{
				const std::string name = between(text, at, prefix, prefix.back());
				if (name.rfind("./", 0) == 0 || name.rfind("../", 0) == 0)
				{
					names.push_back(name);
				}
			}
		}
		std::vector<fs::path> out;
		for (const std::string& name : names)
		{
			if (name.empty())
			{
				continue;
			}
			const fs::path beside = (source.path.parent_path() / name).lexically_normal();
			if (all.count(beside))
			{
				out.push_back(beside);
				continue;
			}
			for (const auto& [path, other] : all)
			{
				if (ends_with(path.generic_string(), "/" + name))
				{
					out.push_back(path);
				}
			}
		}
		return out;
	}

	call_index::call_index(const std::vector<test_source>& sources)
	{
		for (const test_source& source : sources)
		{
			sources_[source.path] = source;
			strings_[source.path] = scan_quoted(source.text);
		}
		for (const auto& [path, source] : sources_)
		{
			references_[path] = local_references(source, sources_);
		}
	}

	bool call_index::names_namespace(const fs::path& path, const std::string& ns) const
	{
		std::set<fs::path> seen;
		const std::function<bool(const fs::path&)> visit = [&](const fs::path& at) -> bool
		{
			if (!seen.insert(at).second)
			{
				return false;
			}
			const std::set<std::string>& values = strings_.at(at).values;
			if (values.count(ns) || values.count(ns + "_query"))
			{
				return true;
			}
			for (const fs::path& next : references_.at(at))
			{
				if (visit(next))
				{
					return true;
				}
			}
			return false;
		};
		return visit(path);
	}

	std::vector<fs::path> call_index::callers(const std::string& ns, const std::string& action) const
	{
		std::vector<fs::path> out;
		for (const auto& [path, strings] : strings_)
		{
			const std::set<std::string>& values = strings.values;
			const bool qualified = values.count(ns + "." + action) || (ns == "dravik" && values.count("dravik_" + action));
			if (qualified || (values.count(action) && names_namespace(path, ns)))
			{
				out.push_back(path);
			}
		}
		return out;
	}

	std::vector<test_source> read_test_sources(const fs::path& tests_root)
	{
		const std::set<std::string> extensions = {".cpp", ".h", ".hpp", ".mjs", ".js", ".py"};
		std::vector<test_source> out;
		for (auto it = fs::recursive_directory_iterator(tests_root); it != fs::recursive_directory_iterator(); ++it)
		{
			const fs::path& path = it->path();
			const std::string name = path.filename().string();
			if (it->is_directory())
			{
				const bool top = path.parent_path().lexically_normal() == tests_root.lexically_normal();
				if (name == "node_modules" || name == "__pycache__" || (top && (name == "fakes" || name == "coverage")))
				{
					it.disable_recursion_pending();
				}
				continue;
			}
			if (!it->is_regular_file() || name.rfind("demo_", 0) == 0 || !extensions.count(path.extension().string()))
			{
				continue;
			}
			out.push_back({path.lexically_normal(), read_file(path)});
		}
		return out;
	}
}
