#include "fleet/Fleet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "net/Resolver.h"
#include "net/SocketErrors.h"
#include "net/UdpSocket.h"

namespace tirv::fleet {

namespace {

// A burst of replies from thousands of devices fits without loss.
constexpr int kSocketBuffer = 8 << 20;
// Datagrams read or sent in one turn of the loop, so receiving keeps up with
// sending at any rate.
constexpr int kReceiveBurst = 512;
constexpr int kSendBurst = 64;
constexpr auto kLongestWait = std::chrono::milliseconds(100);
// How long a full send buffer rests the sending; readiness to write is no
// promise that the next datagram fits.
constexpr auto kFullBufferPause = std::chrono::milliseconds(5);

std::string SendErrorText(int errnoValue) {
    const std::string text = SocketErrorText(SocketErrorFromErrno(errnoValue));
    return text.empty() ? std::string(std::strerror(errnoValue)) : text;
}

bool BufferFull(int errnoValue) { return errnoValue == EAGAIN || errnoValue == EWOULDBLOCK || errnoValue == ENOBUFS; }

}  // namespace

Fleet::Fleet(const FleetOptions& options, const Resolver& names)
    : options_(options), names_(names), buffer_(kMaxReplySize + 1) {
    fd_ = OpenUdpSocket();
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    // Past the system's cap when we may (root), else as far as it allows. The
    // send buffer also holds every request to an address whose link-layer
    // address is still being looked up, up to seconds for an absent device.
    if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &kSocketBuffer, sizeof kSocketBuffer) != 0) {
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer);
    }
    if (setsockopt(fd_, SOL_SOCKET, SO_SNDBUFFORCE, &kSocketBuffer, sizeof kSocketBuffer) != 0) {
        setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
    }
    in_addr local{};
    local.s_addr = htonl(options.bindAddress);
    const sockaddr_in address = MakeAddress(local, options.replyPort);
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        CloseSocket(fd_);
        throw BindError(std::strerror(error), error);
    }
    if (options.rate > 0) interval_ = std::chrono::nanoseconds(1'000'000'000LL / options.rate);
    nextSend_ = Clock::now();
}

Fleet::~Fleet() { CloseSocket(fd_); }

void Fleet::Read(std::uint32_t address, ReadDone done) {
    PendingRead read{nextId_++, std::move(done), 0, std::nullopt};
    const auto [it, first] = reads_.try_emplace(address);
    if (!first) {
        it->second.waiting.push_back(std::move(read));
        return;
    }
    it->second.current = std::move(read);
    StartAttempt(address);
}

void Fleet::Send(std::uint32_t address, std::function<std::string()> bytes, SendDone done) {
    sends_.push_back(Outgoing{address, std::move(bytes), std::move(done)});
}

std::uint64_t Fleet::After(std::chrono::milliseconds delay, std::function<void()> action) {
    const std::uint64_t id = nextId_++;
    timers_.push(Timer{Clock::now() + delay, id, std::move(action)});
    return id;
}

void Fleet::Cancel(std::uint64_t timer) { cancelled_.insert(timer); }

void Fleet::DropCancelledTimers() {
    while (!timers_.empty() && cancelled_.erase(timers_.top().id) > 0) timers_.pop();
}

Fleet::PendingRead* Fleet::Front(std::uint32_t address, std::uint64_t id) {
    const auto it = reads_.find(address);
    if (it == reads_.end() || it->second.current.id != id) return nullptr;
    return &it->second.current;
}

void Fleet::StartAttempt(std::uint32_t address) {
    const std::uint64_t id = reads_.at(address).current.id;
    Send(address, [] { return std::string(kReadRequest); }, [this, address, id](const std::string& error) {
        PendingRead* read = Front(address, id);
        if (read == nullptr) return;
        if (!error.empty()) {
            Complete(address, ReadOutcome{ReadOutcome::Kind::SendError, {}, error});
            return;
        }
        const int attempt = ++read->attempts;
        read->timer = After(std::chrono::duration_cast<std::chrono::milliseconds>(options_.timeout), [this, address, id, attempt] {
            PendingRead* pending = Front(address, id);
            if (pending == nullptr || pending->attempts != attempt) return;
            pending->timer = 0;  // this one, which has fired
            if (attempt <= options_.retries) {
                StartAttempt(address);
            } else if (pending->badText) {
                Complete(address, ReadOutcome{ReadOutcome::Kind::BadReply, {}, *pending->badText});
            } else {
                Complete(address, ReadOutcome{ReadOutcome::Kind::NoReply, {}, {}});
            }
        });
    });
}

