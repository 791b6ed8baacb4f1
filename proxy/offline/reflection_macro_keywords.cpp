/*
 * Holds two fixed tables of lower-case specifier names and answers whether a given macro accepts a
 * given specifier. One table applies whatever the macro, the other is keyed by macro name; the
 * lookup folds the specifier to lower case, tries the common table, then the macro's own set. Both
 * tables are function-local statics, built on first use and only read afterwards, so no set-up
 * call is needed.
 */
#include "offline/reflection_macro_keywords.h"

#include "src/text_utils.h"

namespace tq {

// Entries must be lower-case: uht_accepts_specifier folds the caller's text but compares it with
// these strings as they stand, so an entry with a capital letter would never match.
const std::set<std::string>& uht_common_specifiers() {
    static const std::set<std::string> names = {
        "blueprintable", "blueprintinternaluseonly", "blueprintinternaluseonlyhierarchical", "blueprinttype",
        "callineditor", "category", "displayname", "documentationpolicy", "earlyaccesspreview", "experimental",
        "friendlyname", "meta", "notblueprintable", "notblueprinttype", "sparseclassdatatype",
        "statestreamdynamicstate", "statestreamhandle", "statestreamstaticstate",
    };
    return names;
}

// A name may sit in several sets, as "minimalapi" does, because each set is consulted alone:
// adding a name under one macro does not give it to another.
const std::map<std::string, std::set<std::string>>& uht_specifiers_by_macro() {
    // The header tool's own spellings, "overriden" and the singular/plural sparse class data included.
    static const std::map<std::string, std::set<std::string>> names = {
        {"UCLASS",
         {"abstract", "advancedclassdisplay", "autocollapsecategories", "autoexpandcategories", "classgroup",
          "collapsecategories", "componentwrapperclass", "config", "configdonotcheckdefaults", "const",
          "conversionroot", "customconstructor", "customfieldnotify", "defaultconfig", "defaulttoinstanced",
          "dependson", "deprecated", "dontautocollapsecategories", "dontcollapsecategories", "editinlinenew",
          "editorconfig", "globaluserconfig", "hidden", "hidecategories", "hidedropdown", "hidefunctions",
          "interface", "intrinsic", "matchedserializers", "minimalapi", "needsdeferreddependencyloading", "noexport",
          "nontransient", "noteditinlinenew", "notplaceable", "optional", "partial", "perobjectconfig",
          "perplatformconfig", "placeable", "prioritizecategories", "projectuserconfig", "showcategories",
          "showfunctions", "sparseclassdatatypes", "transient", "verse", "within"}},
        {"USTRUCT",
         {"atomic", "hasdefaults", "hasnoopconstructor", "immutable", "isalwaysaccessible", "iscoretype", "minimalapi",
          "noexport", "verse"}},
        {"UENUM", {"flags", "minimalapi", "verse"}},
        {"UINTERFACE", {"conversionroot", "dependson", "minimalapi", "verse"}},
        {"UPROPERTY",
         {"advanceddisplay", "assetregistrysearchable", "blueprintassignable", "blueprintauthorityonly",
          "blueprintcallable", "blueprintgetter", "blueprintreadonly", "blueprintreadwrite", "blueprintsetter",
          "config", "duplicatetransient", "editanywhere", "editdefaultsonly", "editfixedsize", "editinline",
          "editinstanceonly", "experimentalalwaysoverriden", "experimentalexternalobjects",
          "experimentalneveroverriden", "experimentaloverridablelogic", "export", "fieldnotify",
          "forcepostconstructlink", "getter", "globalconfig", "instanced", "interp", "localized", "noclear",
          "nonpieduplicatetransient", "nonpietransient", "nontransactional", "notreplicated", "replicated",
          "replicatedusing", "repretry", "savegame", "setter", "simpledisplay", "skipserialization",
          "textexporttransient", "transient", "visibleanywhere", "visibledefaultsonly", "visibleinstanceonly"}},
        {"UFUNCTION",
         {"blueprintauthorityonly", "blueprintcallable", "blueprintcosmetic", "blueprintgetter",
          "blueprintimplementableevent", "blueprintnativeevent", "blueprintpure", "blueprintsetter", "client",
          "customthunk", "exec", "fieldnotify", "netmulticast", "reliable", "remote", "sealedevent", "server",
          "servicerequest", "serviceresponse", "unreliable", "verse", "withvalidation"}},
    };
    return names;
}

// Only the specifier is folded: "BlueprintCallable" matches under "UFUNCTION", but a macro passed
// as "ufunction" finds no set. The specifier must come without its value, since "Category=Foo"
// folds to "category=foo", which is in neither table.
bool uht_accepts_specifier(const std::string& macro, const std::string& specifier) {
    const std::string lower = dravik_proxy::to_lower_ascii(specifier);
    // Common names are accepted before the macro is looked at, so this answer does not depend on
    // the macro argument.
    if (uht_common_specifiers().count(lower)) return true;
    const auto& by_macro = uht_specifiers_by_macro();
    const auto entry = by_macro.find(macro);
    // The end test must come first; a macro without an entry then yields false instead of
    // dereferencing the end iterator.
    return entry != by_macro.end() && entry->second.count(lower) != 0;
}

}  // namespace tq
