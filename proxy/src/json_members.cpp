#include "src/json_members.h"

#include "platform/outside_file.h"
#include "src/text_utils.h"

namespace dravik_proxy {

member_spellings find_member_ignore_case(const json& object, std::string_view key, std::string* spelling) {
    if (!object.is_object()) return member_spellings::none;
    const std::string* found = nullptr;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!equals_ignore_case_ascii(it.key(), key)) continue;
        if (found != nullptr) return member_spellings::several;
        found = &it.key();
    }
    if (found == nullptr) return member_spellings::none;
    if (spelling != nullptr) *spelling = *found;
    return member_spellings::one;
}

bool spell_member_as(json& object, std::string_view key) {
    std::string spelling;
    switch (find_member_ignore_case(object, key, &spelling)) {
        case member_spellings::none:
            return true;
        case member_spellings::several:
            return false;
        case member_spellings::one:
            break;
    }
    if (spelling == key) return true;
    json value = std::move(object[spelling]);
    object.erase(spelling);
    object[std::string(key)] = std::move(value);
    return true;
}

std::string string_member(const json& object, const char* key, const std::string& fallback) {
    if (!object.is_object()) return fallback;
    const auto member = object.find(key);
    return member != object.end() && member->is_string() ? member->get<std::string>() : fallback;
}

std::optional<json> read_json_object_file(const std::filesystem::path& path) {
    const platform::outside_read text = platform::read_outside_file(path, platform::max_outside_text_bytes);
    if (!text.ok() || text.truncated) return std::nullopt;
    json parsed = parse_json_or_discarded(text.bytes);
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

}  // namespace dravik_proxy
