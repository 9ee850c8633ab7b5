/*
 * Sends datagrams to a host that may be given as localhost, a dotted address or a name. Send
 * checks the port, resolves the host, opens the socket if there is none and sends, in that order,
 * so a bad port or a failed lookup creates no socket. The socket then stays open for later sends
 * until Close or the destructor.
 */
#include "net/UdpClient.h"

#include <arpa/inet.h>
#include <array>
#include <optional>

#include "protocol/DeviceProtocol.h"
#include "net/UdpSocket.h"

namespace tirv {

namespace {

bool IsLocalhost(std::string_view host) {
    constexpr std::string_view kLocalhost = "LOCALHOST";
    if (host.size() != kLocalhost.size()) return false;
    for (std::size_t i = 0; i < host.size(); ++i) {
        char c = host[i];
        // Only ASCII letters are folded, so the result does not depend on the locale.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != kLocalhost[i]) return false;
    }
    return true;
}

std::optional<in_addr> ReadDottedAddress(std::string_view host) {
    std::array<std::string_view, 4> parts;
    std::string_view rest = host;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto dot = rest.find('.');
        // Fewer than three dots means this is no dotted address, and the caller goes on to a
        // lookup.
        if (dot == std::string_view::npos) return std::nullopt;
        parts[i] = rest.substr(0, dot);
        rest.remove_prefix(dot + 1);
    }
    parts[3] = rest;

    std::uint32_t address = 0;
    for (const auto part : parts) {
        std::int32_t value = 0;
        try {
            value = ParseInteger(part);
        } catch (const ConversionError&) {
            return std::nullopt;
        }
        if (value < 0 || value > 255) return std::nullopt;
        address = (address << 8) | static_cast<std::uint32_t>(value);
    }
    in_addr result{};
    result.s_addr = htonl(address);
    return result;
}

}  // namespace

in_addr ResolveUdpHost(std::string_view host, const Resolver& resolver) {
    if (IsLocalhost(host)) {
        in_addr loopback{};
        loopback.s_addr = htonl(INADDR_LOOPBACK);
        return loopback;
    }
    if (const auto dotted = ReadDottedAddress(host)) return *dotted;
    return resolver.LookupHost(host.empty() ? resolver.HostName() : std::string(host));
}

TIdUDPClient::TIdUDPClient(const Resolver& resolver) : resolver_(resolver) {}

TIdUDPClient::~TIdUDPClient() { Close(); }

void TIdUDPClient::SetActive(bool active) { active ? Open() : Close(); }

void TIdUDPClient::Open() {
    if (socket_ < 0) socket_ = OpenUdpSocket();
}

void TIdUDPClient::Close() { CloseSocket(socket_); }

void TIdUDPClient::Send(std::string_view bytes) {
    // A port outside 16 bits is refused rather than cut to another port.
    CheckPortNumber(port_);
    const sockaddr_in peer = MakeAddress(ResolveUdpHost(host_, resolver_), port_);
    Open();
    SendDatagram(socket_, peer, bytes);
    // Set last, so a send that throws leaves the address of the earlier datagram in place.
    peerIP_ = Dotted(peer.sin_addr);
}

std::uint16_t TIdUDPClient::LocalPort() const { return LocalPortOf(socket_); }

}  // namespace tirv
