#pragma once
// A TCP listener on a loopback address and the connections it accepts, from
// the peer's side. Nothing here waits on an event loop: a test with one asks
// HasPendingConnection() while it spins, then accepts with no wait.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/Loopback.h"
#include "support/Wait.h"

namespace tirv::test {

class TcpConnection {
public:
    explicit TcpConnection(int fd) : fd_(fd) {}
    ~TcpConnection() { Close(); }
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Sends all of bytes; a failed send fails the test.
    void Send(std::string_view bytes);
    // For a peer on a thread of its own: blocking sends and reads give up
    // after ms, so such a thread never blocks for good.
    void SetBlockingTimeouts(int ms);
    // Blocking; false when the connection failed or timed out first.
    bool SendAll(std::string_view bytes);
    // Blocking: reads until count bytes, the end of the stream or an error;
    // the errno of an error, 0 at the end of the stream or at count.
    int Read(std::string& into, std::size_t count = SIZE_MAX);
    // No more bytes from this side; the other direction stays open.
    void ShutdownSending();
    void Close();
    // A zero linger time turns the close into a reset.
    void Reset();
    // Appends what has arrived so far; false once the other side has closed
    // or reset the connection.
    bool ReadAvailable(std::string& into);
    // Reads and drops what comes until the other side closes or resets the
    // connection (true), or waitMs has passed (false).
    bool WaitForEnd(int waitMs = kPatienceMs);

private:
    int fd_;
};

class TcpListener {
public:
    struct Options {
        std::uint32_t address = kLoopback;
        bool listening = true;  // false: bound only, so a connection is refused
        int receiveBuffer = 0;  // SO_RCVBUF of accepted connections; 0 leaves the system's
    };
    TcpListener() : TcpListener(Options{}) {}
    explicit TcpListener(const Options& options);
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    std::uint16_t Port() const { return port_; }
    bool HasPendingConnection() const;
    // The next connection, waiting up to waitMs for it; null when none came.
    std::unique_ptr<TcpConnection> Accept(int waitMs = kPatienceMs);

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace tirv::test
