// Which registered actions the test sources call by name.
//
// A test calls namespace.action by name when one of its sources holds, as a whole quoted string ("…" or '…'):
// - "namespace.action", or, for the core namespace whose actions are tools of their own, "dravik_action";
// - or "action" where it is not an object key (not followed by ':'), while the source, or a test source it
//   includes or imports, also names the namespace: "namespace" or its MCP tool "namespace_query".
// Both parts are needed because action names repeat across namespaces ("status", "list"). Comments do not count.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace action_coverage
{
	struct test_source
	{
		std::filesystem::path path;
		std::string text;
	};

	// The whole quoted strings of `text` made of letters, digits, '_', '.', '-' and ':', and apart from them
	// those used as object keys.
	struct quoted_strings
	{
		std::set<std::string> values;
		std::set<std::string> keys;
	};
	quoted_strings scan_quoted(const std::string& text);

	// `text` with its comments blanked (// and /* */, or # in a Python source), strings (raw ones too) kept.
	std::string without_comments(const std::filesystem::path& path, const std::string& text);

	// The test sources a source includes ("#include "x.h"") or imports ("from './x.mjs'"), found beside it
	// or, for an include path, as a path ending under the tests folder.
	std::vector<std::filesystem::path> local_references(const test_source& source, const std::map<std::filesystem::path, test_source>& all);

	class call_index
	{
	public:
		explicit call_index(const std::vector<test_source>& sources);
		// The sources that call namespace.action by name.
		std::vector<std::filesystem::path> callers(const std::string& ns, const std::string& action) const;

	private:
		bool names_namespace(const std::filesystem::path& path, const std::string& ns) const;

		std::map<std::filesystem::path, test_source> sources_;
		std::map<std::filesystem::path, quoted_strings> strings_;
		std::map<std::filesystem::path, std::vector<std::filesystem::path>> references_;
	};

	// The files under `tests_root` that CI runs as tests or that they use: C++ sources and headers,
	// JavaScript modules and Python scripts. Left out: the loopback fakes (they answer calls, they do not make
	// them), the demo scripts (scripts/demo runs them, CI does not) and this check's own folder (its fixtures
	// name actions without calling them).
	std::vector<test_source> read_test_sources(const std::filesystem::path& tests_root);
}
