// LIKE escaping, checked as text and against SQLite's own LIKE ... ESCAPE '\'.
#include <gtest/gtest.h>

#include "TessaronSqlEscape.h"
#include "TessaronTestUtils.h"

#include <sqlite3.h>

using namespace TessaronTest;

// Pins TessaronEscapeLike from two sides: a table fixes its exact output, then an in-memory
// database shows that the escaped filter, wrapped in wildcards, finds only its own literal text.
TEST(EscapeLike, EscapesWildcardsAndTheEscapeCharacterOnly)
{
	// C++ doubles each backslash again: the input a\%_b must come out as a\\\%\_b.
	const std::pair<const char*, const char*> Cases[] = {
		{ "Engine/Source/Foo.h", "Engine/Source/Foo.h" },
		{ "", "" },
		{ "100%", "100\\%" },
		{ "My_Mod", "My\\_Mod" },
		{ "C:\\Dir", "C:\\\\Dir" },
		{ "a\\%_b", "a\\\\\\%\\_b" },
		{ "it's", "it's" },
		{ "\"quoted\" [x]", "\"quoted\" [x]" },
		{ "%%__\\\\", "\\%\\%\\_\\_\\\\\\\\" },
		{ "ünïcödé_ß", "ünïcödé\\_ß" },
	};
	for (const auto& [In, Out] : Cases)
	{
		SCOPED_TRACE(In);
		EXPECT_EQ(Utf8(TessaronEscapeLike(Str(In))), Out);
	}
}

namespace
{
	// Whether Value matches "%" + escaped Filter + "%" in SQLite, bound as a parameter.
	bool SqliteContains(sqlite3* Db, const std::string& Value, const FString& Filter)
	{
		// The outer % signs are added after escaping, so they alone stay wildcards.
		const std::string Pattern = "%" + Utf8(TessaronEscapeLike(Filter)) + "%";
		sqlite3_stmt* Statement = nullptr;
		// SQL receives a single backslash here; SQLite's LIKE has no escape character unless
		// ESCAPE names one.
		EXPECT_EQ(sqlite3_prepare_v2(Db, "SELECT ?1 LIKE ?2 ESCAPE '\\'", -1, &Statement, nullptr), SQLITE_OK);
		sqlite3_bind_text(Statement, 1, Value.c_str(), -1, SQLITE_TRANSIENT);
		sqlite3_bind_text(Statement, 2, Pattern.c_str(), -1, SQLITE_TRANSIENT);
		EXPECT_EQ(sqlite3_step(Statement), SQLITE_ROW);
		const bool bMatch = sqlite3_column_int(Statement, 0) != 0;
		// Finalized on each call, since sqlite3_close refuses to close a connection with open
		// statements.
		sqlite3_finalize(Statement);
		return bMatch;
	}
}

TEST(EscapeLike, SqliteMatchesTheFilterLiterally)
{
	sqlite3* Db = nullptr;
	ASSERT_EQ(sqlite3_open(":memory:", &Db), SQLITE_OK);
	struct FCase
	{
		const char* Value;
		const char* Filter;
		bool bMatch;
	};
	// The false rows would match if escaping were skipped: _ would accept the X in MyXMod, and \D
	// would read as plain D, finding C:Dir.
	const FCase Cases[] = {
		{ "Progress 100% done", "100%", true },
		{ "Progress 1000 done", "100%", false },
		{ "My_Mod.uplugin", "My_Mod", true },
		{ "MyXMod.uplugin", "My_Mod", false },
		{ "C:\\Dir\\File", "C:\\Dir", true },
		{ "C:Dir", "C:\\Dir", false },
		{ "a\\%_b", "a\\%_b", true },
		{ "a\\x_b", "a\\%_b", false },
		{ "it's here", "it's", true },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(std::string(Case.Value) + " / " + Case.Filter);
		EXPECT_EQ(SqliteContains(Db, Case.Value, Str(Case.Filter)), Case.bMatch);
	}
	sqlite3_close(Db);
}
