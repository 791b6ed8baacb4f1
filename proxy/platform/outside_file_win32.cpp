// Windows side of outside_file: the handle is opened for reading with every sharing mode (the
// writer keeps writing), and its own type and attributes decide whether it is a regular file.
#include "platform/windows_headers.h"

#include <cstdint>

#include "platform/outside_file.h"

namespace platform {

namespace {

// Opens a path with CreateFileW, classifies what the handle refers to, and reads it by offset.
// handle_ holds the HANDLE as an integer, with -1 (the value of INVALID_HANDLE_VALUE) meaning
// none. open stores the handle before it checks anything, so each refusal can close it through the
// object and return that object empty. Only a disk file that passes the attribute test gets its
// size recorded and the status opened.
HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

open_status status_of_open_error(DWORD error, const std::filesystem::path& path) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return open_status::missing;
        case ERROR_ACCESS_DENIED: {
            // Opening a folder without backup semantics is refused as access denied.
            const DWORD attributes = GetFileAttributesW(path.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                return open_status::not_regular;
            }
            return open_status::failed;
        }
        case ERROR_PIPE_BUSY:
        case ERROR_BAD_PIPE:
            return open_status::not_regular;
        default:
            return open_status::failed;
    }
}

}  // namespace

void outside_file::close() {
    if (handle_ != -1) CloseHandle(as_handle(handle_));
    // Resetting to -1 makes a second call harmless, as when the destructor runs after open has
    // already closed a refused file.
    handle_ = -1;
}

outside_file outside_file::open(const std::filesystem::path& path, open_status& status, link_policy links) {
    outside_file file;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    // Opens the link itself instead of its target, so that the reparse attribute shows up in info
    // and the test below can refuse it.
    if (links == link_policy::refuse) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        status = status_of_open_error(GetLastError(), path);
        return file;
    }
    file.handle_ = reinterpret_cast<std::intptr_t>(handle);
    BY_HANDLE_FILE_INFORMATION info{};
    // Asked before the file information, so that a pipe or console is reported as not_regular
    // whatever that call would return for it.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        status = open_status::not_regular;
        file.close();
        return file;
    }
    if (!GetFileInformationByHandle(handle, &info)) {
        status = open_status::failed;
        file.close();
        return file;
    }
    DWORD refused = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
    if (links == link_policy::refuse) refused |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (info.dwFileAttributes & refused) {
        status = open_status::not_regular;
        file.close();
        return file;
    }
    file.size_ = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    status = open_status::opened;
    return file;
}

long long outside_file::read_at(std::uint64_t offset, char* data, std::size_t count) const {
    if (handle_ == -1) return -1;
    OVERLAPPED at{};
    // The offset travels with the call, so reads do not depend on where an earlier one ended.
    // Offset 0x100000010 splits into OffsetHigh 1 and Offset 0x10.
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // ReadFile takes a 32-bit count, so a larger request is cut to 0x40000000 bytes and the caller
    // has to loop for the rest.
    const DWORD wanted = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    DWORD got = 0;
    if (!ReadFile(as_handle(handle_), data, wanted, &got, &at)) {
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return static_cast<long long>(got);
}

}  // namespace platform
