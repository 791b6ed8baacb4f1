// A run that holds the compile lock keeps it for as long as its launcher lives: the holder entry
// is renewed well inside the time-to-live, which otherwise frees the lock of a long package or
// compile while it still runs.
#pragma once

#include "src/json.h"

namespace dravik_proxy {

// Renews the lock of the record's project on this proxy's background thread until the record's
// launcher has ended.
void keep_build_lock_renewed(const json& record);

}  // namespace dravik_proxy
