// Windows implementation of the proxy's platform layer (Winsock, process handles, CRT streams).
#include "platform/windows_headers.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"
#include "platform/berkeley_sockets.h"
#include "platform/process_helpers.h"

namespace platform {
namespace {

constexpr DWORD still_active_exit_code = 259;  // STILL_ACTIVE

// Winsock 2.2 for the whole process, started before main and cleaned up at exit.
struct winsock_session {
    winsock_session() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    // Winsock counts startups per process, so this returns the one reference the constructor took.
    ~winsock_session() { WSACleanup(); }
} const winsock_at_start;

// SOCKET is unsigned and socket_t signed, both pointer-sized. INVALID_SOCKET has all bits set, so
// it turns into -1, which is invalid_socket, and back again.
SOCKET as_socket(socket_t sock) { return static_cast<SOCKET>(sock); }

// Converts UTF-16 to UTF-8 in two passes, the first only measuring. The length is passed
// explicitly, so no terminator is counted or stored. Empty text returns early because the API
// treats a zero length as an error.
std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                            nullptr);
    }
    return out;
}

}  // namespace

// ---- sockets -------------------------------------------------------------------------------

std::vector<resolved_address> resolve_tcp(const std::string& host, int port) {
    return detail::resolve_with_getaddrinfo(host, port);
}

socket_t open_nonblocking_socket(const resolved_address& address) {
    // A connection kept to the editor must not live on in a program the proxy starts: closing it
    // here would then leave it open.
    SOCKET sock = WSASocketW(address.family, address.socktype, address.protocol, nullptr, 0,
                             WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    // This fallback covers systems that reject the no-inherit flag. The plain call gives an
    // inheritable handle, but spawn_process below passes FALSE for handle inheritance, so its
    // children do not receive it.
    if (sock == INVALID_SOCKET) sock = ::socket(address.family, address.socktype, address.protocol);
    if (sock == INVALID_SOCKET) return invalid_socket;
    u_long on = 1;
    // A socket left in blocking mode would make start_connect and the transfers wait without a
    // limit, so it is closed here rather than handed out.
    if (ioctlsocket(sock, FIONBIO, &on) != 0) {
        closesocket(sock);
        return invalid_socket;
    }
    // Requests are written whole and answered at once: nothing is gained by holding a last
    // segment back for an acknowledgement.
    const BOOL no_delay = TRUE;
    // The result is not checked, since a socket without this option still works and only its
    // timing differs.
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay), sizeof(no_delay));
    return static_cast<socket_t>(sock);
}

void close_socket(socket_t sock) {
    if (sock != invalid_socket) closesocket(as_socket(sock));
}

connect_status start_connect(socket_t sock, const resolved_address& address) {
    const auto* addr = reinterpret_cast<const sockaddr*>(address.bytes.data());
    if (::connect(as_socket(sock), addr, static_cast<int>(address.bytes.size())) == 0) {
        return connect_status::connected;
    }
    // Winsock reports a non-blocking connect under way as WSAEWOULDBLOCK, where POSIX uses
    // EINPROGRESS. WSAGetLastError must be read before another Winsock call replaces the value.
    return WSAGetLastError() == WSAEWOULDBLOCK ? connect_status::in_progress : connect_status::failed;
}

wait_status wait_socket(socket_t sock, bool for_write, int timeout_ms) {
    WSAPOLLFD entry{};
    entry.fd = as_socket(sock);
    // Only normal data or write space is requested. Hang-up and error flags arrive in revents
    // unasked, and they count as ready too.
    entry.events = for_write ? POLLWRNORM : POLLRDNORM;
    // WSAPoll takes a negative timeout as "wait forever". An overrun deadline such as -5 therefore
    // becomes 0, a check that returns at once.
    const int rc = WSAPoll(&entry, 1, timeout_ms < 0 ? 0 : timeout_ms);
    if (rc == SOCKET_ERROR) return wait_status::failed;
    if (rc == 0 || entry.revents == 0) return wait_status::timed_out;
    return wait_status::ready;
}

