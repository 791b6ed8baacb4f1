/*
 * Puts a warning into a tool's reply when a crash dump newer than the last known one has appeared.
 * The watermark, the write time of the newest dump already dealt with, is shared between threads
 * and guarded by the crash triage mutex. Seeding should come before the first reply, so that a
 * dump left from earlier is not taken for new. After that, each reply passes through
 * attach_crash_hint, which does cheap checks and then lets fresh_crash_hint decide and advance the
 * watermark. A dump is therefore announced at most once.
 */
#include "crash/crash_hint.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "crash/crash_dump.h"
#include "src/clock.h"
#include "src/editor_start_time.h"
#include "src/replies.h"
#include "src/time_utils.h"

namespace dravik_proxy {
namespace crash_hint_text {

// Writes six decimals, so 1.5 becomes "1.500000".
std::string fixed(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%f", value);
    return buffer;
}

std::string item_text(const json& hint) {
    return "\xE2\x9A\xA0 A CRASH DUMP was written while this tool ran \xE2\x80\x94 the editor survived but something "
           "(likely the previous script) triggered it. error_message=" +
           record_text(hint, "error_message", "") + ", crash_origin=" + record_text(hint, "crash_origin", "") +
           ", top_module=" + record_text(hint, "top_module", "") +
           ". Call crash.get_dump for the full stack. PAUSE and report to the user if crash_origin is not exactly "
           "'game'.";
}

}  // namespace crash_hint_text

// Built on first use. The watermark may be touched only under the crash triage mutex, while
// `seeded` is atomic and can be read without it.
CrashHintState& crash_hint_state() {
    static CrashHintState state;
    return state;
}

// Returns a copy made under the lock. Code that already holds the crash triage mutex must call
// editor_started_at directly, as fresh_crash_hint does.
std::optional<double> crash_hint_editor_start() {
    std::lock_guard lock(crash_triage_mutex());
    return editor_started_at();
}

void reset_crash_hint_state_for_tests() {
    std::lock_guard lock(crash_triage_mutex());
    crash_hint_state().watermark = 0;
    crash_hint_state().seeded.store(false);
}

void seed_crash_watermark() {
    CrashHintState& state = crash_hint_state();
    if (state.seeded.load()) return;
    // Returns without setting `seeded`, so a later call can still seed once a dump path is known.
    if (crash_dump_path().empty()) return;
    std::lock_guard lock(crash_triage_mutex());
    // Two threads can both pass the unlocked check above; the second one must stop here, or it
    // could mark a dump written meanwhile as known.
    if (state.seeded.load()) return;
    if (const auto mtime = crash_dump_mtime()) {
        state.watermark = *mtime;
        log_line("Crash-hint watermark seeded from existing dump @ mtime " + crash_hint_text::fixed(*mtime));
    }
    // Also set when no dump exists yet; the first one to appear is then new.
    state.seeded.exchange(true);
}

std::optional<json> fresh_crash_hint() {
    const auto mtime = crash_dump_mtime();
    if (!mtime) return std::nullopt;
    CrashHintState& state = crash_hint_state();
    std::lock_guard lock(crash_triage_mutex());
    // Checked again under this lock, since another thread may have announced the same dump after
    // the caller looked.
    if (*mtime <= state.watermark) return std::nullopt;
    // Known from now on, whether or not it is announced.
    state.watermark = *mtime;
    // The write time was read before the content. A dump rewritten in between has a later time
    // than the watermark and is looked at again on the next reply.
    const auto record = enrich_crash_record(read_crash_dump(), mtime);
    const double dumped = crash_timestamp(record, *mtime);
    const double age = static_cast<double>(unix_time_now()) - dumped;
    if (age > crash_hint_max_age_s) {
        log_line("Suppressing crash dump older than " + crash_hint_text::fixed(crash_hint_max_age_s) +
                 "s (age=" + crash_hint_text::fixed(age) + ", dump_time=" + crash_hint_text::fixed(dumped) + ")");
        return std::nullopt;
    }
    const auto& started = editor_started_at();
    if (started && *started >= 0 && dumped < *started - crash_hint_editor_grace_s) {
        log_line("Suppressing stale crash dump (dump_time=" + crash_hint_text::fixed(dumped) +
                 " < floor=" + crash_hint_text::fixed(*started - crash_hint_editor_grace_s) + ")");
        return std::nullopt;
    }
    // A dump that cannot be parsed is still announced, with its write time as crash time, an
    // "unknown" origin and empty texts.
    const json fields = record ? *record : json::object();
    return json{{"crash_detected", true},
                {"crash_mtime", *mtime},
                {"crash_origin", record_text(fields, "crash_origin", "unknown")},
                {"crash_path", crash_dump_path()},
                {"error_message", record_text(fields, "error_message", "")},
                {"next_tool", "crash.get_dump"},
                {"top_module", record_text(fields, "top_module", "")}};
}

std::string attach_crash_hint(std::string reply_text) {
    // Almost every reply meets no new dump: one look at the dump's time spares reading the reply.
    const auto mtime = crash_dump_mtime();
    if (!mtime) return reply_text;
    {
        // The lock ends with this block, because fresh_crash_hint takes the same mutex below.
        std::lock_guard lock(crash_triage_mutex());
        if (*mtime <= crash_hint_state().watermark) return reply_text;
    }
    json reply = parse_json_or_discarded(reply_text);
    // Each early return gives back the original text untouched; only a reply that gets a hint is
    // written out again.
    if (reply.is_discarded() || !reply.is_object()) return reply_text;
    const auto result_member = reply.find("result");
    if (result_member == reply.end() || !result_member->is_object()) return reply_text;
    json& result = *result_member;
    // A reply that created a task is not a result yet; the dump waits for the next one.
    if (json_string_arg(result, "resultType") == "task") return reply_text;
    // Called only once the reply is known to have room for the hint: the call advances the
    // watermark, and a hint dropped after it would be lost.
    const auto hint = fresh_crash_hint();
    if (!hint) return reply_text;
    // The contains test comes first because operator[] would add a missing key. A value of another
    // type is replaced by an empty object.
    if (!result.contains("structuredContent") || !result["structuredContent"].is_object()) {
        result["structuredContent"] = json::object();
    }
    result["structuredContent"]["crash_hint"] = *hint;
    if (!result.contains("content") || !result["content"].is_array()) result["content"] = json::array();
    json& content = result["content"];
    // Placed at the front so that the warning precedes the tool's own output.
    content.insert(content.begin(), json{{"type", "text"}, {"text", crash_hint_text::item_text(*hint)}});
    return reply.dump();
}

}  // namespace dravik_proxy
