/*
 * Finds this computer's name and IPv4 addresses by asking the system on each call. The address
 * list is built from the host name, so a failure to read the name surfaces there too. System
 * errors become socket error numbers thrown as ESocketError, while asking for an entry the list
 * lacks throws a plain Failure.
 */
#include "net/HostInfo.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/SocketErrors.h"

namespace tirv {

std::string SystemHostInfo::HostName() const {
    char buffer[250] = {};
    // A name longer than the buffer comes back cut short, which is what we keep.
    if (gethostname(buffer, sizeof buffer) != 0 && errno != ENAMETOOLONG) {
        throw ESocketError::FromCode(SocketErrorFromErrno(errno));
    }
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

std::vector<std::string> SystemHostInfo::AddressList() const {
    const std::string name = HostName();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;  // one socket type, so each address comes once
    addrinfo* found = nullptr;
    const int result = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (result != 0) throw ESocketError::FromCode(SocketErrorFromResolver(result, errno));

    std::vector<std::string> addresses;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        // INET_ADDRSTRLEN is 16, just enough for the longest dotted text, 15 characters, and its
        // NUL.
        inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
        addresses.emplace_back(text);
    }
    freeaddrinfo(found);
    return addresses;
}

std::string LocalAddressAt(const HostInfo& host, int index) {
    const std::vector<std::string> addresses = host.AddressList();
    // With two addresses, 0 and 1 pass while -1 and 2 throw; with an empty list even 0 throws.
    if (index < 0 || static_cast<std::size_t>(index) >= addresses.size()) {
        throw Failure("List index out of bounds (" + std::to_string(index) + ")");
    }
    return addresses[static_cast<std::size_t>(index)];
}

std::string FirstLocalAddress(const HostInfo& host) { return LocalAddressAt(host, 0); }

}  // namespace tirv
