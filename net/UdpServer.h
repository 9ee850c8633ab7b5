#pragma once
// The UDP listener: receives datagrams on a list of local bindings with one
// thread per activation, which waits for them and hands them to the
// user-interface thread (the thread that created the listener); that thread
// reads and handles them one at a time.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <string_view>

#include "net/HandOver.h"

namespace tirv {

// One local binding of the listener.
class TIdSocketHandle {
public:
    std::string IP;  // empty: all local addresses
    std::int32_t Port = 0;  // only the low 16 bits are used

    bool HandleAllocated() const { return socket_ >= 0; }
    int Handle() const { return socket_; }
    // The port the socket is bound to; 0 without a socket.
    std::uint16_t LocalPort() const;

    // The source of the last datagram this binding received.
    std::string PeerIP() const;
    std::uint16_t PeerPort() const { return ntohs(peer_.sin_port); }

    // One datagram from this binding's socket to the source of its last
    // datagram (the echo). Failures as the client's send.
    void SendToPeer(std::string_view bytes) const;

private:
    friend class TIdUDPServer;
    int socket_ = -1;
    sockaddr_in peer_{};
};

class TIdUDPServer {
public:
    using TUDPReadEvent = std::function<void(const std::string& data, TIdSocketHandle& binding)>;

    TIdUDPServer();  // on the user-interface thread
    ~TIdUDPServer();  // deactivates and closes every socket
    TIdUDPServer(const TIdUDPServer&) = delete;
    TIdUDPServer& operator=(const TIdUDPServer&) = delete;

    std::int32_t DefaultPort() const { return 8090; }
    int BufferSize() const { return 8192; }

    // Appends a binding with IP empty and Port = DefaultPort(), not opened.
    // The reference stays valid for the listener's life.
    TIdSocketHandle& AddBinding();
    const std::deque<TIdSocketHandle>& Bindings() const { return bindings_; }

    bool Active() const { return handOver_.Running(); }
    // Activation opens every binding in list order and starts the listener
    // thread; the first binding that cannot bind ends it with ESocketError,
    // leaving the earlier ones open and the listener inactive. Deactivation
    // stops the thread, waits for its end and closes every binding's socket.
    // Either does nothing when the listener is already in that state.
    void SetActive(bool active);

    // Runs on the user-interface thread for every datagram; what it raises is
    // dropped.
    TUDPReadEvent OnUDPRead;

private:
    void Activate();
    void Deactivate();
    void OpenBinding(TIdSocketHandle& binding);
    // The listener thread: waits until a binding has a datagram and hands the
    // user-interface thread HandleWaiting().
    void Listen();
    // User-interface thread: reads and handles the datagrams that wait, one
    // at a time in binding order, until none waits, the listener stops, or
    // a burst's limit is reached.
    void HandleWaiting();
    // One datagram from binding's socket, handled; false when none waited.
    bool Receive(TIdSocketHandle& binding);

    static constexpr int kBurstDatagrams = 256;
    static constexpr std::chrono::milliseconds kBurstTime{5};

    // Guards the list's growth and the sockets against the thread that
    // collects them for its wait.
    mutable std::mutex bindingsMutex_;
    std::deque<TIdSocketHandle> bindings_;
    // The one receive buffer of an activation, used on the user-interface thread.
    std::string buffer_;
    unsigned activation_ = 0;  // tells a burst that its activation has ended
    HandOver handOver_;
};

}  // namespace tirv
