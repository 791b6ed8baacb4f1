// cppreflect: the class specifier tokens stored in reflect_uclasses.flags.
#include <algorithm>
#include <map>
#include <set>

#include "offline/actions.h"
#include "offline/reflect_conventions.h"
#include "src/text_utils.h"

namespace tq {

namespace {

// Splits the colon-separated `flags` text of each class row into tokens, to count them or to find
// the classes that carry one. Both actions share count_class_specifiers: list_class_specifiers
// answers with the whole census, while find_class_specifier attaches it as a hint when a search
// cannot match or its first page finds nothing. The search does not split rows in C++; it matches
// the token inside the stored text with SQL patterns and pages the result. census_json keeps the
// order it is given, so the sorting is settled before it is called.
ordered_json census_json(const std::vector<std::pair<std::string, int>>& census) {
    ordered_json list = ordered_json::array();
    for (const auto& [token, count] : census) {
        ordered_json item;
        item["token"] = token;
        item["count"] = count;
        list.push_back(std::move(item));
    }
    return list;
}

}  // namespace

// The count is the number of class rows carrying a token, not its occurrences. With the rows
// "A:B:A" and "B" the result is B 2, A 1. Tokens that differ only in case are counted apart.
std::vector<std::pair<std::string, int>> count_class_specifiers(sqlite3* db) {
    std::map<std::string, int> counts;
    for (const Row& row : run_query(db, "SELECT flags FROM reflect_uclasses WHERE flags IS NOT NULL AND flags <> ''")) {
        const std::string flags = row.get("flags");
        std::set<std::string> tokens;
        std::size_t start = 0;
        while (true) {
            const std::size_t colon = flags.find(':', start);
            // A trailing colon is harmless: for "A:" the second pass has start equal to the size,
            // where substr still gives an empty piece, which is dropped.
            const std::string piece = trim(flags.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
            if (!piece.empty()) tokens.insert(piece);
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
        for (const auto& token : tokens) ++counts[token];
    }
    std::vector<std::pair<std::string, int>> census(counts.begin(), counts.end());
    // The map delivers tokens in name order and the stable sort keeps that order among equal
    // counts, so the census is the same on each run over the same data.
    std::stable_sort(census.begin(), census.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return census;
}

void ReflectionActions::list_class_specifiers(const Args&) {
    if (!table_exists(db(), "reflect_uclasses")) return emit_missing_table("reflect_uclasses");
    const auto census = count_class_specifiers(db());
    ordered_json answer;
    answer["success"] = true;
    answer["specifiers"] = census_json(census);
    answer["distinct_count"] = census.size();
    emit_document(answer);
}

void ReflectionActions::find_class_specifier(const Args& args) {
    const std::string specifier = args.option_or_first_positional("specifier_name");
    if (specifier.empty()) return emit_error("`specifier_name` is required.");
    if (!table_exists(db(), "reflect_uclasses")) return emit_missing_table("reflect_uclasses");
    Page page;
    if (!begin_page(args, query_hash({specifier}), page)) return;

    const std::string lower = dravik_proxy::to_lower_ascii(specifier);
    // These two return before the search, with success, an empty list and the census in place of
    // page data.
    if (lower == "minimalapi" || lower == "notblueprintable") {
        ordered_json answer;
        answer["success"] = true;
        answer["specifier_name"] = specifier;
        answer["uclasses"] = ordered_json::array();
        answer["token_stored"] = false;
        answer["note"] = "\"" + specifier +
                         "\" is a C++ UCLASS specifier that UHT does not store in the metadata-key vocabulary (the "
                         "`flags` column), so it can never match. Call list_class_specifiers to see the tokens that are "
                         "queryable.";
        answer["known_tokens"] = census_json(count_class_specifiers(db()));
        return emit_document(answer);
    }
    // UHT records Blueprintable as the metadata key IsBlueprintBase.
    const std::string token = lower == "blueprintable" ? "IsBlueprintBase" : specifier;
    // The four conditions cover the token alone, first, in the middle and last. The colons in the
    // patterns stop "Abstract" from matching "NotAbstract".
    const auto rows = run_query(db(),
                                "SELECT class_name, module_name, parent_class, source_path, flags FROM reflect_uclasses "
                                "WHERE flags = ? COLLATE NOCASE OR flags LIKE ? OR flags LIKE ? OR flags LIKE ? ORDER BY "
                                "module_name, class_name LIMIT ? OFFSET ?",
                                {token, token + ":%", "%:" + token + ":%", "%:" + token, page.limit_text(), page.offset_text()});
    ordered_json answer;
    answer["success"] = true;
    answer["specifier_name"] = specifier;
    if (token != specifier) answer["effective_token"] = token;
    answer["uclasses"] = text_objects(rows, {"class_name", "module_name", "parent_class", "source_path", "flags"});
    // With a cursor, an empty page only means that the listing has ended, so the hint is kept for
    // a first page.
    if (rows.empty() && !page.cursor.given) answer["known_tokens"] = census_json(count_class_specifiers(db()));
    finish_page(answer, page, rows.size());
    emit_document(answer);
}

}  // namespace tq
