// The pure steps of python.execute_script: the description slug and the traceback parser.
#include "TessaronPythonActions.h"
#include "TessaronTestUtils.h"

#include <gtest/gtest.h>

using TessaronTest::Str;
using TessaronTest::Utf8;

namespace
{
	// Both slug tests read these rows: one compares the slug, the other builds script names from
	// the descriptions.
	struct FSlugCase
	{
		const char* Description;
		const char* Slug;
	};

	// Letters become lower case, and a run of other characters becomes one underscore, or nothing
	// at either end. In "a  -  b" the five characters between the letters shrink to one, giving
	// "a_b".
	const FSlugCase SlugCases[] = {
		{"Fix Lights: Pass #2!", "fix_lights_pass_2"},
		{"", ""},
		{"  !!! ... ###  ", ""},
		{"--Leading and trailing--", "leading_and_trailing"},
		{"a  -  b", "a_b"},
		{"MiXeD CaSe 42", "mixed_case_42"},
		{"already_snake_case", "already_snake_case"},
		// 40 letters in one run: cut at 40.
		{"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyzabcdefghijklmn"},
		// 39 letters, a separator, more letters: the underscore and one more letter make 41.
		{"abcdefghijklmnopqrstuvwxyzabcdefghijklm nopq", "abcdefghijklmnopqrstuvwxyzabcdefghijklm_n"},
		// 40 letters then a separator: nothing more is added.
		{"abcdefghijklmnopqrstuvwxyzabcdefghijklmn opq", "abcdefghijklmnopqrstuvwxyzabcdefghijklmn"},
	};

	TEST(PythonSlug, DescriptionsBecomeFileNamePrefixes)
	{
		for (const FSlugCase& Case : SlugCases)
		{
			SCOPED_TRACE(Case.Description);
			EXPECT_EQ(Utf8(FTessaronPythonActions::SlugifyDescription(Str(Case.Description))), Case.Slug);
		}
	}

	// The prune takes only scripts the action named: every name it gives, and nothing a user would call a file.
	TEST(PythonSlug, OnlyNamesTheActionGivesAreItsOwn)
	{
		for (const FSlugCase& Case : SlugCases)
		{
			const FString Slug = FTessaronPythonActions::SlugifyDescription(Str(Case.Description));
			// With an empty slug the name starts at the first number, since a leading underscore
			// is refused, as the table below shows. The other branch also checks that a ten-digit
			// last number is accepted.
			const FString Name = Slug.IsEmpty() ? FString(TEXT("1767225600_0.py")) : Slug + TEXT("_1767225600_4294967295.py");
			EXPECT_TRUE(FTessaronPythonActions::IsOwnScriptName(Name)) << Utf8(Name);
		}
		// An own name ends in two numbers joined by an underscore and a lower-case ".py"; the
		// first may be negative. A slug before them may hold only what slugs are made of: no
		// capitals, hyphens, doubled or leading underscores. So "2024_notes.py" fails for want of
		// a second number, and "fix__0.py" because its first number is empty.
		const struct
		{
			const char* Name;
			bool bOwn;
		} Names[] = {
			{"fix_lights_pass_2_1767225600_12.py", true},
			{"-5_0.py", true},
			{"Mine.py", false},
			{"helper_tool.py", false},
			{"2024_notes.py", false},
			{"build_tools_v2.py", false},
			{"MyTool_1767225600_0.py", false},
			{"a__b_1767225600_0.py", false},
			{"_a_1767225600_0.py", false},
			{"a-b_1767225600_0.py", false},
			{"fix_1767225600_0.PY", false},
			{"fix_1767225600_0.py.bak", false},
			{"fix_1767225600_.py", false},
			{"fix__0.py", false},
			{"_0.py", false},
			{".py", false},
		};
		for (const auto& Case : Names)
		{
			EXPECT_EQ(FTessaronPythonActions::IsOwnScriptName(Str(Case.Name)), Case.bOwn) << Case.Name;
		}
	}

	struct FTracebackCase
	{
		const char* Name;
		const char* Text;
		// Compared without regard to case. When empty, no frame counts as the script's, and the
		// last frame in the text is taken.
		const char* ScriptPath;
		bool bFound;
		// Only the part after the last dot, so pkg.errors.ConfigError gives ConfigError. The name
		// must start with a capital and have a known ending, or be an exact name such as
		// StopIteration; "Note" is neither.
		const char* Type;
		// What follows the chosen colon, with quotes kept as in 'k'. A line whose message is empty
		// does not count, and an earlier line decides.
		const char* Message;
		int32 Line;
		// Empty for module-level code too, where Python writes <module>, so an empty name does not
		// mean that there was no frame.
		const char* Frame;
	};

	// The tracebacks below spell this path out again, so a change here has to be made there as
	// well.
	const char* const Script = "/p/Saved/Tessaron/PythonScripts/s_1_0.py";

