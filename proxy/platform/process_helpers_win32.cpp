// Windows process helpers: CreateProcessW with an explicit handle list, pipes read by two threads,
// Toolhelp snapshots for tree kills, ShellExecuteExW for elevation.
#include "platform/windows_headers.h"

#include <shellapi.h>
#include <tlhelp32.h>

#include <memory>
#include <optional>
#include <system_error>

#include "platform/platform.h"
#include "platform/process_helpers.h"
#include "platform/process_helpers_detail.h"

namespace platform {
namespace process_helpers_win32 {

// GetExitCodeProcess reports this value for a process that has not ended, so exit_code_is_active
// compares against it.
constexpr DWORD still_active = 259;  // STILL_ACTIVE
// Used in two ways: how long a terminated process gets to disappear, and how long join_reader lets
// a pipe reader finish before it cancels the read.
constexpr DWORD kill_wait_ms = 2000;
constexpr DWORD reader_chunk = 4096;

// Closes a handle when it goes out of scope; null and INVALID_HANDLE_VALUE are both "none".
class owned_handle {
public:
    owned_handle() = default;
    explicit owned_handle(HANDLE handle) : handle_(handle) {}
    // Copying is ruled out because two owners would close the same handle twice, and the second
    // close could hit an unrelated handle that got the same value.
    owned_handle(const owned_handle&) = delete;
    owned_handle& operator=(const owned_handle&) = delete;
    ~owned_handle() { reset(); }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    // Closes the handle held so far before taking the new one; called without an argument it just
    // closes. Calling it again is harmless, since the member is then INVALID_HANDLE_VALUE and
    // valid() is false.
    void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
        if (valid()) CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// A process-thread attribute list naming the only handles a child inherits. get() is null when
// it could not be set up; the start then goes ahead with plain inheritance.
class inherit_list {
public:
    explicit inherit_list(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        // This first call is expected to fail: with a null list it only reports in size how many
        // bytes a list with one attribute needs.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_ = std::make_unique<unsigned char[]>(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        // The attribute list keeps the pointer to the handle array rather than a copy of it, which
        // is why the handles live in a member and not in a local of the constructor.
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list);
            return;
        }
        // Set only once both steps have succeeded, so the destructor deletes a list exactly when
        // there is a complete one.
        list_ = list;
    }
    inherit_list(const inherit_list&) = delete;
    inherit_list& operator=(const inherit_list&) = delete;
    ~inherit_list() {
        if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
    }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::vector<HANDLE> handles_;
    // Backing memory of the attribute list. list_ points into it, so it must stay allocated until
    // DeleteProcThreadAttributeList has run in the destructor.
    std::unique_ptr<unsigned char[]> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// For handles a child is to receive: without bInheritHandle they would not cross CreateProcessW,
// whatever the start-up structure names. The security descriptor stays null, which means the
// default one.
SECURITY_ATTRIBUTES inheritable() {
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof(attributes);
    attributes.bInheritHandle = TRUE;
    return attributes;
}

// Gives the child a standard input that is at its end at once, so a program that reads from it
// does not wait for input. The result may be INVALID_HANDLE_VALUE; callers test it before putting
// it into a handle list.
HANDLE open_null_for_reading() {
    SECURITY_ATTRIBUTES attributes = inheritable();
    return CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The plain start-up structure (its extended form is switched on by use_inherit_list) with the
// child's standard handles.
STARTUPINFOEXW startup_with_std_handles(HANDLE in, HANDLE out, HANDLE err) {
    STARTUPINFOEXW startup{};
    // The size tells Windows which form of the structure it gets. It has to agree with
    // EXTENDED_STARTUPINFO_PRESENT, so use_inherit_list changes the size and the flag together.
    startup.StartupInfo.cb = sizeof(STARTUPINFOW);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = in;
    startup.StartupInfo.hStdOutput = out;
    startup.StartupInfo.hStdError = err;
    return startup;
}

// Puts the handle list into the start-up structure when it could be built.
void use_inherit_list(const inherit_list& list, STARTUPINFOEXW& startup, DWORD& flags) {
    if (list.get() == nullptr) return;
    // Only the pointer is stored, so the inherit_list must outlive the CreateProcessW call that
    // uses this structure.
    startup.lpAttributeList = list.get();
    startup.StartupInfo.cb = sizeof(STARTUPINFOEXW);
    flags |= EXTENDED_STARTUPINFO_PRESENT;
}

// CreateProcessW with the quoted command line. A program named with a path separator or a drive
// colon is started from that path only; a bare name is searched for by Windows' rules.
bool create_process(const std::string& program, const std::vector<std::string>& arguments, bool inherit_handles,
                    DWORD flags, STARTUPINFOEXW& startup, PROCESS_INFORMATION& info) {
    const std::wstring application = utf8_to_wide(program);
    // The program name is the first word of the command line, as the child expects in argv[0].
    // Quoting keeps a path with a space in one piece: C:\My Tools\a.exe becomes "C:\My
    // Tools\a.exe".
    std::wstring command_line = quote_arg(application);
    for (const std::string& argument : arguments) {
        command_line.push_back(L' ');
        command_line += quote_arg(utf8_to_wide(argument));
    }
    // With a null application name Windows takes the first word of the command line and searches
    // for it. So "cmake" is searched for, while "C:\bin\cmake.exe" or "bin/cmake" is passed as the
    // application and not searched for.
    const bool has_path = program.find_first_of("\\/:") != std::string::npos;
    return CreateProcessW(has_path ? application.c_str() : nullptr, command_line.data(), nullptr, nullptr,
                          inherit_handles ? TRUE : FALSE, flags, nullptr, nullptr, &startup.StartupInfo, &info) != 0;
}

// One reader thread: appends what the pipe delivers until it ends or fails.
struct pipe_reader {
    // Borrowed, like the sink: both must stay valid until the thread has been joined, and nobody
    // else may touch the string before that.
    HANDLE pipe = nullptr;
    std::string* sink = nullptr;
};

DWORD WINAPI read_pipe(void* parameter) {
    const auto* reader = static_cast<pipe_reader*>(parameter);
    char buffer[reader_chunk];
    DWORD count = 0;
    // ReadFile fails once the last write end of the pipe is closed, which is the normal way out.
    // It also fails when join_reader cancels it; what was appended before that is kept.
    while (ReadFile(reader->pipe, buffer, sizeof(buffer), &count, nullptr) && count > 0) {
        reader->sink->append(buffer, count);
    }
    return 0;
}

// The thread gets the address of the caller's pipe_reader, not a copy, so the caller must join it
// before that object goes out of scope. The returned handle is closed by join_reader.
HANDLE start_reader(pipe_reader& reader) {
    const HANDLE thread = CreateThread(nullptr, 0, read_pipe, &reader, 0, nullptr);
    if (thread == nullptr) throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "reader thread");
    return thread;
}

// Waits for a reader. A descendant of the child may keep the pipe open for good: after the grace
// period the blocked read is cancelled.
void join_reader(HANDLE thread, DWORD grace_ms) {
    if (WaitForSingleObject(thread, grace_ms) == WAIT_TIMEOUT) {
        CancelSynchronousIo(thread);
        // No time limit here: the thread appends to a string the caller owns, so returning while
        // it still runs would leave it writing to memory that may be gone.
        if (WaitForSingleObject(thread, INFINITE) == WAIT_FAILED) {
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "reader thread");
        }
    }
    CloseHandle(thread);
}

// A failed query counts as not active, so callers treat such a process as ended.
bool exit_code_is_active(HANDLE process) {
    DWORD code = 0;
    return GetExitCodeProcess(process, &code) && code == still_active;
}

// Yields an empty list when the snapshot fails; process_tree still puts the root itself into its
// result, so a tree kill then comes down to the root alone. The group is 0 for each entry, which
// never equals a root pid of 1 or more, so only parent links decide who belongs.
std::vector<detail::process_entry> snapshot_processes() {
    std::vector<detail::process_entry> entries;
    owned_handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return entries;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        entries.push_back({static_cast<int>(entry.th32ProcessID), static_cast<int>(entry.th32ParentProcessID),
                           process_start_time(static_cast<int>(entry.th32ProcessID)), 0});
    }
    return entries;
}

}  // namespace process_helpers_win32

