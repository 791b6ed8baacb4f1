// POSIX implementation of the proxy's platform layer (Linux is where it is built and tested).
#include "platform/platform.h"
#include "platform/berkeley_sockets.h"
#include "platform/proc_stat_posix.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

// A client that closes its end of our standard output, or an editor that resets a connection,
// must give an error return, not end the process.
struct ignore_sigpipe {
    ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }
} const ignore_sigpipe_at_start;

int as_fd(socket_t sock) { return static_cast<int>(sock); }

}  // namespace

// ---- sockets -------------------------------------------------------------------------------

std::vector<resolved_address> resolve_tcp(const std::string& host, int port) {
    return detail::resolve_with_getaddrinfo(host, port);
}

// One call for the socket and its modes: system calls are what a relayed call costs most.
socket_t open_nonblocking_socket(const resolved_address& address) {
    const int fd = ::socket(address.family, address.socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.protocol);
    if (fd < 0) return invalid_socket;
    // Requests are written whole and answered at once: nothing is gained by holding a last
    // segment back for an acknowledgement.
    const int no_delay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof(no_delay));
    return static_cast<socket_t>(fd);
}

void close_socket(socket_t sock) {
    if (sock != invalid_socket) ::close(as_fd(sock));
}

connect_status start_connect(socket_t sock, const resolved_address& address) {
    const auto* addr = reinterpret_cast<const sockaddr*>(address.bytes.data());
    if (::connect(as_fd(sock), addr, static_cast<socklen_t>(address.bytes.size())) == 0) {
        return connect_status::connected;
    }
    return errno == EINPROGRESS ? connect_status::in_progress : connect_status::failed;
}