	const FTracebackCase TracebackCases[] = {
		{"function frame in the script", "Traceback (most recent call last):\n  File \"/p/Saved/Tessaron/PythonScripts/s_1_0.py\", line 7, in <module>\n    compute()\n"
			"  File \"/p/Saved/Tessaron/PythonScripts/s_1_0.py\", line 3, in compute\n    raise ValueError('bad input')\nValueError: bad input",
			Script, true, "ValueError", "bad input", 3, "compute"},
		{"library frame: the innermost script frame is the call site", "Traceback (most recent call last):\n"
			"  File \"/p/Saved/Tessaron/PythonScripts/s_1_0.py\", line 4, in run\n    json.loads('{')\n"
			"  File \"/usr/lib/python3.11/json/__init__.py\", line 346, in loads\n    return _default_decoder.decode(s)\n"
			"json.decoder.JSONDecodeError: Expecting property name: line 1 column 2 (char 1)",
			Script, true, "JSONDecodeError", "Expecting property name: line 1 column 2 (char 1)", 4, "run"},
		{"module level: no frame name", "Traceback (most recent call last):\n  File \"/p/Saved/Tessaron/PythonScripts/s_1_0.py\", line 2, in <module>\nValueError: bad input",
			Script, true, "ValueError", "bad input", 2, ""},
		{"script path compared without case", "  File \"/P/SAVED/Tessaron/PythonScripts/S_1_0.PY\", line 5, in f\n  File \"/lib/x.py\", line 9, in g\nKeyError: 'k'",
			Script, true, "KeyError", "'k'", 5, "f"},
		{"no frame in the script: the last frame", "  File \"/lib/a.py\", line 10, in outer\n  File \"/lib/b.py\", line 20, in inner\nTypeError: nope",
			Script, true, "TypeError", "nope", 20, "inner"},
		{"colons looked at from the right", "RuntimeError: wrapped ValueError: x", Script, true, "ValueError", "x", 0, ""},
		{"qualified name keeps its last part", "pkg.errors.ConfigError: missing key", Script, true, "ConfigError", "missing key", 0, ""},
		{"bare interrupt then earlier lines", "OSError: disk full\nKeyboardInterrupt", Script, true, "OSError", "disk full", 0, ""},
		{"empty message then earlier lines", "IndexError: out of range\nValueError:", Script, true, "IndexError", "out of range", 0, ""},
		{"Note is no exception", "Note: something", Script, false, "", "", 0, ""},
		{"lower-case candidate", "valueError: x", Script, false, "", "", 0, ""},
		{"StopIteration exactly", "StopIteration: x", Script, true, "StopIteration", "x", 0, ""},
		{"stopiteration in lower case", "stopiteration: x", Script, false, "", "", 0, ""},
		{"Exit and Warning endings", "SystemExit: 3", Script, true, "SystemExit", "3", 0, ""},
		{"NotImplemented exactly", "NotImplemented: later", Script, true, "NotImplemented", "later", 0, ""},
		{"name run ending in a dot", "pkg.: x", Script, false, "", "", 0, ""},
		{"colon in the first position", ":Error x", Script, false, "", "", 0, ""},
		{"line 0 is no frame", "  File \"/lib/a.py\", line 0, in f", Script, false, "", "", 0, ""},
		{"line without digits is no frame", "  File \"/lib/a.py\", line x, in f", Script, false, "", "", 0, ""},
		{"unclosed quote is no frame", "  File \"/lib/a.py, line 3, in f", Script, false, "", "", 0, ""},
		{"frame without a function", "  File \"/lib/a.py\", line 8", Script, true, "", "", 8, ""},
		{"CR LF and CR line ends", "  File \"/lib/a.py\", line 4, in f\r\n  File \"/lib/b.py\", line 6, in g\rZeroDivisionError: division by zero",
			Script, true, "ZeroDivisionError", "division by zero", 6, "g"},
		{"no script path given", "  File \"/p/Saved/Tessaron/PythonScripts/s_1_0.py\", line 3, in f\n  File \"/lib/b.py\", line 6, in g\nValueError: v",
			"", true, "ValueError", "v", 6, "g"},
		{"nothing to find", "all good\nno errors here", Script, false, "", "", 0, ""},
	};

	TEST(PythonTraceback, ParsesTypeMessageLineAndFrame)
	{
		for (const FTracebackCase& Case : TracebackCases)
		{
			SCOPED_TRACE(Case.Name);
			FTessaronPythonTraceback Out;
			EXPECT_EQ(FTessaronPythonActions::ParsePythonTraceback(Str(Case.Text), Str(Case.ScriptPath), Out), Case.bFound);
			EXPECT_EQ(Utf8(Out.ErrorType), Case.Type);
			EXPECT_EQ(Utf8(Out.ErrorMessage), Case.Message);
			EXPECT_EQ(Out.ErrorLine, Case.Line);
			EXPECT_EQ(Utf8(Out.ErrorFrame), Case.Frame);
		}
	}

	TEST(PythonTraceback, EmptyTextLeavesTheOutputAlone)
	{
		FTessaronPythonTraceback Out;
		// Set beforehand because a default object would look the same whether the parser left it
		// alone or cleared it.
		Out.ErrorType = TEXT("Kept");
		Out.ErrorLine = 9;
		EXPECT_FALSE(FTessaronPythonActions::ParsePythonTraceback(FString(), Str(Script), Out));
		EXPECT_EQ(Utf8(Out.ErrorType), "Kept");
		EXPECT_EQ(Out.ErrorLine, 9);
	}
}