using namespace process_helpers_win32;

std::wstring utf8_to_wide(const std::string& text) {
    if (text.empty()) return {};
    // Two passes: the first only measures, the second converts into a string of that size. The two
    // UTF-8 bytes of "é" give a size of 1. The explicit length keeps a terminating null out of the
    // count. A failed measurement gives an empty string.
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

SpawnResult spawn_detached(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& log_path) {
    SpawnResult result;
    if (program.empty()) return result;
    owned_handle log;
    owned_handle null_in;
    if (!log_path.empty()) {
        SECURITY_ATTRIBUTES attributes = inheritable();
        // The sharing flags let others read, or even delete, the log while the child is still
        // writing to it.
        log.reset(CreateFileW(utf8_to_wide(log_path).c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &attributes, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!log.valid()) return result;
        null_in.reset(open_null_for_reading());
    }

    STARTUPINFOEXW startup = startup_with_std_handles(null_in.get(), log.get(), log.get());
    DWORD flags = log.valid() ? (CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP) : (DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP);

    std::optional<inherit_list> list;
    if (log.valid()) {
        // One handle serves as both output and error, so it is listed once. Standard input is
        // added only when NUL could be opened, as an invalid handle in the list would make the
        // start fail.
        std::vector<HANDLE> handles{log.get()};
        if (null_in.valid()) handles.push_back(null_in.get());
        // Held in an optional outside this block because startup points into it until
        // create_process has returned.
        list.emplace(std::move(handles));
        use_inherit_list(*list, startup, flags);
    }
    PROCESS_INFORMATION info{};
    const bool started = create_process(program, arguments, log.valid(), flags, startup, info);
    list.reset();
    log.reset();
    null_in.reset();
    if (!started) return result;
    // Closing these handles does not end the child; it only gives up this process's hold on it.
    // From then on the pid alone names it.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    result.pid = static_cast<std::int32_t>(info.dwProcessId);
    result.ok = true;
    return result;
}

CaptureResult run_capture(const std::string& program, const std::vector<std::string>& arguments,
                          std::int32_t timeout_ms) {
    CaptureResult result;
    if (program.empty()) {
        result.exit_code = 127;
        return result;
    }
    SECURITY_ATTRIBUTES attributes = inheritable();
    HANDLE raw_read = nullptr;
    HANDLE raw_write = nullptr;
    if (!CreatePipe(&raw_read, &raw_write, &attributes, 0)) {
        result.exit_code = 127;
        return result;
    }
    owned_handle out_read(raw_read);
    owned_handle out_write(raw_write);
    if (!CreatePipe(&raw_read, &raw_write, &attributes, 0)) {
        result.exit_code = 127;
        return result;
    }
    owned_handle err_read(raw_read);
    owned_handle err_write(raw_write);
    // Both ends of a pipe were created inheritable, but the read ends belong to this process only.
    // This matters when the handle list could not be built and the child inherits whatever is
    // inheritable.
    SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);
    owned_handle null_in(open_null_for_reading());

    STARTUPINFOEXW startup = startup_with_std_handles(null_in.get(), out_write.get(), err_write.get());
    DWORD flags = CREATE_NO_WINDOW;
    PROCESS_INFORMATION info{};
    bool started = false;
    {
        std::vector<HANDLE> handles{out_write.get(), err_write.get()};
        if (null_in.valid()) handles.push_back(null_in.get());
        inherit_list list(std::move(handles));
        use_inherit_list(list, startup, flags);
        started = create_process(program, arguments, true, flags, startup, info);
    }
    // Only the child holds the write ends now: the pipes end when it (and its heirs) are done.
    out_write.reset();
    err_write.reset();
    null_in.reset();
    if (!started) return detail::capture_not_started(program);

    CloseHandle(info.hThread);
    owned_handle process(info.hProcess);
    // The readers write straight into result, so both threads have to be joined before it is
    // returned.
    pipe_reader out_reader{out_read.get(), &result.output};
    pipe_reader err_reader{err_read.get(), &result.error};
    // Both pipes are read at the same time as the child runs. Reading them one after the other
    // could hang: a child that fills the error pipe blocks while this side waits for its output to
    // end.
    const HANDLE out_thread = start_reader(out_reader);
    HANDLE err_thread = nullptr;
    try {
        err_thread = start_reader(err_reader);
    } catch (...) {
        // Ending the child closes its write end, so the first reader can finish and be joined
        // before out_reader and result are unwound.
        TerminateProcess(process.get(), 124);
        join_reader(out_thread, kill_wait_ms);
        throw;
    }

    // A negative time-out becomes 0. Cast directly, -1 would turn into 0xFFFFFFFF, which is
    // INFINITE.
    if (WaitForSingleObject(process.get(), static_cast<DWORD>(timeout_ms < 0 ? 0 : timeout_ms)) == WAIT_TIMEOUT) {
        result.timed_out = true;
        // Ends the child only, not its descendants. One that still holds a pipe is dealt with by
        // join_reader, so the readers' grace periods come on top of the time-out.
        TerminateProcess(process.get(), 124);
        WaitForSingleObject(process.get(), kill_wait_ms);
    }
    join_reader(out_thread, kill_wait_ms);
    join_reader(err_thread, kill_wait_ms);
    out_read.reset();
    err_read.reset();
    if (result.timed_out) {
        // timed_out tells this apart from a program that itself exits with 124.
        result.exit_code = 124;
    } else if (DWORD code = 0; GetExitCodeProcess(process.get(), &code)) {
        // Codes with the top bit set come out negative: 0xC0000005, an access violation, becomes
        // -1073741819.
        result.exit_code = static_cast<std::int32_t>(code);
    }
    return result;
}

bool shell_execute(const std::string& program, const std::vector<std::string>& arguments, bool elevate) {
    if (program.empty()) return false;
    std::wstring parameters;
    for (const std::string& argument : arguments) {
        // The test for "not the first" works even with empty arguments, since quote_arg turns
        // those into a pair of quotes and so parameters is never empty after the first round.
        if (!parameters.empty()) parameters.push_back(L' ');
        parameters += quote_arg(utf8_to_wide(argument));
    }
    const std::wstring file = utf8_to_wide(program);
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof(request);
    // NOASYNC makes the call complete its work before it returns, as the calling thread may end or
    // have no message loop. NO_UI turns off the shell's error dialogs, so a failure shows only in
    // the return value.
    request.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    // The verb "runas" asks for elevation; when the user declines, ShellExecuteExW fails and the
    // result is false.
    request.lpVerb = elevate ? L"runas" : L"open";
    request.lpFile = file.c_str();
    request.lpParameters = arguments.empty() ? nullptr : parameters.c_str();
    request.lpDirectory = nullptr;
    request.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&request) != 0;
}

