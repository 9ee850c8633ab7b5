#pragma once
// The UDP client: sends a text as one datagram to one peer and never
// receives. Its host is resolved anew at every send.

#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <string_view>

#include "net/Resolver.h"
#include "protocol/DeviceProtocol.h"

namespace tirv {

// The client's host rules: "LOCALHOST" in any letter case is 127.0.0.1; four
// parts (split at the first three ".", the fourth the whole rest), each read
// by ParseInteger as 0..255, are that address; anything else is looked up by
// the resolver, the empty text as the local host name.
in_addr ResolveUdpHost(std::string_view host, const Resolver& resolver = SystemResolver::Shared());

class TIdUDPClient {
public:
    explicit TIdUDPClient(const Resolver& resolver = SystemResolver::Shared());
    ~TIdUDPClient();
    TIdUDPClient(const TIdUDPClient&) = delete;
    TIdUDPClient& operator=(const TIdUDPClient&) = delete;

    const std::string& Host() const { return host_; }
    void SetHost(std::string host) { host_ = std::move(host); }
    // Held as set; a send to a port outside 0 to 65535 fails and sends nothing.
    std::int32_t Port() const { return port_; }
    void SetPort(std::int32_t port) { port_ = port; }
    int BufferSize() const { return static_cast<int>(kMaxDatagramBytes); }
    bool BroadcastEnabled() const { return false; }

    // Active means the client holds a socket.
    bool Active() const { return socket_ >= 0; }
    void SetActive(bool active);
    // Creates the socket if there is none; no bind, no datagram.
    void Open();
    void Close();

    // Resolves Host, opens the socket if needed and sends bytes as one
    // datagram to Host and Port.
    void Send(std::string_view bytes);

    // The dotted address the last datagram went to; "" before the first send.
    const std::string& PeerIP() const { return peerIP_; }

    // The source port the system gave the socket; 0 before its first send.
    std::uint16_t LocalPort() const;

private:
    const Resolver& resolver_;
    std::string host_ = "192.168.13.41";
    std::int32_t port_ = 6104;
    int socket_ = -1;
    std::string peerIP_;
};

}  // namespace tirv
