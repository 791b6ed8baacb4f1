// Asking an editor found through an instance file whether it is that file's editor, before the
// first request of a route goes to it.
#pragma once

#include <cstdint>

#include "src/editor_link.h"

namespace dravik_proxy {

enum class identity_check_end {
    shown,           // its /health names the file's pid, and its project file where both give one
    another_editor,  // it names another pid or project file: the file was dropped, routing looked again
    not_an_editor,   // no such route, or an answer that is no editor's /health
    refused,         // nothing listens on the port
    no_answer,       // nothing came within the time limit: an editor whose game thread is busy answers late
    no_identity,     // the connection broke, or the answer was an error status (an editor shutting down)
};

// One GET of the endpoint's health path, waiting at most limit_ms. What it showed is noted as the
// health probe notes it (a mismatch drops the editor, another program or a refusal marks it), and
// "shown" is remembered for the route the endpoint was copied from.
identity_check_end check_editor_identity(const endpoint_copy& endpoint, std::int64_t limit_ms);

}  // namespace dravik_proxy