bool process_still_active(void* process_handle) { return exit_code_is_active(static_cast<HANDLE>(process_handle)); }

bool terminate_process_wait(std::int32_t pid, std::int32_t wait_ms) {
    if (pid <= 0) return false;
    // One handle with the rights to wait, query and terminate is held throughout. While it is open
    // Windows does not give the pid to another process, so each step below concerns the same one.
    owned_handle process(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid)));
    // ERROR_INVALID_PARAMETER: no process has that id (any more).
    if (!process.valid()) return GetLastError() == ERROR_INVALID_PARAMETER;
    if (!exit_code_is_active(process.get())) return true;
    if (WaitForSingleObject(process.get(), static_cast<DWORD>(wait_ms < 0 ? 0 : wait_ms)) == WAIT_OBJECT_0) return true;
    if (TerminateProcess(process.get(), 1)) {
        WaitForSingleObject(process.get(), kill_wait_ms);
        // The wait above may have run out, so the answer comes from the exit code and not from
        // TerminateProcess having accepted the request.
        return !exit_code_is_active(process.get());
    }
    if (GetLastError() == ERROR_ACCESS_DENIED) return false;
    owned_handle again(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    if (!again.valid()) return true;
    DWORD code = 0;
    if (!GetExitCodeProcess(again.get(), &code)) return true;
    return code != still_active;
}

bool kill_process_tree(std::int32_t root_pid, std::int32_t wait_ms) {
    if (root_pid < 1) return false;
    const std::vector<detail::process_entry> snapshot = snapshot_processes();
    const std::vector<detail::process_entry> tree =
        detail::process_tree(root_pid, process_start_time(root_pid), snapshot);
    // From the last entry down to index 1, so descendants go before their parents: for {root, A,
    // B, A1} the order is A1, B, A. The root at index 0 is left to terminate_process_wait, which
    // gives it wait_ms to end by itself.
    for (std::size_t k = tree.size(); k-- > 1;) {
        // The pid must still name the process of the snapshot, not a later one that reused it.
        if (process_start_time(tree[k].pid) != tree[k].start) continue;
        owned_handle member(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(tree[k].pid)));
        // A member that cannot be opened is passed over. It does not affect the return value,
        // which reports on the root only.
        if (!member.valid()) continue;
        TerminateProcess(member.get(), 1);
        WaitForSingleObject(member.get(), kill_wait_ms);
    }
    return terminate_process_wait(root_pid, wait_ms);
}

}  // namespace platform
