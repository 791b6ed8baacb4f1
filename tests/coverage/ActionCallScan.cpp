#include "ActionCallScan.h"

#include <fstream>
#include <algorithm>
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

	std::string without_comments(const std::filesystem::path& path, const std::string& text)
	{
		const bool python = path.extension() == ".py";
		std::string out = text;
		const auto blank = [&](size_t from, size_t to)
		{
			for (size_t at = from; at < to && at < out.size(); ++at)
			{
				out[at] = out[at] == '\n' ? '\n' : ' ';
			}
		};
		const auto is_digit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
		size_t i = 0;
		while (i < text.size())
		{
			const char c = text[i];
			const bool cpp_comment = !python && c == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*');
			if (cpp_comment || (python && c == '#'))
			{
				const bool block = cpp_comment && text[i + 1] == '*';
				const size_t end = block ? text.find("*/", i + 2) : text.find('\n', i);
				const size_t stop = end == std::string::npos ? text.size() : end + (block ? 2 : 0);
				blank(i, stop);
				i = stop;
				continue;
			}
			// A C++ raw string holds quotes and slashes of its own: R"delim( ... )delim".
			if (!python && c == 'R' && i + 1 < text.size() && text[i + 1] == '"' && (i == 0 || !is_name_char(text[i - 1]) || text[i - 1] == '8'
					|| text[i - 1] == 'L' || text[i - 1] == 'u' || text[i - 1] == 'U'))
			{
				const size_t open = text.find('(', i + 2);
				if (open != std::string::npos)
				{
					const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
					const size_t end = text.find(close, open + 1);
					i = end == std::string::npos ? text.size() : end + close.size();
					continue;
				}
			}
			// C++ digit separators (1'000) are no quotes.
			const bool separator = !python && c == '\'' && i > 0 && i + 1 < text.size() && is_digit(text[i - 1]) && is_digit(text[i + 1]);
			if ((c == '"' || c == '\'' || (c == '`' && !python)) && !separator)
			{
				const bool triple = python && text.compare(i, 3, std::string(3, c)) == 0;
				const std::string close = triple ? std::string(3, c) : std::string(1, c);
				size_t at = i + close.size();
				while (at < text.size() && text.compare(at, close.size(), close) != 0 && (triple || c == '`' || text[at] != '\n'))
				{
					at += text[at] == '\\' ? 2 : 1;
				}
				i = std::min(at + close.size(), text.size());
				continue;
			}
			++i;
		}
		return out;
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
			// A name in a comment is no call, nor an include or import there.
			sources_[source.path] = {source.path, without_comments(source.path, source.text)};
			strings_[source.path] = scan_quoted(sources_[source.path].text);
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
