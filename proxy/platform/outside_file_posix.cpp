// POSIX side of outside_file: a non-blocking open (a pipe with no writer must not hold the proxy),
// then fstat on the descriptor itself, so that a file swapped after any earlier check is still seen.
#include "platform/outside_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

namespace {

open_status status_of_open_error(int error, link_policy links) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return open_status::missing;
        case ELOOP:  // O_NOFOLLOW met a link (or a loop of them)
            return links == link_policy::refuse ? open_status::not_regular : open_status::failed;
        case ENXIO:    // a socket, or a device with nothing behind it
        case EISDIR:
        case ENODEV:
        case EOPNOTSUPP:
            return open_status::not_regular;
        default:
            return open_status::failed;
    }
}

}  // namespace

void outside_file::close() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

outside_file outside_file::open(const std::filesystem::path& path, open_status& status, link_policy links) {
    outside_file file;
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (links == link_policy::refuse) flags |= O_NOFOLLOW;
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        status = status_of_open_error(errno, links);
        return file;
    }
    file.handle_ = fd;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        status = open_status::failed;
        file.close();
        return file;
    }
    if (!S_ISREG(info.st_mode)) {
        status = open_status::not_regular;
        file.close();
        return file;
    }
    // Reads of a regular file never wait anyway; the flag goes so that nothing sees EAGAIN later.
    const int current = ::fcntl(fd, F_GETFL);
    if (current == -1 || ::fcntl(fd, F_SETFL, current & ~O_NONBLOCK) == -1) {
        status = open_status::failed;
        file.close();
        return file;
    }
    file.size_ = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    status = open_status::opened;
    return file;
}

long long outside_file::read_at(std::uint64_t offset, char* data, std::size_t count) const {
    if (handle_ == -1) return -1;
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return 0;
    ssize_t got = -1;
    do {
        got = ::pread(static_cast<int>(handle_), data, count, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got;
}

}  // namespace platform
