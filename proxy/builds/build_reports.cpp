/*
 * Turns a stored build record and its log into what a client gets back. build_status_report is the
 * centre: it reads the record, has it finalised, then fills the payload from the record, the log
 * tail and, for a failed run, the error lines and a toolchain diagnosis. build_task_object wraps
 * that same payload as an MCP task, so both views of a run agree. Nothing is cached, so each poll
 * reads the files again. Finalising must come before the fields are read, because it can change
 * the record.
 */
#include "builds/build_reports.h"

#include <algorithm>
#include <set>

#include "builds/build_records.h"
#include "builds/toolchain_gates.h"
#include "platform/outside_file.h"
#include "src/replies.h"
#include "src/text_utils.h"
#include "src/time_utils.h"

namespace dravik_proxy {
namespace build_reports_cpp {

// Much smaller than error_scan_bytes, so errors[] can name lines that have already scrolled out of
// log_tail.
constexpr std::size_t status_tail_bytes = 4000;
constexpr std::size_t error_scan_bytes = 65536;
// Counts distinct lines: with 40 different errors in the scanned part, errors[], error_count and
// the summary all stop at 25.
constexpr std::size_t max_errors = 25;
constexpr std::int64_t poll_interval_ms = 2000;
// 24 hours in milliseconds. The value is only told to the client; no code here removes a record
// once it has passed.
constexpr std::int64_t task_ttl_ms = 86400000;

// Case-sensitive substrings, of which one hit is enough. "a.cpp(3): error C2065: x" matches both
// ": error " and "error C" and still counts as one line.
constexpr const char* error_markers[] = {" error:", ": error ", "fatal error:", "Undefined symbols",
                                         "ld: ",    "error LNK", "error C",      "ERROR:"};

bool is_error_line(const std::string& line) {
    return std::any_of(std::begin(error_markers), std::end(error_markers),
                       [&](const char* marker) { return line.find(marker) != std::string::npos; });
}

// A failed build is "completed" too: the task ran to its end, and isError in its result carries
// the failure. A status not named here reads as "working", so the client goes on polling.
std::string task_status_of(const std::string& build_status) {
    if (build_status == "cancelled") return "cancelled";
    if (build_status == "succeeded" || build_status == "failed" || build_status == "finished") return "completed";
    return "working";
}

// An empty list means that no marker was found in the scanned tail, so the exit code has to speak
// for the failure; -1 stands in when the record has none.
std::string failure_summary(const std::vector<std::string>& errors, const json& record) {
    if (errors.empty()) {
        return "Build failed (exit code " + std::to_string(json_int_or(record, "exit_code", -1)) +
               ") \xE2\x80\x94 see log_tail";
    }
    if (errors.size() == 1) return errors.front();
    return std::to_string(errors.size()) + " compile errors \xE2\x80\x94 see errors[]; first: " + errors.front();
}

}  // namespace build_reports_cpp

std::string read_log_tail(const std::string& path, std::size_t limit) {
    if (path.empty()) return {};
    const platform::outside_read tail = platform::read_outside_tail(path_from_utf8(path), limit);
    if (!tail.ok()) return {};
    // The log travels in JSON strings; a cut inside a character or a tool's own bytes must not
    // break the reply.
    if (tail.truncated) return "...(truncated)...\n" + to_valid_utf8(tail.bytes);
    return to_valid_utf8(tail.bytes);
}

std::vector<std::string> extract_build_errors(const std::string& log_path) {
    std::vector<std::string> errors;
    // For a longer log the text begins with the truncation line, which matches no marker, and the
    // first log line after it may have lost its beginning.
    const std::string text = read_log_tail(log_path, build_reports_cpp::error_scan_bytes);
    if (text.empty()) return errors;
    std::set<std::string> seen;
    std::size_t start = 0;
    // start may equal the size when the text ends in a newline; substr accepts that position and
    // yields an empty last line.
    while (start <= text.size() && errors.size() < build_reports_cpp::max_errors) {
        const auto end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (build_reports_cpp::is_error_line(line)) {
            // For a line of blanks alone find_first_not_of gives npos, which min turns into the
            // whole length.
            line.erase(0, std::min(line.size(), line.find_first_not_of(" \t")));
            // Compared after trimming, so the same message at two indentations is listed once, at
            // its first place.
            if (seen.insert(line).second) errors.push_back(line);
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return errors;
}

std::optional<BuildStatusReport> build_status_report(const std::string& task_id) {
    auto record = read_build_record(task_id);
    if (!record) return std::nullopt;
    const std::string status = finalize_build_record(*record);
    const std::int64_t now = unix_time_now();
    // Missing times fall back to now. A running build without "ended" thus reports the time so
    // far: started at 1000 and polled at 1045 gives 45.
    const std::int64_t started = json_int_or(*record, "started", now);
    const std::int64_t ended = json_int_or(*record, "ended", now);
    const std::string log = json_string_arg(*record, "log");

    json payload = json::object();
    // In floating point: the two integers come from a file and may lie far apart.
    payload["duration_sec"] = static_cast<double>(ended) - static_cast<double>(started);
    payload["log"] = log;
    payload["log_tail"] = read_log_tail(log, build_reports_cpp::status_tail_bytes);
    payload["running"] = status == "running";
    payload["status"] = status;
    payload["target"] = json_string_arg(*record, "target");
    payload["task_id"] = task_id;
    if (record->contains("exit_code")) payload["exit_code"] = (*record)["exit_code"];
    if (const std::string output_dir = json_string_arg(*record, "output_dir"); !output_dir.empty()) {
        payload["output_dir"] = output_dir;
    }
    if (const auto packaging = record->find("packaging"); packaging != record->end() && packaging->is_object()) {
        payload["packaging"] = *packaging;
    }
    if (const auto skip = record->find("skip_build_editor"); skip != record->end() && *skip == true) {
        payload["skip_build_editor"] = true;
    }
    if (status == "failed") {
        const auto errors = extract_build_errors(log);
        payload["errors"] = errors;
        payload["error_count"] = errors.size();
        std::string summary = build_reports_cpp::failure_summary(errors, *record);
        // The diagnosis leads the summary because it names the cause, while the compiler's message
        // is kept behind "was:".
        if (const auto diagnosis = toolchain_build_diagnosis(*record)) {
            summary = "TOOLCHAIN: " + json_string_arg(*diagnosis, "summary") + " (was: " + summary + ")";
            payload["toolchain_diagnosis"] = *diagnosis;
        }
        payload["summary"] = summary;
        // The override note must reach the client even without a diagnosis, so the object and its
        // notes array are created when absent or of another type.
        if (const auto note = record->find("toolchain_override"); note != record->end() && note->is_string()) {
            json& diagnosis = payload["toolchain_diagnosis"];
            if (!diagnosis.is_object()) diagnosis = json::object();
            if (!diagnosis.contains("notes") || !diagnosis["notes"].is_array()) diagnosis["notes"] = json::array();
            diagnosis["notes"].push_back(*note);
        }
    }
    return BuildStatusReport{std::move(payload), status == "failed", std::move(*record)};
}

std::optional<json> build_task_object(const std::string& task_id) {
    // This finalises the run as well, so a client that only polls tasks/get also settles the
    // record.
    const auto report = build_status_report(task_id);
    if (!report) return std::nullopt;
    const std::int64_t now = unix_time_now();
    const std::string status = json_string_arg(report->payload, "status");
    const std::string task_status = build_reports_cpp::task_status_of(status.empty() ? "running" : status);
    json task = json::object();
    task["createdAt"] = format_iso8601_utc(json_int_or(report->record, "started", now));
    // Without "ended" this is the current time, so it moves forward with each poll of a running
    // build.
    task["lastUpdatedAt"] = format_iso8601_utc(json_int_or(report->record, "ended", now));
    task["pollIntervalMs"] = build_reports_cpp::poll_interval_ms;
    task["status"] = task_status;
    task["taskId"] = task_id;
    task["ttlMs"] = build_reports_cpp::task_ttl_ms;
    if (const auto summary = report->payload.find("summary");
        summary != report->payload.end() && summary->is_string()) {
        task["statusMessage"] = *summary;
    }
    if (task_status == "completed") {
        task["result"] = {
            {"content", json::array({{{"type", "text"}, {"text", report->payload.dump(2)}}})},
            {"isError", report->is_error},
            {"structuredContent", report->payload},
        };
    }
    return task;
}

std::string build_task_created_reply(const json& id, const std::string& task_id, const json& payload) {
    const std::string now = format_iso8601_utc(unix_time_now());
    json result = {{"createdAt", now},        {"lastUpdatedAt", now}, {"pollIntervalMs", build_reports_cpp::poll_interval_ms},
                   {"resultType", "task"},    {"status", "working"},  {"taskId", task_id},
                   {"ttlMs", build_reports_cpp::task_ttl_ms}};
    // A warning wins over a note, since the task reply has a single statusMessage and the rest of
    // the payload is not sent in it.
    if (const auto warning = payload.find("warning"); warning != payload.end() && warning->is_string()) {
        result["statusMessage"] = *warning;
    } else if (const auto note = payload.find("note"); note != payload.end() && note->is_string()) {
        result["statusMessage"] = *note;
    }
    return jsonrpc_result(id, result);
}

void attach_preflight_issues(json& payload, const std::optional<json>& preflight) {
    if (!preflight || !preflight->is_object()) return;
    const auto issues = preflight->find("issues");
    if (issues == preflight->end() || !issues->is_array() || issues->empty()) return;
    payload["toolchain"] = *preflight;
}

}  // namespace dravik_proxy