wait_status wait_socket(socket_t sock, bool for_write, int timeout_ms) {
    pollfd entry{};
    entry.fd = as_fd(sock);
    entry.events = for_write ? POLLOUT : POLLIN;
    int rc;
    do {
        rc = ::poll(&entry, 1, timeout_ms < 0 ? 0 : timeout_ms);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return wait_status::failed;
    if (rc == 0 || entry.revents == 0) return wait_status::timed_out;
    return wait_status::ready;
}

int pending_socket_error(socket_t sock) {
    int error = 0;
    socklen_t size = sizeof(error);
    if (::getsockopt(as_fd(sock), SOL_SOCKET, SO_ERROR, &error, &size) != 0) return -1;
    return error;
}

io_result send_some(socket_t sock, const char* data, std::size_t size) {
    io_result result;
    const ssize_t n = ::send(as_fd(sock), data, size, MSG_NOSIGNAL);
    result.count = n;
    if (n < 0) result.would_block = (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    return result;
}

io_result recv_some(socket_t sock, char* data, std::size_t size) {
    io_result result;
    const ssize_t n = ::recv(as_fd(sock), data, size, 0);
    result.count = n;
    if (n < 0) result.would_block = (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    return result;
}

socket_t listen_loopback(int port, int& bound_port, bool ipv6) {
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return invalid_socket;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    if (!detail::bind_loopback_and_listen<int, socklen_t>(fd, port, ipv6, bound_port)) {
        ::close(fd);
        return invalid_socket;
    }
    return static_cast<socket_t>(fd);
}

socket_t accept_connection(socket_t listener, int timeout_ms) {
    if (wait_socket(listener, false, timeout_ms) != wait_status::ready) return invalid_socket;
    const int fd = ::accept4(as_fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
    return fd < 0 ? invalid_socket : static_cast<socket_t>(fd);
}

// ---- processes -----------------------------------------------------------------------------

int current_pid() { return static_cast<int>(::getpid()); }

bool process_alive(int pid) {
    if (pid <= 0) return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    // An ended process that nobody has reaped yet still answers kill(); its state tells.
    const auto stat = detail::read_proc_stat(pid);
    // No stat while /proc is there: the process was reaped since kill() saw it.
    if (!stat) return !detail::read_proc_stat(current_pid());
    return stat->state != 'Z' && stat->state != 'X';
}

std::uint64_t process_start_time(int pid) {
    if (pid <= 0) return 0;
    const auto stat = detail::read_proc_stat(pid);
    return stat ? stat->start_ticks : 0;
}

std::optional<double> process_start_unix_seconds(int pid) {
    const std::uint64_t ticks = process_start_time(pid);
    const long ticks_per_second = sysconf(_SC_CLK_TCK);
    if (ticks == 0 || ticks_per_second <= 0) return std::nullopt;
    // The boot time is the "btime" line of /proc/stat, in whole seconds since 1970.
    std::ifstream stat("/proc/stat");
    std::string line;
    while (std::getline(stat, line)) {
        if (line.rfind("btime ", 0) != 0) continue;
        const long long boot = std::strtoll(line.c_str() + 6, nullptr, 10);
        if (boot <= 0) return std::nullopt;
        return static_cast<double>(boot) + static_cast<double>(ticks) / static_cast<double>(ticks_per_second);
    }
    return std::nullopt;
}

namespace detail {

std::optional<proc_stat> read_proc_stat(int pid) {
    // Read with plain calls, not streams: routing asks for it before every new connection.
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[4096];
    std::size_t size = 0;
    for (;;) {
        const ssize_t got = ::read(fd, text + size, sizeof text - 1 - size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        size += static_cast<std::size_t>(got);
        if (size == sizeof text - 1) break;
    }
    ::close(fd);
    text[size] = '\0';
    // The command name in parentheses may hold spaces and parentheses itself: fields start after
    // the last ')'.
    const char* close_paren = std::strrchr(text, ')');
    if (close_paren == nullptr || close_paren[1] != ' ' || close_paren[2] == '\0') return std::nullopt;
    const char* at = close_paren + 2;
    proc_stat stat;
    stat.state = *at++;
    char* end = nullptr;
    stat.parent_pid = static_cast<int>(std::strtol(at, &end, 10));
    if (end == at) return std::nullopt;
    at = end;
    stat.group_id = static_cast<int>(std::strtol(at, &end, 10));
    if (end == at) return std::nullopt;
    at = end;
    // Fields 6 to 21 lie between the group id and the start time (field 22).
    for (int field = 6; field <= 21; ++field) {
        while (*at == ' ') ++at;
        while (*at != ' ' && *at != '\0') ++at;
        if (*at == '\0') return std::nullopt;
    }
    stat.start_ticks = std::strtoull(at, &end, 10);
    if (end == at) return std::nullopt;
    return stat;
}

}  // namespace detail

std::string process_image_path(int pid) {
    if (pid <= 0) return {};
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec) return {};
    return target.string();
}

std::filesystem::path executable_path() {
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return target;
}

int spawn_process(const std::vector<std::string>& argv) {
    if (argv.empty()) return 0;
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return 0;
    return static_cast<int>(pid);
}

bool terminate_process(int pid) {
    if (pid <= 0) return false;
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    int status = 0;
    return ::waitpid(static_cast<pid_t>(pid), &status, 0) == pid;
}

int wait_process(int pid) {
    if (pid <= 0) return -1;
    int status = 0;
    if (::waitpid(static_cast<pid_t>(pid), &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- new files -----------------------------------------------------------------------------

std::FILE* create_new_file(const std::filesystem::path& path) {
    // O_EXCL with O_CREAT refuses a symbolic link at the name instead of following it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = error;
    }
    return stream;
}

// ---- file locks ----------------------------------------------------------------------------

lock_file_t open_lock_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    return fd < 0 ? invalid_lock_file : static_cast<lock_file_t>(fd);
}

namespace {
// The editor locks the same byte the same way: open-file-description locks, which belong to the
// handle as LockFileEx locks do.
bool set_first_byte_lock(lock_file_t file, short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return ::fcntl(static_cast<int>(file), F_OFD_SETLK, &lock) == 0;
}
}  // namespace

bool try_lock_first_byte(lock_file_t file) {
    return file != invalid_lock_file && set_first_byte_lock(file, F_WRLCK);
}

void unlock_first_byte(lock_file_t file) {
    if (file != invalid_lock_file) set_first_byte_lock(file, F_UNLCK);
}

void close_lock_file(lock_file_t file) {
    if (file != invalid_lock_file) ::close(static_cast<int>(file));
}

// ---- environment ---------------------------------------------------------------------------

std::optional<std::string> get_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

void set_env(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

void unset_env(const char* name) { ::unsetenv(name); }

// The editor resolves the same folder: a relative XDG_CONFIG_HOME is ignored (it would name a
// different folder from each process's working directory) and an empty HOME means the account's home.
void advise_huge_pages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    // Only whole pages inside the buffer; a small buffer is not worth the call.
    constexpr std::uintptr_t page = 4096;
    if (data == nullptr || bytes < (std::size_t{4} << 20)) return;
    const auto first = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

bool windows_host() {
    const auto system_root = get_env("SystemRoot");
    return system_root && !system_root->empty();
}

std::filesystem::path user_settings_fallback_dir() {
    if (auto xdg = get_env("XDG_CONFIG_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) return *xdg;
    std::string home = get_env("HOME").value_or(std::string());
    if (home.empty()) {
        if (const passwd* account = ::getpwuid(::getuid()); account && account->pw_dir) home = account->pw_dir;
    }
    if (home.empty()) return {};
    return std::filesystem::path(home) / ".config";
}

// ---- standard streams ----------------------------------------------------------------------

void set_binary_stdio() {}

std::size_t read_stdin(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return 0;
    }
}

namespace {
bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}
}  // namespace

bool write_stdout(std::string_view text) { return write_all(STDOUT_FILENO, text); }

void write_stderr(std::string_view text) { write_all(STDERR_FILENO, text); }

}  // namespace platform
