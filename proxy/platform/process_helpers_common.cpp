// The command-line quoting of the process helpers: the same rules on every host, since the
// programs started through cmd split their command line the Windows way.
#include "platform/process_helpers.h"

namespace platform {

std::wstring quote_arg(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    for (std::size_t at = 0;; ++at) {
        std::size_t backslashes = 0;
        while (at < argument.size() && argument[at] == L'\\') {
            ++backslashes;
            ++at;
        }
        if (at == argument.size()) {
            // The closing quote must not be escaped by the argument's own trailing backslashes.
            quoted.append(backslashes * 2, L'\\');
            break;
        }
        if (argument[at] == L'"') {
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        quoted.push_back(argument[at]);
    }
    quoted.push_back(L'"');
    return quoted;
}

}  // namespace platform

#include "platform/process_helpers_detail.h"

#include <algorithm>

namespace platform::detail {

std::vector<process_entry> process_tree(int root_pid, std::uint64_t root_start,
                                        const std::vector<process_entry>& snapshot) {
    std::vector<process_entry> tree{{root_pid, 0, root_start, root_pid}};
    const auto in_tree = [&](int pid) {
        return std::any_of(tree.begin(), tree.end(), [pid](const process_entry& m) { return m.pid == pid; });
    };
    for (std::size_t j = 0; j < tree.size(); ++j) {
        const process_entry parent = tree[j];
        for (const process_entry& entry : snapshot) {
            const bool child = entry.parent_pid == parent.pid;
            // Orphans of the root's tree are re-parented elsewhere but stay in its group.
            const bool in_root_group = j == 0 && entry.group_id == root_pid;
            if (entry.pid == 0 || entry.pid == parent.pid || !(child || in_root_group)) continue;
            if (entry.start < parent.start || in_tree(entry.pid)) continue;
            tree.push_back(entry);
        }
    }
    return tree;
}

CaptureResult capture_not_started(const std::string& program) {
    CaptureResult result;
    result.exit_code = 127;
    result.error = "cannot start " + program;
    return result;
}

}  // namespace platform::detail
