// The getaddrinfo walk that posix.cpp and win32.cpp share: Winsock spells addrinfo, getaddrinfo and
// freeaddrinfo as POSIX does. Only those two files include it.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace platform::detail {

inline std::vector<resolved_address> resolve_with_getaddrinfo(const std::string& host, int port) {
    std::vector<resolved_address> result;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || list == nullptr) return result;
    for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        resolved_address address;
        address.family = entry->ai_family;
        address.socktype = entry->ai_socktype;
        address.protocol = entry->ai_protocol;
        const auto* raw = reinterpret_cast<const unsigned char*>(entry->ai_addr);
        address.bytes.assign(raw, raw + entry->ai_addrlen);
        result.push_back(std::move(address));
    }
    freeaddrinfo(list);
    return result;
}

}  // namespace platform::detail
