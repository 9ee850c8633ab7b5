/*
 * Plays the remote end of a TCP connection with plain blocking sockets. The listener binds, asks
 * the system which port it got, and hands each accepted descriptor to a connection object that
 * owns and closes it. Accept bounds its wait with poll and WaitForEnd with WaitUntil, while
 * SendAll and Read may block without limit unless SetBlockingTimeouts came first.
 */
#include "support/Tcp.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <gtest/gtest.h>

namespace tirv::test {

void TcpConnection::Send(std::string_view bytes) { ASSERT_TRUE(SendAll(bytes)) << "peer send failed, errno " << errno; }

void TcpConnection::SetBlockingTimeouts(int ms) {
    // 1500 ms becomes 1 s and 500000 µs, as the microseconds must stay below a million; 0 ms would
    // mean no timeout.
    const timeval limit{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

bool TcpConnection::SendAll(std::string_view bytes) {
    while (!bytes.empty()) {
        // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed peer
        // an error return instead of a SIGPIPE that ends the process.
        const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

int TcpConnection::Read(std::string& into, std::size_t count) {
    char buffer[65536];
    while (into.size() < count) {
        // What into already holds counts towards count, and the cap keeps the read from taking
        // bytes beyond it.
        const ssize_t got = recv(fd_, buffer, std::min(sizeof buffer, count - into.size()), 0);
        if (got == 0) return 0;
        if (got < 0) return errno;
        into.append(buffer, static_cast<std::size_t>(got));
    }
    return 0;
}

void TcpConnection::ShutdownSending() { shutdown(fd_, SHUT_WR); }

void TcpConnection::Close() {
    if (fd_ >= 0) close(fd_);
    // Makes a second Close harmless, such as the destructor's after Reset.
    fd_ = -1;
}

void TcpConnection::Reset() {
    const linger abort{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    Close();
}

bool TcpConnection::ReadAvailable(std::string& into) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        // An empty queue is the one error that means the connection still stands; 0 is the end of
        // the stream.
        if (got <= 0) return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        into.append(buffer, static_cast<std::size_t>(got));
    }
}

bool TcpConnection::WaitForEnd(int waitMs) {
    std::string ignored;
    return WaitUntil([&] {
        ignored.clear();
        return !ReadAvailable(ignored);
    }, waitMs);
}

TcpListener::TcpListener(const Options& options) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (options.receiveBuffer > 0) {
        // Set before listen, because accepted sockets inherit the buffer size from the listening
        // one.
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer, sizeof options.receiveBuffer);
    }
    const sockaddr_in local = Endpoint(options.address, 0);
    EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0)
        << "cannot bind a TCP socket on " << Dotted(options.address);
    if (options.listening) {
        EXPECT_EQ(listen(fd_, 8), 0);
    }
    port_ = LocalPort(fd_);
}

TcpListener::~TcpListener() {
    if (fd_ >= 0) close(fd_);
}

bool TcpListener::HasPendingConnection() const {
    pollfd wait{fd_, POLLIN, 0};
    return poll(&wait, 1, 0) == 1;
}

std::unique_ptr<TcpConnection> TcpListener::Accept(int waitMs) {
    pollfd wait{fd_, POLLIN, 0};
    if (poll(&wait, 1, waitMs) != 1) return nullptr;
    const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return nullptr;
    return std::make_unique<TcpConnection>(connection);
}

}  // namespace tirv::test