void Fleet::Complete(std::uint32_t address, ReadOutcome outcome) {
    const auto it = reads_.find(address);
    ReadQueue& queue = it->second;
    ReadDone done = std::move(queue.current.done);
    // A reply ends the wait for it; a timer that ended the read has fired.
    if (queue.current.timer != 0) Cancel(queue.current.timer);
    if (queue.waiting.empty()) {
        reads_.erase(it);
    } else {
        queue.current = std::move(queue.waiting.front());
        queue.waiting.erase(queue.waiting.begin());
        StartAttempt(address);
    }
    done(outcome);
}

void Fleet::HandleDatagram(std::uint32_t address, std::uint16_t port, std::string_view data) {
    const auto it = reads_.find(address);
    // Only an address asked, and only once its request is out.
    if (it == reads_.end() || it->second.current.attempts == 0) return;
    // Our own read request, sent to an address of this computer: no answer at all.
    if (data == kReadRequest && port == options_.replyPort) return;
    const auto settings = DecodeCompleteReply(data);
    if (!settings) {
        it->second.current.badText = std::string(data);
        return;
    }
    if (options_.echo) {
        // The device sees the exchange the window's listener gives it.
        in_addr from{};
        from.s_addr = htonl(address);
        const std::string echo = EchoText(names_.HostName(), data);
        const sockaddr_in to = MakeAddress(from, port);
        sendto(fd_, echo.data(), echo.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    Complete(address, ReadOutcome{ReadOutcome::Kind::Settings, *settings, {}});
}

void Fleet::ReceiveWaiting() {
    for (int i = 0; i < kReceiveBurst; ++i) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        // MSG_TRUNC gives the datagram's real length, so an oversized one is seen as such.
        const ssize_t size = recvfrom(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT | MSG_TRUNC,
                                      reinterpret_cast<sockaddr*>(&from), &length);
        if (size < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            continue;  // a pending error of an earlier send
        }
        if (static_cast<std::size_t>(size) > kMaxReplySize || from.sin_family != AF_INET) continue;
        HandleDatagram(ntohl(from.sin_addr.s_addr), ntohs(from.sin_port),
                       std::string_view(buffer_.data(), static_cast<std::size_t>(size)));
    }
}

void Fleet::FireDueTimers() {
    const auto now = Clock::now();
    for (DropCancelledTimers(); !timers_.empty() && timers_.top().at <= now; DropCancelledTimers()) {
        auto action = timers_.top().action;
        timers_.pop();
        action();
    }
}

bool Fleet::SendDue() {
    for (int i = 0; i < kSendBurst && !sends_.empty(); ++i) {
        const auto now = Clock::now();
        if (interval_.count() > 0) {
            if (now < nextSend_) return true;
            // After a pause the pace starts afresh instead of catching up in a burst.
            if (now - nextSend_ > interval_) nextSend_ = now;
        }
        Outgoing& next = sends_.front();
        in_addr to{};
        to.s_addr = htonl(next.address);
        const sockaddr_in peer = MakeAddress(to, options_.devicePort);
        const std::string bytes = next.bytes();
        std::string error;
        if (sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&peer),
                   sizeof peer) < 0) {
            if (BufferFull(errno)) return false;
            error = SendErrorText(errno);
        }
        nextSend_ += interval_;
        Outgoing sent = std::move(next);
        sends_.pop_front();
        sent.done(error);
    }
    return true;
}

Fleet::Clock::duration Fleet::UntilNextEvent() const {
    const auto now = Clock::now();
    Clock::time_point next = now + kLongestWait;
    if (!sends_.empty()) next = std::min(next, interval_.count() > 0 ? nextSend_ : now);
    if (!timers_.empty()) next = std::min(next, timers_.top().at);
    return std::max(Clock::duration::zero(), next - now);
}

void Fleet::Run(const std::function<void()>& tick) {
    bool socketFull = false;
    for (;;) {
        ReceiveWaiting();
        FireDueTimers();
        socketFull = !SendDue();
        if (tick) tick();
        DropCancelledTimers();
        // With the cancelled timers off the top, any timer left is a live one.
        if (sends_.empty() && reads_.empty() && timers_.empty()) return;

        auto wait = UntilNextEvent();
        if (socketFull) wait = std::max<Clock::duration>(wait, kFullBufferPause);
        pollfd waitFor{fd_, POLLIN, 0};
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        const timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        ppoll(&waitFor, 1, &timeout, nullptr);
    }
}

}  // namespace tirv::fleet
