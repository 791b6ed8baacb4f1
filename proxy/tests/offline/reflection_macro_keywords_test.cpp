// The header tool's specifier tables: their sizes, a few spellings that are easy to get wrong, and
// the case-blind acceptance test the header lint applies.
#include <gtest/gtest.h>

#include <set>

#include "offline/reflection_macro_keywords.h"

namespace {

// Checks the specifier tables of the reflection macros and the lookup over them. One set holds the
// names common to the macros, and a map adds the names particular to each macro. The first two
// tests read these tables directly, with lower-case keys, and pin their sizes and spellings. The
// last goes through uht_accepts_specifier, which consults both and takes specifiers in any case.
TEST(uht_specifiers, TableSizesAndDisjointSets) {
    const auto& common = tq::uht_common_specifiers();
    EXPECT_EQ(common.size(), 18u);
    const std::map<std::string, std::size_t> sizes = {{"UCLASS", 48},   {"USTRUCT", 9},    {"UENUM", 3},
                                                       {"UINTERFACE", 4}, {"UPROPERTY", 45}, {"UFUNCTION", 22}};
    const auto& by_macro = tq::uht_specifiers_by_macro();
    // Equal sizes, together with the lookup of each macro below, prove that both maps hold the
    // same macros. ASSERT stops the test before sizes.at could throw on an unknown one.
    ASSERT_EQ(by_macro.size(), sizes.size());
    for (const auto& [macro, names] : by_macro) {
        ASSERT_TRUE(sizes.count(macro)) << macro;
        EXPECT_EQ(names.size(), sizes.at(macro)) << macro;
        for (const auto& name : names) {
            // A name belongs either to the common set or to macro tables, never to both.
            EXPECT_EQ(common.count(name), 0u) << macro << " " << name;
            // Exact lookups such as count("transient") rely on the names being stored in lower
            // case.
            for (const char c : name) EXPECT_TRUE((c >= 'a' && c <= 'z')) << macro << " " << name;
        }
    }
    // Built once: every call hands back the same object.
    EXPECT_EQ(&tq::uht_common_specifiers(), &common);
    EXPECT_EQ(&tq::uht_specifiers_by_macro(), &by_macro);
}

TEST(uht_specifiers, SpellingsOfTheHeaderTool) {
    const auto& common = tq::uht_common_specifiers();
    const auto& by_macro = tq::uht_specifiers_by_macro();
    // The singular is a common name and the plural belongs to UCLASS; they are separate entries,
    // not variants of one.
    EXPECT_TRUE(common.count("sparseclassdatatype"));
    EXPECT_TRUE(by_macro.at("UCLASS").count("sparseclassdatatypes"));
    EXPECT_FALSE(by_macro.at("UCLASS").count("sparseclassdatatype"));
    // The single "d" in "overriden" is the accepted spelling; the acceptance test below refuses
    // the same kind of name with two.
    EXPECT_TRUE(by_macro.at("UPROPERTY").count("experimentalneveroverriden"));
    EXPECT_TRUE(by_macro.at("UFUNCTION").count("withvalidation"));
    EXPECT_TRUE(by_macro.at("UENUM").count("flags"));

    // Turns the map around, from a name to the macros that list it. Common names are not searched,
    // so they would give an empty set.
    auto holding = [&](const std::string& name) {
        std::set<std::string> macros;
        for (const auto& [macro, names] : by_macro) {
            if (names.count(name)) macros.insert(macro);
        }
        return macros;
    };
    EXPECT_EQ(holding("minimalapi"), (std::set<std::string>{"UCLASS", "UENUM", "UINTERFACE", "USTRUCT"}));
    EXPECT_EQ(holding("verse"), (std::set<std::string>{"UCLASS", "UENUM", "UFUNCTION", "UINTERFACE", "USTRUCT"}));
    EXPECT_EQ(holding("transient"), (std::set<std::string>{"UCLASS", "UPROPERTY"}));
    EXPECT_EQ(holding("config"), (std::set<std::string>{"UCLASS", "UPROPERTY"}));
}

TEST(uht_specifiers, AcceptanceIgnoresCase) {
    struct accept_case {
        const char* macro;
        const char* specifier;
        bool accepted;
    } cases[] = {
        {"UCLASS", "Meta", true},
        {"UENUM", "CATEGORY", true},
        {"UFUNCTION", "Category", true},
        {"UCLASS", "Deprecated", true},
        {"UPROPERTY", "Deprecated", false},
        {"UFUNCTION", "deprecated", false},
        {"UCLASS", "Transient", true},
        {"UPROPERTY", "TRANSIENT", true},
        {"USTRUCT", "Transient", false},
        {"UPROPERTY", "BlueprintType", true},
        {"UFUNCTION", "NotBlueprintable", true},
        {"UCLASS", "Verse", true},
        {"USTRUCT", "Verse", true},
        {"UENUM", "Verse", true},
        {"UINTERFACE", "Verse", true},
        {"UFUNCTION", "Verse", true},
        {"UPROPERTY", "Verse", false},
        {"UPROPERTY", "ExperimentalAlwaysOverridden", false},
        {"UPROPERTY", "ExperimentalAlwaysOverriden", true},
        // An unknown macro accepts only the common names.
        {"UDELEGATE", "Meta", true},
        {"UDELEGATE", "Server", false},
        {"uclass", "Abstract", false},
        {"UPROPERTY", "", false},
    };
    // Only the specifier ignores case. The macro must match exactly, so "uclass" is treated as
    // unknown and loses Abstract, and an empty specifier is refused.
    for (const auto& each : cases) {
        EXPECT_EQ(tq::uht_accepts_specifier(each.macro, each.specifier), each.accepted)
            << each.macro << " " << each.specifier;
    }
}

}  // namespace