int pending_socket_error(socket_t sock) {
    int error = 0;
    int size = sizeof(error);
    // Reading SO_ERROR also clears it, so the caller must keep the value. Winsock error codes are
    // positive, which leaves -1 free for a failed read.
    if (getsockopt(as_socket(sock), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) return -1;
    return error;
}

io_result send_some(socket_t sock, const char* data, std::size_t size) {
    io_result result;
    // Winsock takes an int length, so one call moves at most 2147483647 bytes. For a size of
    // 3000000000 the caller sees a smaller count and must send the rest itself.
    const int chunk = size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size);
    const int n = ::send(as_socket(sock), data, chunk, 0);
    result.count = n;
    // SOCKET_ERROR is -1, so count is already negative here. A reset connection leaves would_block
    // false, which tells the caller not to retry.
    if (n == SOCKET_ERROR) result.would_block = WSAGetLastError() == WSAEWOULDBLOCK;
    return result;
}

io_result recv_some(socket_t sock, char* data, std::size_t size) {
    io_result result;
    const int chunk = size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size);
    // A result of 0 for a non-empty buffer is the peer's orderly close, not an error, so
    // would_block stays false.
    const int n = ::recv(as_socket(sock), data, chunk, 0);
    result.count = n;
    if (n == SOCKET_ERROR) result.would_block = WSAGetLastError() == WSAEWOULDBLOCK;
    return result;
}

socket_t listen_loopback(int port, int& bound_port, bool ipv6) {
    const SOCKET sock = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (sock == INVALID_SOCKET) return invalid_socket;
    // The template arguments are the Winsock handle and address-length types. The socket belongs
    // to this function until the helper succeeds, so a failure closes it here.
    if (!detail::bind_loopback_and_listen<SOCKET, int>(sock, port, ipv6, bound_port)) {
        closesocket(sock);
        return invalid_socket;
    }
    return static_cast<socket_t>(sock);
}

socket_t accept_connection(socket_t listener, int timeout_ms) {
    // Sockets from listen_loopback are blocking, so accept alone could wait forever. Polling first
    // is what enforces timeout_ms.
    if (wait_socket(listener, false, timeout_ms) != wait_status::ready) return invalid_socket;
    const SOCKET sock = ::accept(as_socket(listener), nullptr, nullptr);
    return sock == INVALID_SOCKET ? invalid_socket : static_cast<socket_t>(sock);
}

// ---- processes -----------------------------------------------------------------------------

int current_pid() { return static_cast<int>(GetCurrentProcessId()); }

bool process_alive(int pid) {
    if (pid <= 0) return false;
    // The limited query right is enough for the exit code, image path and times, and Windows
    // grants it for more processes than the full query right.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return false;
    DWORD code = 0;
    // Opening the process is not proof of life: an ended process can still be opened while someone
    // holds a handle to it. The exit code decides.
    const bool alive = GetExitCodeProcess(process, &code) && code == still_active_exit_code;
    CloseHandle(process);
    return alive;
}

std::string process_image_path(int pid) {
    if (pid <= 0) return {};
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return {};
    // Windows paths reach at most 32767 characters, so this leaves room for the terminator.
    std::wstring buffer(32768, L'\0');
    DWORD size = static_cast<DWORD>(buffer.size());
    const bool ok = QueryFullProcessImageNameW(process, 0, buffer.data(), &size) != 0;
    CloseHandle(process);
    if (!ok) return {};
    // The call takes the buffer capacity in size and returns the length without the terminator, so
    // this trims the padding.
    buffer.resize(size);
    return narrow(buffer);
}

