#pragma once
// The UDP peer of the tests of objects on the Qt event loop (the listener,
// the client, the window): the shared loopback peer, whose Receive runs the
// event loop while it waits, so the object under test can answer.

#include <arpa/inet.h>
#include <cstdint>
#include <optional>

#include "support/EventLoop.h"
#include "support/Loopback.h"

namespace tirv::test {

// Generous: only a broken build runs into it.
inline constexpr int kWaitMs = 10000;

inline sockaddr_in LoopbackAddress(std::uint16_t port) { return Endpoint(kLoopback, port); }

// A UDP socket on 127.0.0.1 unless told (address in network byte order, as
// the socket calls take it); a failed bind only shows in Bound().
class LoopbackPeer : public UdpPeer {
public:
    explicit LoopbackPeer(std::uint16_t port = 0, in_addr_t address = htonl(INADDR_LOOPBACK))
        : UdpPeer(port, ntohl(address), OnFailure::Report) {}

    std::optional<Datagram> TryReceive() const { return UdpPeer::Receive(0); }
    // Waits for one datagram while the event loop runs.
    std::optional<Datagram> Receive() const {
        std::optional<Datagram> got;
        SpinUntil([&] { return (got = TryReceive()).has_value(); }, kWaitMs);
        return got;
    }
};

}  // namespace tirv::test
