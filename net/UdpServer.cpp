#include "net/UdpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <utility>
#include <vector>

#include "net/SocketErrors.h"
#include "net/UdpClient.h"
#include "net/UdpSocket.h"

namespace tirv {

std::uint16_t TIdSocketHandle::LocalPort() const { return LocalPortOf(socket_); }

std::string TIdSocketHandle::PeerIP() const {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer_.sin_addr, text, sizeof text);
    return text;
}

void TIdSocketHandle::SendToPeer(std::string_view bytes) const { SendDatagram(socket_, peer_, bytes); }

TIdUDPServer::TIdUDPServer() = default;

TIdUDPServer::~TIdUDPServer() {
    Deactivate();
    // Sockets that a failed activation left open.
    std::lock_guard lock(bindingsMutex_);
    for (auto& binding : bindings_) CloseSocket(binding.socket_);
}

TIdSocketHandle& TIdUDPServer::AddBinding() {
    std::lock_guard lock(bindingsMutex_);
    TIdSocketHandle& binding = bindings_.emplace_back();
    binding.Port = DefaultPort();
    return binding;
}

void TIdUDPServer::SetActive(bool active) { active ? Activate() : Deactivate(); }

void TIdUDPServer::Activate() {
    if (Active()) return;
    // Only this thread changes the list, so it walks it without the lock.
    for (auto& binding : bindings_) OpenBinding(binding);
    ++activation_;
    buffer_.assign(static_cast<std::size_t>(BufferSize()), '\0');
    handOver_.Start([this] { Listen(); });
}

void TIdUDPServer::Deactivate() {
    if (!Active()) return;
    handOver_.Stop();
    {
        std::lock_guard lock(bindingsMutex_);
        for (auto& binding : bindings_) CloseSocket(binding.socket_);
    }
    std::string().swap(buffer_);
}

void TIdUDPServer::OpenBinding(TIdSocketHandle& binding) {
    {
        // One still open from an earlier, failed activation.
        std::lock_guard lock(bindingsMutex_);
        CloseSocket(binding.socket_);
    }
    int fd = OpenUdpSocket();
    try {
        in_addr local{};
        local.s_addr = htonl(INADDR_ANY);
        if (!binding.IP.empty()) local = ResolveUdpHost(binding.IP);
        const sockaddr_in address = MakeAddress(local, binding.Port);
        // No SO_REUSEADDR: a second binding on a taken address and port must fail.
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (errno == EADDRINUSE) {
                throw ESocketError("Could not bind socket. Address and port are already in use.", WSAEADDRINUSE);
            }
            throw ESocketError::FromCode(SocketErrorFromErrno(errno));
        }
    } catch (...) {
        CloseSocket(fd);
        throw;
    }
    std::lock_guard lock(bindingsMutex_);
    binding.socket_ = fd;
}

void TIdUDPServer::Listen() {
    std::vector<pollfd> waits;
    while (!handOver_.StopRequested()) {
        waits.clear();
        {
            // Bindings added while active have no socket until the next activation.
            std::lock_guard lock(bindingsMutex_);
            for (auto& binding : bindings_) {
                if (binding.socket_ >= 0) waits.push_back({binding.socket_, POLLIN, 0});
            }
        }
        waits.push_back({handOver_.StopFd(), POLLIN, 0});
        if (poll(waits.data(), waits.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        const bool readable = std::any_of(waits.begin(), waits.end() - 1, [](const pollfd& w) { return w.revents != 0; });
        // The user-interface thread reads what waits itself, one datagram at a
        // time, each handled before the next is read: one hand-over serves a
        // burst, and datagrams still wait in the sockets, never here.
        if (readable && !handOver_.StopRequested()) handOver_.Post([this] { HandleWaiting(); });
    }
}

void TIdUDPServer::HandleWaiting() {
    const unsigned activation = activation_;
    const auto stopped = [&] { return handOver_.StopRequested() || activation_ != activation; };
    // Back to the event loop after a while, so that the window stays responsive under a flood.
    const auto until = std::chrono::steady_clock::now() + kBurstTime;
    for (int burst = 0; burst < kBurstDatagrams && !stopped(); ++burst) {
        bool received = false;
        // Only this thread opens and closes sockets and grows the list, so it
        // reads them without the lock; a handler may add bindings meanwhile.
        for (std::size_t i = 0; i < bindings_.size() && !stopped(); ++i) {
            if (bindings_[i].socket_ >= 0 && Receive(bindings_[i])) received = true;
        }
        if (!received || std::chrono::steady_clock::now() >= until) return;
    }
}

bool TIdUDPServer::Receive(TIdSocketHandle& binding) {
    sockaddr_in source{};
    iovec part{buffer_.data(), buffer_.size()};
    msghdr message{};
    message.msg_name = &source;
    message.msg_namelen = sizeof source;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    const ssize_t length = recvmsg(binding.socket_, &message, MSG_DONTWAIT);
    if (length < 0) return errno != EAGAIN && errno != EWOULDBLOCK;  // nothing waits: false
    // A datagram longer than the buffer is lost without a word.
    if ((message.msg_flags & MSG_TRUNC) != 0) return true;
    binding.peer_ = source;
    try {
        if (OnUDPRead) OnUDPRead(std::string(buffer_.data(), static_cast<std::size_t>(length)), binding);
    } catch (...) {
        // A handler's failure ends that datagram's handling only, unreported.
    }
    return true;
}

}  // namespace tirv