std::uint64_t process_start_time(int pid) {
    if (pid <= 0) return 0;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return 0;
    FILETIME created{}, exited{}, kernel{}, user{};
    // GetProcessTimes needs all four outputs, though only the creation time is used.
    const bool ok = GetProcessTimes(process, &created, &exited, &kernel, &user) != 0;
    CloseHandle(process);
    if (!ok) return 0;
    // Joins the two 32-bit halves: high 1 and low 5 give 4294967301.
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::optional<double> process_start_unix_seconds(int pid) {
    const std::uint64_t created = process_start_time(pid);
    // FILETIME counts 100 ns from 1601-01-01; 1970 lies 11644473600 s later.
    constexpr std::uint64_t unix_epoch = 116444736000000000ULL;
    // Catches the 0 that process_start_time returns for "unknown" and keeps the unsigned
    // subtraction from wrapping. A value of 116444736010000000 leaves 10000000 ticks, which is 1.0
    // second.
    if (created <= unix_epoch) return std::nullopt;
    return static_cast<double>(created - unix_epoch) / 1e7;
}

std::filesystem::path executable_path() {
    std::wstring buffer(32768, L'\0');
    const DWORD size = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A return equal to the buffer size means the path was cut off, so it is treated as unknown
    // rather than returned incomplete.
    if (size == 0 || size >= buffer.size()) return {};
    buffer.resize(size);
    return std::filesystem::path(buffer);
}

int spawn_process(const std::vector<std::string>& argv) {
    if (argv.empty()) return 0;
    std::wstring command_line;
    for (const auto& arg : argv) {
        if (!command_line.empty()) command_line.push_back(L' ');
        // Windows passes a program one command line instead of a vector, so each argument is
        // quoted on its own before being joined with spaces.
        command_line += quote_arg(utf8_to_wide(arg));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, hence the mutable buffer. With no
    // application name given, the program is taken from the first token. The null environment
    // pointer passes on this process's own, including changes made by set_env.
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
        return 0;
    }
    // Only the pid leaves this function. Both handles would leak otherwise, and terminate_process
    // and wait_process open their own from the pid.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return static_cast<int>(info.dwProcessId);
}

bool terminate_process(int pid) {
    if (pid <= 0) return false;
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return false;
    TerminateProcess(process, 1);
    // TerminateProcess only starts the ending, so the result comes from waiting up to 5 seconds.
    // This wait is why SYNCHRONIZE is requested above.
    const bool gone = WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return gone;
}

int wait_process(int pid) {
    if (pid <= 0) return -1;
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return -1;
    // There is no time limit here: the call returns when the process ends. The exit code is final
    // only after that.
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    const bool ok = GetExitCodeProcess(process, &code) != 0;
    CloseHandle(process);
    // The unsigned code is reinterpreted as int, so a crash code such as 0xC0000005 comes back as
    // -1073741819.
    return ok ? static_cast<int>(code) : -1;
}

// ---- file locks ----------------------------------------------------------------------------

lock_file_t open_lock_file(const std::filesystem::path& path) {
    // Sharing read and write lets other handles open the file at the same time, so exclusion comes
    // from the byte lock and not from the open.
    const HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? invalid_lock_file : reinterpret_cast<lock_file_t>(file);
}

bool try_lock_first_byte(lock_file_t file) {
    if (file == invalid_lock_file) return false;
    OVERLAPPED at_zero = {};
    // The zeroed OVERLAPPED sets the range start to offset 0, and 1, 0 are the low and high halves
    // of its length. Windows allows a lock past the end of a file, so a newly created empty file
    // works.
    return LockFileEx(reinterpret_cast<HANDLE>(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                      &at_zero) != 0;
}

void unlock_first_byte(lock_file_t file) {
    if (file == invalid_lock_file) return;
    OVERLAPPED at_zero = {};
    // The range must match the locked one exactly, or the unlock fails.
    UnlockFileEx(reinterpret_cast<HANDLE>(file), 0, 1, 0, &at_zero);
}

void close_lock_file(lock_file_t file) {
    // Windows also drops locks still held on a closed handle, but not necessarily at once, so
    // unlock_first_byte is the prompt way to release.
    if (file != invalid_lock_file) CloseHandle(reinterpret_cast<HANDLE>(file));
}

// ---- new files -----------------------------------------------------------------------------

std::FILE* create_new_file(const std::filesystem::path& path) {
    // CREATE_NEW fails on anything at the name; FILE_FLAG_OPEN_REPARSE_POINT keeps a planted
    // reparse point from being followed.
    const HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // CreateFileW does not set errno, which callers of create_new_file read, so its error is
        // translated. Codes other than "exists" and "not found" become EACCES.
        errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST
                : error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ? ENOENT
                                                                                   : EACCES;
        return nullptr;
    }
    // On success the descriptor takes over the handle, and later the stream takes over the
    // descriptor. Each failure branch therefore closes only the current owner.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        // Removes the file just made, since a leftover would make the next CREATE_NEW fail. It
        // must be closed first, because it was opened with no sharing.
        DeleteFileW(path.wstring().c_str());
        errno = EACCES;
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "wb");
    if (stream == nullptr) {
        _close(fd);
        DeleteFileW(path.wstring().c_str());
        errno = EACCES;
    }
    return stream;
}

