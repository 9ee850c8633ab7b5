#include "UdpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <utility>
#include <vector>

#include "SocketErrors.h"
#include "UdpClient.h"
#include "UdpSocket.h"

namespace tirv {

namespace {

constexpr int kAddressInUse = 10048;

}  // namespace

std::string EchoText(const std::string& hostName, const std::string& data) {
    return "Replied from " + hostName + " to \"" + data + "\"";
}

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
    handOver_.Start([this] { Listen(); });
}

void TIdUDPServer::Deactivate() {
    if (!Active()) return;
    handOver_.Stop();
    std::lock_guard lock(bindingsMutex_);
    for (auto& binding : bindings_) CloseSocket(binding.socket_);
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
                throw ESocketError("Could not bind socket. Address and port are already in use.", kAddressInUse);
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
    std::string buffer(static_cast<std::size_t>(BufferSize()), '\0');
    std::vector<pollfd> waits;
    std::vector<TIdSocketHandle*> owners;
    while (!handOver_.StopRequested()) {
        waits.clear();
        owners.clear();
        {
            // Bindings added while active have no socket until the next activation.
            std::lock_guard lock(bindingsMutex_);
            for (auto& binding : bindings_) {
                if (binding.socket_ < 0) continue;
                waits.push_back({binding.socket_, POLLIN, 0});
                owners.push_back(&binding);
            }
        }
        waits.push_back({handOver_.StopFd(), POLLIN, 0});
        if (poll(waits.data(), waits.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (std::size_t i = 0; i < owners.size() && !handOver_.StopRequested(); ++i) {
            if (waits[i].revents != 0) Receive(*owners[i], waits[i].fd, buffer);
        }
    }
}

void TIdUDPServer::Receive(TIdSocketHandle& binding, int fd, std::string& buffer) {
    sockaddr_in source{};
    iovec part{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_name = &source;
    message.msg_namelen = sizeof source;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    const ssize_t length = recvmsg(fd, &message, MSG_DONTWAIT);
    // A failed read or a datagram longer than the buffer is lost without a word.
    if (length < 0 || (message.msg_flags & MSG_TRUNC) != 0) return;

    handOver_.Post([this, &binding, source, data = buffer.substr(0, static_cast<std::size_t>(length))] {
        binding.peer_ = source;
        if (OnUDPRead) OnUDPRead(data, binding);
    });
}

}  // namespace tirv
