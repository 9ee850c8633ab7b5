#pragma once
// The UDP listener: receives datagrams on a list of local bindings, on the
// event loop of the thread that created it (the user-interface thread). Each
// open binding has a socket notifier; the datagrams that wait are read one at
// a time and each is handled completely before the next is read.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/DeviceProtocol.h"

class QSocketNotifier;

namespace tirv {

// One local binding of the listener.
class TIdSocketHandle {
public:
    TIdSocketHandle(std::string ip, std::int32_t port);
    ~TIdSocketHandle();
    TIdSocketHandle(const TIdSocketHandle&) = delete;
    TIdSocketHandle& operator=(const TIdSocketHandle&) = delete;

    const std::string IP;     // empty: all local addresses
    const std::int32_t Port;  // only the low 16 bits are used

    bool HandleAllocated() const { return socket_ >= 0; }
    int Handle() const { return socket_; }
    // The port the socket is bound to; 0 without a socket.
    std::uint16_t LocalPort() const;
    // This binding's address in messages: "<IP or 0.0.0.0>:<port>".
    std::string Endpoint() const;

    // The source of the last datagram this binding received.
    std::string PeerIP() const;
    std::uint16_t PeerPort() const { return ntohs(peer_.sin_port); }

    // One datagram from this binding's socket to the source of its last
    // datagram (the echo). Failures as the client's send.
    void SendToPeer(std::string_view bytes) const;

private:
    friend class TIdUDPServer;
    int socket_ = -1;
    std::uint16_t boundPort_ = 0;  // LocalPort() while open, read once
    sockaddr_in peer_{};
    // Made at the first activation that opens the binding, kept for its life.
    std::unique_ptr<QSocketNotifier> notifier_;
};

class TIdUDPServer {
public:
    using TUDPReadEvent = std::function<void(const std::string& data, TIdSocketHandle& binding)>;
    static constexpr std::int32_t kDefaultPort = 8090;

    TIdUDPServer();  // on the user-interface thread
    ~TIdUDPServer();  // deactivates and closes every socket
    TIdUDPServer(const TIdUDPServer&) = delete;
    TIdUDPServer& operator=(const TIdUDPServer&) = delete;

    std::int32_t DefaultPort() const { return kDefaultPort; }
    int BufferSize() const { return static_cast<int>(kMaxDatagramBytes); }

    // The binding on ip (empty: all local addresses) and port. When the list
    // already holds one with that IP and the same low 16 bits of its port,
    // that one is returned and nothing is added. While the listener is
    // active the binding is opened at once; a binding that cannot be bound
    // stays in the list unopened and fails with the ESocketError of an
    // activation. The reference stays valid for the listener's life.
    TIdSocketHandle& AddBinding(const std::string& ip = "", std::int32_t port = kDefaultPort);
    const std::deque<TIdSocketHandle>& Bindings() const { return bindings_; }

    bool Active() const { return active_; }
    // Activation opens every binding in list order and starts reading; the
    // first binding that cannot bind ends it with ESocketError, leaving the
    // earlier ones open and the listener inactive. Deactivation stops reading
    // at once, also inside a handler, and closes every binding's socket.
    // Either does nothing when the listener is already in that state.
    void SetActive(bool active);

    // The binding whose socket the last failed opening could not bind (the
    // ESocketError's); nothing once an activation or addition succeeds.
    const TIdSocketHandle* FailedBinding() const { return failed_; }
    // Closes one binding's socket; it stays in the list, unopened, and an
    // activation opens it again.
    void Release(TIdSocketHandle& binding);
    // The binding's last datagram came from one of this listener's own open
    // sockets: an address of this computer and the port of an open binding.
    // An echo to it would loop, or answer a forgery.
    bool FromOwnBinding(const TIdSocketHandle& binding) const;

    // Runs for every datagram; what it raises is dropped.
    TUDPReadEvent OnUDPRead;
    // Runs once the datagrams read together, in one return of the listener
    // to the event loop, have all been handled; what it raises is dropped.
    std::function<void()> OnBurstEnd;

private:
    void Activate();
    void Deactivate();
    void OpenBinding(TIdSocketHandle& binding);
    void CloseBinding(TIdSocketHandle& binding);
    // Reading starts: the binding's notifier watches its socket.
    void Listen(TIdSocketHandle& binding);
    // What the binding's notifier runs: reads and handles its datagrams one
    // at a time until none waits, the listener stops, or a burst's limit is
    // reached (then the event loop runs, and the notifier fires again).
    void ReadBurst(TIdSocketHandle& binding);
    // One datagram from binding's socket, handled; false when none waited.
    bool Receive(TIdSocketHandle& binding);

    static constexpr int kBurstDatagrams = 256;
    static constexpr std::chrono::milliseconds kBurstTime{5};

    std::deque<TIdSocketHandle> bindings_;
    const TIdSocketHandle* failed_ = nullptr;
    // The one receive buffer of an activation.
    std::string buffer_;
    bool active_ = false;
    unsigned activation_ = 0;  // tells a burst that its activation has ended
    bool reading_ = false;     // a burst runs further up the stack
    // Bindings whose notifier fired inside a handler: quiet until the burst ends.
    std::vector<TIdSocketHandle*> waiting_;
};

}  // namespace tirv