// ---- environment ---------------------------------------------------------------------------

std::optional<std::string> get_env(const char* name) {
    const std::wstring wide_name = utf8_to_wide(name);
    // A successful call need not reset the last error, so it is cleared first. Otherwise an old
    // "not found" could make a set variable look unset.
    SetLastError(ERROR_SUCCESS);
    const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    // The first call counts the terminator and the second does not: for "abc" they return 4 and 3.
    // An empty value gives 1 and then 0.
    std::wstring value(size, L'\0');
    const DWORD written = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    value.resize(written);
    return narrow(value);
}

// Changes the process environment that get_env reads, not the copy the C runtime keeps for getenv.
void set_env(const char* name, const std::string& value) {
    SetEnvironmentVariableW(utf8_to_wide(name).c_str(), utf8_to_wide(value).c_str());
}

// A null value deletes the variable, whereas an empty string would leave it set but empty.
void unset_env(const char* name) { SetEnvironmentVariableW(utf8_to_wide(name).c_str(), nullptr); }

void advise_huge_pages(void*, std::size_t) {}

bool windows_host() { return true; }

std::filesystem::path user_settings_fallback_dir() {
    if (auto appdata = get_env("APPDATA"); appdata && !appdata->empty()) {
        // Goes back to wide text because a path built from a narrow string would be read in the
        // active code page, not as UTF-8.
        return std::filesystem::path(utf8_to_wide(*appdata));
    }
    return {};
}

// ---- standard streams ----------------------------------------------------------------------

void set_binary_stdio() {
    // Must run before the first transfer. In text mode input would lose the CR of each CR/LF and
    // stop at Ctrl-Z, and output would gain a CR before each LF. Standard error keeps its mode.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

std::size_t read_stdin(char* buffer, std::size_t size) {
    // _read rejects counts above INT_MAX, so larger requests are shortened and the caller reads
    // again.
    const unsigned chunk = size > 0x7fffffffu ? 0x7fffffffu : static_cast<unsigned>(size);
    const int n = _read(_fileno(stdin), buffer, chunk);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

namespace {
bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const unsigned chunk = text.size() > 0x7fffffffu ? 0x7fffffffu : static_cast<unsigned>(text.size());
        const int n = _write(fd, text.data(), chunk);
        // Zero progress counts as failure too, since retrying on it could loop forever.
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}
}  // namespace

// _write bypasses the stdio buffer, so no flush is needed, but text still buffered by printf could
// appear after it.
bool write_stdout(std::string_view text) { return write_all(_fileno(stdout), text); }

// The result is dropped, as there is no further stream to report a failed error message on.
void write_stderr(std::string_view text) { write_all(_fileno(stderr), text); }

}  // namespace platform
