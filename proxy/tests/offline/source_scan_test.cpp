// Scanning source files for declarations and call sites: the line window the scanner holds, fed in
// any pieces; a header of millions of lines answered like a small one; and files that could not be
// scanned named in the answer instead of read as a miss.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "offline/source_lookup.h"
#include "offline/source_scan.h"
#include "offline_fixture.h"

namespace offline_test {
namespace {

// Each visit as "<index>:<the held lines from `before` above to `after` below, joined by |>".
struct scan_record {
    // One entry for each call of the visitor, in the order the scanner made them.
    std::vector<std::string> visits;
    tq::ScanEnd end = tq::ScanEnd::scanned;
    std::size_t peak = 0;
};

// Runs one scan from start to finish: feeds the text in pieces of `piece` bytes, then calls finish
// once. The margins go to the scanner and are used again to cut the shown lines, because the held
// window may be wider than the margins. `stop_after` makes the visitor end the scan after that
// many visits, and `complete` false plays an input that broke off.
scan_record scan_text(const std::string& text, std::size_t first, std::size_t last, std::size_t before, std::size_t after,
                      const std::string& needle, std::size_t piece, std::size_t max_held = tq::max_scan_window_bytes,
                      std::size_t stop_after = SIZE_MAX, bool complete = true) {
    scan_record record;
    tq::LineWindowScanner scanner(
        first, last, before, after, needle,
        [&](const tq::ScanLine& line) {
            // The subtraction is guarded because the indexes are unsigned: the line at 0 with a
            // margin of 3 would otherwise wrap to a huge number.
            const std::size_t from = line.at >= before ? line.at - before : 0;
            // Fewer lines than asked may follow, at the file's end or before a line too long to
            // hold. The visited line itself is in the window, so size() - 1 does not wrap.
            const std::size_t to = std::min(line.at + after, line.lines.size() - 1);
            std::string shown = std::to_string(line.index) + ":";
            for (std::size_t k = from; k <= to; ++k) shown += (k > from ? "|" : "") + line.lines[k];
            record.visits.push_back(shown);
            // The visit is recorded before the comparison, so a stop_after of 1 yields exactly one
            // visit.
            return record.visits.size() < stop_after;
        },
        max_held);
    for (std::size_t at = 0; at < text.size(); at += piece) {
        // A false return means the scanner wants no more input. The last piece may be shorter,
        // since substr stops at the end of the text.
        if (!scanner.feed(std::string_view(text).substr(at, piece))) break;
    }
    // Needed even after an early stop, because it gives the result. It can also make visits of its
    // own: a last line without a line feed, or a line still waiting for its lower margin, is
    // complete only once the input is known to have ended.
    record.end = scanner.finish(complete);
    record.peak = scanner.peak_held_bytes();
    return record;
}

TEST(line_window_scanner, VisitsTheRangeWithItsMarginsHowEverTheBytesArrive) {
    const std::string text = "l0\nl1\r\nl2\n\nl4\nl5";
    const std::string long_line = "short\n" + std::string(100, 'x') + "\nafter\n";
    const std::string found_before_long = "hit\nok\n" + std::string(100, 'x') + "\nhit\n";
    const std::string long_without = "a\n" + std::string(100, 'x') + "\nb\nhit\n";
    // The needle stands at bytes 50 to 52 of a line of 103 bytes. Limits of 32, 56 and 53
    // therefore place it after the held bytes, inside them and across their end. Each must end in
    // line_too_long and not lose the match.
    const std::string long_with = "a\n" + std::string(50, 'x') + "hit" + std::string(50, 'x') + "\nhit\n";
    struct scan_case {
        const char* what;
        // A reference, so the strings above must outlive the table.
        const std::string& text;
        std::size_t first, last, before, after;
        std::string needle;
        std::vector<std::string> visits;
        tq::ScanEnd end;
        std::size_t max_held = tq::max_scan_window_bytes;
        std::size_t stop_after = SIZE_MAX;
        // When false, the tail after the last line feed cannot be taken for a whole line. In the
        // case that broke off, l5 is not visited, nor is l4, which still waits for l5 as its
        // margin, and the result is read_failed.
        bool complete = true;
    } cases[] = {
        {"inside, one line each side", text, 1, 3, 1, 1, "", {"1:l0|l1|l2", "2:l1|l2|"}, tq::ScanEnd::scanned},
        {"margin before the file's start", text, 0, 2, 3, 0, "", {"0:l0", "1:l0|l1"}, tq::ScanEnd::scanned},
        {"past the end; a last line without a line feed", text, 4, 100, 1, 2, "", {"4:|l4|l5", "5:l4|l5"}, tq::ScanEnd::scanned},
        {"whole file", text, 0, SIZE_MAX, 0, 0, "", {"0:l0", "1:l1", "2:l2", "3:", "4:l4", "5:l5"}, tq::ScanEnd::scanned},
        {"only the lines holding the needle", text, 0, SIZE_MAX, 1, 1, "l4", {"4:|l4|l5"}, tq::ScanEnd::scanned},
        {"a needle in no line", text, 0, SIZE_MAX, 1, 1, "zz", {}, tq::ScanEnd::scanned},
        {"beyond the file", text, 6, 10, 1, 1, "", {}, tq::ScanEnd::scanned},
        {"empty range", text, 3, 3, 0, 0, "", {}, tq::ScanEnd::scanned},
        {"the visitor stops", text, 0, 6, 0, 0, "", {"0:l0"}, tq::ScanEnd::scanned, tq::max_scan_window_bytes, 1},
        {"input broke off", text, 0, 10, 0, 1, "", {"0:l0|l1", "1:l1|l2", "2:l2|", "3:|l4"}, tq::ScanEnd::read_failed,
         tq::max_scan_window_bytes, SIZE_MAX, false},
        {"a line too long to hold", long_line, 0, 3, 0, 0, "", {"0:short"}, tq::ScanEnd::line_too_long, 64},
        {"a long line before the range is not held", long_line, 2, 3, 0, 0, "", {"2:after"}, tq::ScanEnd::scanned, 64},
        // A line found before lines too long to hold keeps the lines after it that were read, as at the file's end.
        {"a line found before a long line, held whole", found_before_long, 0, 10, 0, 2, "hit",
         {"0:hit|ok|" + std::string(100, 'x'), "3:hit"}, tq::ScanEnd::scanned},
        {"a line found before a long line too long to hold", found_before_long, 0, 10, 0, 2, "hit", {"0:hit|ok", "3:hit"},
         tq::ScanEnd::scanned, 64},
        // A long line without the needle is searched as it passes and is no margin; one with it cannot be shown.
        {"a long line without the needle, held whole", long_without, 0, 10, 2, 0, "hit",
         {"3:" + std::string(100, 'x') + "|b|hit"}, tq::ScanEnd::scanned},
        {"a long line without the needle, too long to hold", long_without, 0, 10, 2, 0, "hit", {"3:b|hit"},
         tq::ScanEnd::scanned, 32},
        {"a long line holding the needle, too long to hold", long_with, 0, 10, 2, 0, "hit", {}, tq::ScanEnd::line_too_long, 32},
        {"a long line holding the needle where it was held", long_with, 0, 10, 2, 0, "hit", {}, tq::ScanEnd::line_too_long, 56},
        {"a needle across where the held bytes end", long_with, 0, 10, 2, 0, "hit", {}, tq::ScanEnd::line_too_long, 53},
        {"a long line before the range, too long to hold", long_without, 2, 10, 2, 0, "hit", {"3:b|hit"},
         tq::ScanEnd::scanned, 32},
        {"a range that ends before a long line only its margin", found_before_long, 0, 1, 0, 2, "hit", {"0:hit|ok"},
         tq::ScanEnd::scanned, 64},
    };
    for (const auto& each : cases) {
        // The result must not depend on where the pieces are cut. Pieces of 3 split the first text
        // as "l0\n", "l1\r", "\nl2", parting a carriage return from its line feed, and pieces of 1
        // split the needle as well.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, each.text.size()}) {
            const scan_record record = scan_text(each.text, each.first, each.last, each.before, each.after, each.needle, piece,
                                                 each.max_held, each.stop_after, each.complete);
            EXPECT_EQ(record.visits, each.visits) << each.what << ", pieces of " << piece;
            EXPECT_EQ(record.end, each.end) << each.what << ", pieces of " << piece;
            // Holds for the long lines too: with a limit of 64, a line of 100 bytes must be given
            // up before it is fully held, even when the whole text arrives in one piece.
            EXPECT_LE(record.peak, each.max_held) << each.what;
        }
    }
}

// 1.2 million lines pass through a window of a few kilobytes: what is held does not grow with the file.
TEST(line_window_scanner, HoldsOnlyTheWindowOfALargeFile) {
    std::string text;
    // Five bytes a line, so the text comes to 6,000,005 bytes with the last line.
    for (int i = 0; i < 1200000; ++i) text += "int;\n";
    text += "last\n";
    std::vector<std::string> visits;
    // The visitor prints the whole held window without cutting it to the margins, so the expected
    // visit also proves that exactly three lines above are held. The needle is on the final line,
    // so its lower margin stays empty and the visit has to come without it.
    tq::LineWindowScanner scanner(0, SIZE_MAX, 3, tq::declaration_line_cap, "last", [&](const tq::ScanLine& line) {
        std::string shown = std::to_string(line.index) + ":";
        for (const std::string& each : line.lines) shown += each + "|";
        visits.push_back(shown);
        return true;
    });
    constexpr std::size_t piece = 65536;
    for (std::size_t at = 0; at < text.size(); at += piece) scanner.feed(std::string_view(text).substr(at, piece));
    EXPECT_EQ(scanner.finish(), tq::ScanEnd::scanned);
    EXPECT_EQ(visits, std::vector<std::string>{"1200000:int;|int;|int;|last|"});
    // That is 196,608 bytes against about 6 million, so a scanner that kept the file would fail
    // here.
    EXPECT_LE(scanner.peak_held_bytes(), 3 * piece);
}

// A class header written as the engine's are: the member's declaration after `filler` lines of the
// body, then an inline use of it.
struct class_header {
    std::string class_name;
    std::string member;
    int filler;
    int declaration_line() const { return filler + 5; }
};

class source_scan : public source_db {
protected:
    // Writes the header to disk, enters it in the index under the same path and returns the path
    // as the reports print it. The id serves both the file row and the class row, so it must be
    // free in both tables.
    std::string write_header(const class_header& header, int file_id) {
        const fs::path path = root() / "Engine/Source/Runtime/Core/Public" / (header.class_name + ".h");
        {
            // Binary mode keeps the line ends as written on Windows too. The braces around the
            // stream close it, so the file is complete before a report reads it.
            std::ofstream out(path, std::ios::binary);
            out << "#pragma once\nclass " << header.class_name << "\n{\npublic:\n";
            const std::string filler = "int;\n";
            std::string block;
            // Filler goes out in blocks of 4096 lines to keep the big header quick to write:
            // 1,200,000 lines are 292 blocks and 3,968 single lines.
            for (int i = 0; i < 4096; ++i) block += filler;
            int left = header.filler;
            for (; left >= 4096; left -= 4096) out << block;
            for (; left > 0; --left) out << filler;
            out << "\tvoid " << header.member << "(float DeltaTime);\n\tvoid Use() { " << header.member << "(0.f); }\n};\n";
        }
        const std::string id = std::to_string(file_id);
        const std::string line = std::to_string(header.declaration_line());
        engine_sql("INSERT INTO files (id, path, module_id) VALUES (" + id + ", '" + path.string() + "', 10);"
                   "INSERT INTO symbols (id, name, qualified_name, kind, file_id, line_start, line_end) VALUES (" + id +
                   ", '" + header.class_name + "', '" + header.class_name + "', 'class', " + id + ", 2, " +
                   std::to_string(header.declaration_line() + 2) + ");"
                   "INSERT INTO source_fts (text, file_id, line_number) VALUES ('void " + header.member +
                   "(float DeltaTime);', " + id + ", " + line + "), ('void Use() { " + header.member + "(0.f); }', " +
                   id + ", " + std::to_string(header.declaration_line() + 1) + ");"
                   "UPDATE meta SET value = '6' WHERE key = 'source_indexer_version';");
        return "Engine/Source/Runtime/Core/Public/" + header.class_name + ".h";
    }
};

// A 6 MB header of 1.2 million lines is scanned like a small one: the signature, the call sites and
// the verification come from its lines.
TEST_F(source_scan, AHeaderOfMillionsOfLinesIsScannedLikeASmallOne) {
    const class_header headers[] = {
        {"USmall", "SmallTick", 3},
        {"UBig", "BigTick", 1200000},
    };
    int file_id = 500;
    for (const class_header& header : headers) {
        SCOPED_TRACE(header.class_name);
        const std::string shown = write_header(header, file_id++);
        const std::string qualified = header.class_name + "::" + header.member;
        const std::string declaration = "void " + header.member + "(float DeltaTime)";
        const int line = header.declaration_line();
        const std::string at = shown + ":" + std::to_string(line);
        // The qualified name goes through the class's range and the bare name through the indexed
        // lines. The two labels prove that both ways reach the same line.
        check("get_signature", {
            {{{"symbol", qualified}}, false, declaration + "\n  // class_body @ " + at + "\n"},
            {{{"symbol", header.member}}, false, declaration + "\n  // declaration_read @ " + at + "\n"},
        });
        check("verify_symbols", {
            {{{"symbols", json::array({qualified})}}, false,
             qualified + ": exists | #include \"" + header.class_name + ".h\" | " + declaration + "\n"},
        });
        const auto numbered = [](int number, const std::string& text) { return tq::numbered_line(number, text); };
        const std::string call = "\tvoid Use() { " + header.member + "(0.f); }";
        check("find_example_usage", {
            {{{"symbol", header.member}}, false,
             "--- " + at + " ---\n" + numbered(line - 3, "int;") + "\n" + numbered(line - 2, "int;") + "\n" +
                 numbered(line - 1, "int;") + "\n" + numbered(line, "\t" + declaration + ";") + "\n" +
                 numbered(line + 1, call) + "\n" + numbered(line + 2, "};") + "\n\n--- " + shown + ":" +
                 std::to_string(line + 1) + " ---\n" + numbered(line - 2, "int;") + "\n" + numbered(line - 1, "int;") +
                 "\n" + numbered(line, "\t" + declaration + ";") + "\n" + numbered(line + 1, call) + "\n" +
                 numbered(line + 2, "};") + "\n"},
        });
    }
}

// Files as editors and generators leave them: line numbers and texts come out right after Windows
// line ends, a byte order mark, lines of megabytes, and on a last line without a line end.
TEST_F(source_scan, LineNumbersHoldInFilesOfEveryShape) {
    // "--- <file>:<line> ---" and the numbered lines from `first` on.
    const auto example = [](const std::string& name, int line, int first, const std::vector<std::string>& lines) {
        // The text carries no final line feed, since blocks are joined by a blank line and the
        // answer adds its own ending.
        std::string text = "--- Engine/Source/Runtime/Core/Public/" + name + ".h:" + std::to_string(line) + " ---";
        for (const std::string& each : lines) text += "\n" + tq::numbered_line(first++, each);
        return text;
    };
    struct shape_case {
        std::string name;
        std::string text;
        int line;  // where "void <name>(int Value);" stands, 1-based
        std::vector<std::string> examples;
    };
    // 3,145,731 bytes with the comment slashes and the space, far past what a snippet shows.
    const std::string megabytes = "// " + std::string(3 << 20, 'm');
    const std::vector<std::string> crlf = {"#pragma once", "// a", "void Crlf(int Value);", "void Use() { Crlf(1); }"};
    const std::vector<std::string> bom = {"\xEF\xBB\xBF#pragma once", "void Bom(int Value);", "void Use() { Bom(1); }"};
    // A snippet shows the first 4 KiB of a longer line.
    const std::string cut = megabytes.substr(0, 4096) + " ... [" + std::to_string(megabytes.size() - 4096) + " more bytes]";
    // The first 4095 bytes are one-byte characters, so the two-byte one would straddle the limit
    // of 4096. The snippet has to end at 4095 and report 5002 more bytes.
    const std::string utf8_long = "// " + std::string(4092, 'a') + "\xC3\xA9" + std::string(5000, 'b');
    // The first long line ends in a line feed and the second in a carriage return and line feed,
    // yet both are cut alike, so the carriage return is not counted among the remaining bytes.
    const std::vector<std::string> after_long = {cut, "", cut, "void AfterLong(int Value);", "void Use() { AfterLong(1); }"};
    const shape_case cases[] = {
        {"Crlf", "#pragma once\r\n// a\r\nvoid Crlf(int Value);\r\nvoid Use() { Crlf(1); }\r\n", 3,
         {example("Crlf", 3, 1, crlf), example("Crlf", 4, 1, crlf)}},
        {"Bom", "\xEF\xBB\xBF#pragma once\nvoid Bom(int Value);\nvoid Use() { Bom(1); }\n", 2,
         {example("Bom", 2, 1, bom), example("Bom", 3, 1, bom)}},
        {"AfterLong", megabytes + "\n\n" + megabytes + "\r\nvoid AfterLong(int Value);\nvoid Use() { AfterLong(1); }\n", 4,
         {example("AfterLong", 4, 1, after_long), example("AfterLong", 5, 2, {after_long.begin() + 1, after_long.end()})}},
        // A character is not cut in two.
        {"Utf8Long", utf8_long + "\nvoid Utf8Long(int Value);\n", 2,
         {example("Utf8Long", 2, 1,
                  {utf8_long.substr(0, 4095) + " ... [" + std::to_string(utf8_long.size() - 4095) + " more bytes]",
                   "void Utf8Long(int Value);"})}},
        // The call before the indexed line is outside the window looked at.
        {"LastLine", "#pragma once\r\nvoid Use() { LastLine(1); }\r\nvoid LastLine(int Value);", 3,
         {example("LastLine", 3, 1, {"#pragma once", "void Use() { LastLine(1); }", "void LastLine(int Value);"})}},
    };
    int file_id = 700;
    for (const shape_case& each : cases) {
        SCOPED_TRACE(each.name);
        const fs::path path = root() / "Engine/Source/Runtime/Core/Public" / (each.name + ".h");
        {
            // Binary mode matters here: text mode on Windows would change the very line ends under
            // test.
            std::ofstream out(path, std::ios::binary);
            out << each.text;
        }
        const std::string id = std::to_string(file_id++);
        // Only the declaration is indexed, so a block for the call proves that the lines after an
        // indexed one are searched too. With no class or member in the symbols table, the
        // signature can come only from the source lines.
        engine_sql("INSERT INTO files (id, path, module_id) VALUES (" + id + ", '" + path.string() + "', 10);"
                   "INSERT INTO source_fts (text, file_id, line_number) VALUES ('void " + each.name + "(int Value);', " +
                   id + ", " + std::to_string(each.line) + ");"
                   "UPDATE meta SET value = '6' WHERE key = 'source_indexer_version';");
        const std::string shown = "Engine/Source/Runtime/Core/Public/" + each.name + ".h";
        check("get_signature", {
            {{{"symbol", each.name}}, false,
             "void " + each.name + "(int Value)\n  // declaration_read @ " + shown + ":" + std::to_string(each.line) + "\n"},
        });
        std::string examples;
        for (const std::string& block : each.examples) examples += (examples.empty() ? "" : "\n\n") + block;
        // Blocks are parted by one blank line, and the answer ends with a single line feed.
        check("find_example_usage", {{{{"symbol", each.name}}, false, examples + "\n"}});
    }
}

// A file that is there but could not be scanned is named; a miss is then no longer stated as if
// every file had been read. An ordinary miss stays as it was.
TEST_F(source_scan, FilesThatCouldNotBeScannedAreNamed) {
    const fs::path huge = root() / "Engine/Source/Runtime/Core/Private/Huge.cpp";
    {
        std::ofstream out(huge, std::ios::binary);
        // The long line holds what is looked for, so it would have to be shown.
        out << "// huge\nvoid BeforeHuge();\n// HugeCall(); " << std::string(tq::max_scan_window_bytes + 1, 'h')
            << "\nvoid HugeCall();\nvoid AfterHuge();\n";
    }
    engine_sql("INSERT INTO files (id, path, module_id) VALUES (600, '" + huge.string() + "', 10);"
               "INSERT INTO source_fts (text, file_id, line_number) VALUES ('HugeCall', 600, 1), ('BeforeHuge', 600, 2), "
               "('AfterHuge', 600, 2);"
               "UPDATE meta SET value = '6' WHERE key = 'source_indexer_version';");
    // Names the file by its full path, unlike the shorter form in the block headings, and gives
    // the limit in MiB, which the shift by 20 derives from bytes.
    const std::string note = "NOTE: indexed files that could not be scanned in full, so the answer may miss what they "
                             "hold: '" + huge.string() + "' (lines longer than " +
                             std::to_string(tq::max_scan_window_bytes >> 20) + " MiB).";
    const std::string shown = "Engine/Source/Runtime/Core/Private/Huge.cpp";
    std::vector<report_case> signatures = {
        {{{"symbol", "HugeCall"}}, true, "No signature found for 'HugeCall'.\n" + note},
        {{{"symbol", "Nothing"}}, true, "No signature found for 'Nothing'."},
        // Found beside the long line, which does not hold what is looked for.
        {{{"symbol", "BeforeHuge"}}, false, "void BeforeHuge()\n  // declaration_read @ " + shown + ":2\n"},
        {{{"symbol", "AfterHuge"}}, false, "void AfterHuge()\n  // declaration_read @ " + shown + ":5\n"},
    };
    std::vector<report_case> examples = {
        {{{"symbol", "HugeCall"}}, false, "No call-site examples found for 'HugeCall'.\n" + note + "\n"},
        {{{"symbol", "Nothing"}}, false, "No call-site examples found for 'Nothing'.\n"},
        {{{"symbol", "BeforeHuge"}}, false,
         "--- " + shown + ":2 ---\n" + tq::numbered_line(1, "// huge") + "\n" + tq::numbered_line(2, "void BeforeHuge();") +
             "\n"},
        {{{"symbol", "AfterHuge"}}, false,
         "--- " + shown + ":5 ---\n" + tq::numbered_line(4, "void HugeCall();") + "\n" +
             tq::numbered_line(5, "void AfterHuge();") + "\n"},
    };
    std::vector<report_case> verified = {
        {{{"symbols", json::array({"HugeCall"})}}, false, "HugeCall: NOT FOUND\n" + note + "\n"},
    };
#ifndef _WIN32
    // A pipe indexed as a source file is not waited on, and not passed over in silence either.
    const fs::path pipe = root() / "Engine/Source/Runtime/Core/Private/Piped.cpp";
    // Opening a pipe for reading normally blocks until something opens it for writing, so a scan
    // that simply opened the file would hang the test. Should the pipe not be created, the cases
    // below would mean nothing, hence the assertion.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    engine_sql("INSERT INTO files (id, path, module_id) VALUES (601, '" + pipe.string() + "', 10);"
               "INSERT INTO source_fts (text, file_id, line_number) VALUES ('PipedCall', 601, 1);");
    const std::string piped = "NOTE: indexed files that could not be scanned in full, so the answer may miss what they "
                              "hold: '" + pipe.string() + "' (not a regular file).";
    signatures.push_back({{{"symbol", "PipedCall"}}, true, "No signature found for 'PipedCall'.\n" + piped});
    examples.push_back({{{"symbol", "PipedCall"}}, false, "No call-site examples found for 'PipedCall'.\n" + piped + "\n"});
#endif
    // The checks run after the pipe is indexed, so they also show that a note names only files
    // looked at for the symbol: the HugeCall cases do not mention the pipe.
    check("get_signature", signatures);
    check("find_example_usage", examples);
    check("verify_symbols", verified);
}

}  // namespace
}  // namespace offline_test
