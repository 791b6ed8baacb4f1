// The proxy's only door to the operating system: sockets, processes, environment and standard
// streams. platform_posix.cpp and platform_win32.cpp implement it (process_helpers.h: the
// process_helpers_* files); nothing else calls the OS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---- sockets -------------------------------------------------------------------------------

using socket_t = std::intptr_t;
inline constexpr socket_t invalid_socket = -1;

// One address the resolver returned, kept as raw bytes so that callers need no OS headers.
struct resolved_address {
    int family = 0;
    int socktype = 0;
    int protocol = 0;
    std::vector<unsigned char> bytes;
};

// Stream addresses of any family for host and port, in the resolver's order; empty on failure.
std::vector<resolved_address> resolve_tcp(const std::string& host, int port);

// A socket for the address, already in non-blocking mode; invalid_socket on failure.
socket_t open_nonblocking_socket(const resolved_address& address);
void close_socket(socket_t sock);

enum class connect_status { connected, in_progress, failed };
connect_status start_connect(socket_t sock, const resolved_address& address);

// Waits for readability (or writability) for at most timeout_ms. `ready` means the poll reported
// any event for the socket (data, hang-up or error alike).
enum class wait_status { ready, timed_out, failed };
wait_status wait_socket(socket_t sock, bool for_write, int timeout_ms);

// The socket's pending error (0 when none); -1 when it cannot be read.
int pending_socket_error(socket_t sock);

// count > 0: bytes moved; count == 0: nothing sent / peer closed; count < 0: error, and
// would_block tells whether the error only means "try again later".
struct io_result {
    long long count = 0;
    bool would_block = false;
};
io_result send_some(socket_t sock, const char* data, std::size_t size);
io_result recv_some(socket_t sock, char* data, std::size_t size);

// A listening socket on 127.0.0.1 (or ::1) for loopback fakes and tests. port 0 picks a free one;
// the chosen port is written to bound_port. Blocking; invalid_socket on failure.
socket_t listen_loopback(int port, int& bound_port, bool ipv6 = false);
// Accepts one connection, waiting at most timeout_ms; invalid_socket when none came.
socket_t accept_connection(socket_t listener, int timeout_ms);

// ---- processes -----------------------------------------------------------------------------

int current_pid();
// True only for a pid above 0 whose process exists and has not ended (a zombie counts as ended).
bool process_alive(int pid);
// Full image path of the process as UTF-8; empty when unknown.
std::string process_image_path(int pid);
// When the process started, in the host's own unit (clock ticks since boot on POSIX, FILETIME on
// Windows): equal for one process, different for a later one that reuses its pid. 0 when unknown.
std::uint64_t process_start_time(int pid);
// The same as seconds since 1970-01-01 UTC (to the host's tick, about a second on Linux), for
// comparing with file times; nothing when unknown.
std::optional<double> process_start_unix_seconds(int pid);
// Path of the running executable; empty when unknown.
std::filesystem::path executable_path();

// Starts a program with an argument vector (no shell); returns its pid or 0 on failure.
int spawn_process(const std::vector<std::string>& argv);
// Ends a process started by spawn_process and reaps it; true when it is gone afterwards.
bool terminate_process(int pid);
// Waits for a process started by spawn_process to end and reaps it; its exit code, or -1.
int wait_process(int pid);

// ---- file locks ----------------------------------------------------------------------------

// A lock file shared with the editor: an exclusive lock on its first byte, taken without waiting.
// The lock belongs to the open handle (LockFileEx on Windows, an open-file-description lock on
// POSIX), so two handles exclude each other within one process as well as across processes.
using lock_file_t = std::intptr_t;
inline constexpr lock_file_t invalid_lock_file = -1;

// Opens the file for reading and writing, creating it empty when missing.
lock_file_t open_lock_file(const std::filesystem::path& path);
bool try_lock_first_byte(lock_file_t file);
void unlock_first_byte(lock_file_t file);
void close_lock_file(lock_file_t file);

// ---- new files -----------------------------------------------------------------------------

// A file created for binary writing only when nothing sits at the name: an existing file, or a link
// someone planted there (dangling or not), makes it fail with errno set (EEXIST), so that nothing
// is ever written through it. nullptr on failure; the caller closes the stream with fclose.
std::FILE* create_new_file(const std::filesystem::path& path);

// ---- environment ---------------------------------------------------------------------------

// nullopt when unset; an empty string when set but empty.
std::optional<std::string> get_env(const char* name);
void set_env(const char* name, const std::string& value);
void unset_env(const char* name);

// ---- memory ---------------------------------------------------------------------------------

// Asks the system to back a large buffer with huge pages where it can, so that writing it the first
// time costs far fewer page faults; only a hint, with no effect where there is none.
void advise_huge_pages(void* data, std::size_t bytes);

// ---- host ----------------------------------------------------------------------------------

// True when the engine's Windows programs can run here (its build scripts, the editor and the
// Visual Studio toolchain the proxy checks): always on Windows; elsewhere only where the
// environment carries a Windows system root (SystemRoot), as an emulated Windows does.
bool windows_host();

// The per-user settings folder used when LOCALAPPDATA is not set: XDG_CONFIG_HOME or ~/.config on
// POSIX, APPDATA on Windows. Empty when none can be found.
std::filesystem::path user_settings_fallback_dir();

// ---- standard streams ----------------------------------------------------------------------

// Standard input and output in binary mode (no CR/LF translation). A no-op on POSIX.
void set_binary_stdio();
// Reads up to size bytes; 0 at end of input or on failure.
std::size_t read_stdin(char* buffer, std::size_t size);
// Writes and flushes; false when the write failed (for example the reader went away).
bool write_stdout(std::string_view text);
void write_stderr(std::string_view text);

}  // namespace platform
