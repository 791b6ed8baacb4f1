// The socket code that platform_posix.cpp and platform_win32.cpp share: Winsock spells addrinfo, getaddrinfo, bind,
// listen and getsockname as POSIX does, and differs only in the socket and length types. Only
// those two files include it.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstdint>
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

// Binds an open stream socket to 127.0.0.1 (or ::1) and `port`, listens, and reports the port it
// got (the chosen one when `port` is 0). False when any step fails; the caller closes the socket.
template <typename native_socket, typename address_length>
bool bind_loopback_and_listen(native_socket sock, int port, bool ipv6, int& bound_port) {
    sockaddr_storage address{};
    address_length size;
    if (ipv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_loopback;
        in6->sin6_port = htons(static_cast<std::uint16_t>(port));
        size = sizeof(sockaddr_in6);
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
        in4->sin_family = AF_INET;
        in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        in4->sin_port = htons(static_cast<std::uint16_t>(port));
        size = sizeof(sockaddr_in);
    }
    if (::bind(sock, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(sock, 64) != 0) return false;
    sockaddr_storage bound{};
    address_length bound_size = sizeof(bound);
    if (::getsockname(sock, reinterpret_cast<sockaddr*>(&bound), &bound_size) != 0) return false;
    bound_port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return true;
}

}  // namespace platform::detail
