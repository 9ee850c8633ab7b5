#include "net/UdpServer.h"

#include <QSocketNotifier>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <sys/socket.h>
#include <utility>

#include "net/Resolver.h"
#include "net/SocketErrors.h"
#include "net/UdpClient.h"
#include "net/UdpSocket.h"

namespace tirv {

TIdSocketHandle::TIdSocketHandle(std::string ip, std::int32_t port) : IP(std::move(ip)), Port(port) {}

TIdSocketHandle::~TIdSocketHandle() = default;

std::uint16_t TIdSocketHandle::LocalPort() const { return LocalPortOf(socket_); }

std::string TIdSocketHandle::Endpoint() const {
    return (IP.empty() ? std::string("0.0.0.0") : IP) + ":" + std::to_string(static_cast<std::uint16_t>(Port));
}

std::string TIdSocketHandle::PeerIP() const { return Dotted(peer_.sin_addr); }

void TIdSocketHandle::SendToPeer(std::string_view bytes) const { SendDatagram(socket_, peer_, bytes); }

namespace {

// 127.0.0.0/8, or the address of one of this computer's interfaces.
bool IsAddressOfThisComputer(in_addr address) {
    if ((ntohl(address.s_addr) >> 24) == 127) return true;
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) return false;
    bool found = false;
    for (const ifaddrs* entry = interfaces; entry != nullptr && !found; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        found = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr == address.s_addr;
    }
    freeifaddrs(interfaces);
    return found;
}

}  // namespace

TIdUDPServer::TIdUDPServer() = default;

TIdUDPServer::~TIdUDPServer() {
    Deactivate();
    // Sockets that a failed activation left open.
    for (auto& binding : bindings_) CloseBinding(binding);
}

TIdSocketHandle& TIdUDPServer::AddBinding(const std::string& ip, std::int32_t port) {
    const auto samePort = [port](std::int32_t other) {
        return static_cast<std::uint16_t>(other) == static_cast<std::uint16_t>(port);
    };
    const auto equal = std::find_if(bindings_.begin(), bindings_.end(), [&](const TIdSocketHandle& binding) {
        return binding.IP == ip && samePort(binding.Port);
    });
    TIdSocketHandle& binding = equal != bindings_.end() ? *equal : bindings_.emplace_back(ip, port);
    failed_ = nullptr;
    // A new one, or an equal one that failed to open, while the listener is active.
    if (active_ && !binding.HandleAllocated()) {
        OpenBinding(binding);
        Listen(binding);
    }
    return binding;
}

void TIdUDPServer::SetActive(bool active) { active ? Activate() : Deactivate(); }

void TIdUDPServer::Activate() {
    if (active_) return;
    failed_ = nullptr;
    for (auto& binding : bindings_) OpenBinding(binding);
    active_ = true;
    ++activation_;
    buffer_.assign(static_cast<std::size_t>(BufferSize()), '\0');
    for (auto& binding : bindings_) Listen(binding);
}

void TIdUDPServer::Deactivate() {
    if (!active_) return;
    active_ = false;
    ++activation_;
    waiting_.clear();
    for (auto& binding : bindings_) CloseBinding(binding);
    // A burst further up the stack has handed its datagram over as a copy.
    std::string().swap(buffer_);
}

void TIdUDPServer::OpenBinding(TIdSocketHandle& binding) {
    // One still open from an earlier, failed activation.
    CloseBinding(binding);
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
        failed_ = &binding;
        throw;
    }
    binding.socket_ = fd;
    binding.boundPort_ = LocalPortOf(fd);
}

void TIdUDPServer::Release(TIdSocketHandle& binding) { CloseBinding(binding); }

bool TIdUDPServer::FromOwnBinding(const TIdSocketHandle& binding) const {
    // The port first: the address needs a look at the interfaces.
    const std::uint16_t port = binding.PeerPort();
    const bool ownPort = std::any_of(bindings_.begin(), bindings_.end(), [port](const TIdSocketHandle& own) {
        return own.HandleAllocated() && own.boundPort_ == port;
    });
    return ownPort && IsAddressOfThisComputer(binding.peer_.sin_addr);
}

void TIdUDPServer::CloseBinding(TIdSocketHandle& binding) {
    // Quiet before its socket goes; it may be the one whose burst runs now.
    if (binding.notifier_) binding.notifier_->setEnabled(false);
    CloseSocket(binding.socket_);
    binding.boundPort_ = 0;
}

void TIdUDPServer::Listen(TIdSocketHandle& binding) {
    if (!binding.notifier_) {
        binding.notifier_ = std::make_unique<QSocketNotifier>(QSocketNotifier::Read);
        QObject::connect(binding.notifier_.get(), &QSocketNotifier::activated, binding.notifier_.get(),
                         [this, &binding] { ReadBurst(binding); });
    }
    binding.notifier_->setSocket(binding.socket_);
    binding.notifier_->setEnabled(true);
}

void TIdUDPServer::ReadBurst(TIdSocketHandle& binding) {
    if (reading_) {
        // A handler runs an event loop of its own: this binding waits until
        // the datagram in hand has been handled, so none is handled inside another.
        binding.notifier_->setEnabled(false);
        waiting_.push_back(&binding);
        return;
    }
    reading_ = true;
    const unsigned activation = activation_;
    // Back to the event loop after a while, so that the window stays responsive under a flood.
    const auto until = std::chrono::steady_clock::now() + kBurstTime;
    for (int burst = 0; burst < kBurstDatagrams; ++burst) {
        if (!Receive(binding) || activation_ != activation) break;
        if (std::chrono::steady_clock::now() >= until) break;
    }
    reading_ = false;
    if (OnBurstEnd) {
        try {
            OnBurstEnd();
        } catch (...) {
        }
    }
    for (TIdSocketHandle* waiting : std::exchange(waiting_, {})) {
        if (waiting->HandleAllocated()) waiting->notifier_->setEnabled(true);
    }
}

bool TIdUDPServer::Receive(TIdSocketHandle& binding) {
    if (binding.socket_ < 0) return false;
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
