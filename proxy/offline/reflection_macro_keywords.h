// The specifier names the reflection header tool accepts, lower-case and without values: those
// accepted on every reflection macro, and those accepted on one macro only.
#pragma once

#include <map>
#include <set>
#include <string>

namespace tq {

const std::set<std::string>& uht_common_specifiers();
// Keyed by the macro name as written in source: UCLASS, USTRUCT, UENUM, UINTERFACE, UPROPERTY, UFUNCTION.
const std::map<std::string, std::set<std::string>>& uht_specifiers_by_macro();
// Whether the macro accepts the specifier, in any letter case.
bool uht_accepts_specifier(const std::string& macro, const std::string& specifier);

}  // namespace tq
