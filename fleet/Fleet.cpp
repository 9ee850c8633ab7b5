#include "fleet/Fleet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "net/Resolver.h"
#include "net/SocketErrors.h"
#include "net/UdpSocket.h"

namespace tirv::fleet {

namespace {

// A burst of replies from thousands of devices fits without loss.
constexpr int kSocketBuffer = 8 << 20;
// Datagrams in one sendmmsg or recvmmsg; the receive batches of one turn of
// the loop, so receiving keeps up with sending at any rate.
constexpr std::size_t kBatch = 1024;
constexpr int kReceiveBatches = 4;
// A reply's first bytes go to a small buffer of its own, the rest (a long or
// oversized datagram, rare) to a part of a larger area that stays untouched,
// so unused, until such a datagram comes.
constexpr std::size_t kSmallReply = 512;
constexpr std::size_t kReplyRest = kMaxDatagramBytes + 1 - kSmallReply;
constexpr auto kLongestWait = std::chrono::milliseconds(100);
// How long a full send buffer rests the sending; readiness to write is no
// promise that the next datagram fits.
constexpr auto kFullBufferPause = std::chrono::milliseconds(5);
// The echo's host name is read again at most this often.
constexpr auto kHostNameAge = std::chrono::seconds(1);

std::string SendErrorText(int errnoValue) {
    const std::string text = SocketErrorText(SocketErrorFromErrno(errnoValue));
    return text.empty() ? std::string(std::strerror(errnoValue)) : text;
}

bool BufferFull(int errnoValue) { return errnoValue == EAGAIN || errnoValue == EWOULDBLOCK || errnoValue == ENOBUFS; }

sockaddr_in Peer(std::uint32_t address, std::uint16_t port) {
    in_addr to{};
    to.s_addr = htonl(address);
    return MakeAddress(to, port);
}

// One datagram's header in a batch of sendmmsg or recvmmsg: its peer and its parts.
void SetHeader(mmsghdr& header, sockaddr_in& peer, iovec* parts, std::size_t count) {
    header = mmsghdr{};
    header.msg_hdr.msg_name = &peer;
    header.msg_hdr.msg_namelen = sizeof(sockaddr_in);
    header.msg_hdr.msg_iov = parts;
    header.msg_hdr.msg_iovlen = count;
}

}  // namespace

struct Fleet::Batches {
    // Sending: the requests' and commands' bytes and peers.
    std::array<mmsghdr, kBatch> sendHeaders{};
    std::array<iovec, kBatch> sendParts{};
    std::array<sockaddr_in, kBatch> sendPeers{};
    std::array<std::string, kBatch> sendBytes;
    // Receiving.
    std::array<mmsghdr, kBatch> receiveHeaders{};
    std::array<iovec, 2 * kBatch> receiveParts{};
    std::array<sockaddr_in, kBatch> receivePeers{};
    std::unique_ptr<char[]> small{new char[kBatch * kSmallReply]};
    std::unique_ptr<char[]> rest{new char[kBatch * kReplyRest]};  // never written unless needed
    std::string joined;  // a reply longer than its small buffer, put together
    // The echo texts of one receive batch, one after the other, and where each ends.
    std::string echoes;
    std::vector<std::size_t> echoEnds;
    std::vector<sockaddr_in> echoPeers;
    std::array<mmsghdr, kBatch> echoHeaders{};
    std::array<iovec, kBatch> echoParts{};
};

Fleet::Fleet(const FleetOptions& options, const Resolver& names)
    : options_(options), names_(names), batches_(std::make_unique<Batches>()) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd_ < 0) {
        const int error = errno;
        throw Failure(std::string("cannot open a UDP socket for the devices: ") + std::strerror(error) +
                      (error == EMFILE || error == ENFILE ? " (the limit of open files: ulimit -n)" : ""));
    }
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
    const sockaddr_in address = Peer(options.bindAddress, options.replyPort);
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        CloseSocket(fd_);
        throw BindError(std::strerror(error), error);
    }
    if (options.rate > 0) interval_ = std::chrono::nanoseconds(1'000'000'000LL / options.rate);
    settle_ = std::min<std::chrono::nanoseconds>(options.settle, options.timeout);
    nextSend_ = Clock::now();

    Batches& b = *batches_;
    for (std::size_t i = 0; i < kBatch; ++i) {
        b.receiveParts[2 * i] = iovec{b.small.get() + i * kSmallReply, kSmallReply};
        b.receiveParts[2 * i + 1] = iovec{b.rest.get() + i * kReplyRest, kReplyRest};
    }
}

Fleet::~Fleet() { CloseSocket(fd_); }

void Fleet::Read(std::uint32_t address, ReadDone done) { Read(address, 0, std::move(done)); }

void Fleet::Read(std::uint32_t address, std::uint16_t fromPort, ReadDone done) {
    PendingRead read;
    read.done = std::move(done);
    read.fromPort = fromPort;
    Enqueue(address, std::move(read));
}

void Fleet::Poll(std::uint32_t address, std::uint16_t fromPort, Clock::duration firstGap, Clock::duration within,
                 ReadDone done) {
    PendingRead read;
    read.done = std::move(done);
    read.fromPort = fromPort;
    read.poll = std::make_unique<PollTiming>(PollTiming{firstGap, Clock::now() + within});
    Enqueue(address, std::move(read));
}

void Fleet::AskAgainLater(std::uint32_t address, PendingRead& read) {
    PollTiming& poll = *read.poll;
    const auto now = Clock::now();
    const auto gap = std::min<Clock::duration>(poll.gap, std::max<Clock::duration>(poll.until - now, {}));
    poll.gap *= 2;
    After(gap, [this, address, serial = read.serial] {
        const auto it = reads_.find(address);
        if (it == reads_.end() || it->second.serial != serial || it->second.answered) return;
        if (stopped_ || Clock::now() >= it->second.poll->until) return GiveUp(address, it->second);
        StartAttempt(address, it->second);
    });
}

void Fleet::Enqueue(std::uint32_t address, PendingRead read) {
    if (stopped_) return;
    const auto [it, first] = reads_.try_emplace(address);
    if (!first) {
        waiting_[address].push_back(std::move(read));
        return;
    }
    it->second = std::move(read);
    StartAttempt(address, it->second);
}

void Fleet::Send(std::uint32_t address, std::function<std::string()> bytes, SendDone done) {
    if (stopped_) return;
    outgoing_.push_back(Outgoing{std::move(bytes), std::move(done)});
    sends_.push_back(Queued{address, 0});
}

void Fleet::Stop() {
    stopped_ = true;
    waiting_.clear();
    outgoing_.clear();
    std::deque<Queued> queued;
    queued.swap(sends_);
    for (const Queued& next : queued) {
        const auto it = reads_.find(next.address);
        if (next.serial == 0 || it == reads_.end() || it->second.serial != next.serial || it->second.answered) continue;
        if (it->second.attempts == 0) {
            reads_.erase(it);
        } else {
            GiveUp(next.address, it->second);  // its retry stays unsent
        }
    }
}

std::uint64_t Fleet::After(Clock::duration delay, std::function<void()> action) {
    const std::uint64_t id = nextId_++;
    timers_.push(Timer{Clock::now() + delay, id, std::move(action)});
    return id;
}

void Fleet::Cancel(std::uint64_t timer) { cancelled_.insert(timer); }

void Fleet::DropCancelledTimers() {
    while (!timers_.empty() && cancelled_.erase(timers_.top().id) > 0) timers_.pop();
}

void Fleet::StartAttempt(std::uint32_t address, PendingRead& read) {
    if (nextSerial_ == 0) ++nextSerial_;  // 0 marks a command in the queue
    read.serial = nextSerial_++;
    sends_.push_back(Queued{address, read.serial});
}

void Fleet::Complete(std::uint32_t address, ReadOutcome outcome) {
    const auto it = reads_.find(address);
    ReadDone done = std::move(it->second.done);
    outcome.otherPorts = it->second.otherPorts;
    outcome.attempts = it->second.attempts;
    reads_.erase(it);
    if (const auto w = waiting_.find(address); w != waiting_.end()) {
        PendingRead next = std::move(w->second.front());
        w->second.pop_front();
        if (w->second.empty()) waiting_.erase(w);
        Enqueue(address, std::move(next));
    }
    done(outcome);
}

const std::string& Fleet::EchoHostName() {
    const auto now = Clock::now();
    if (hostNameRead_ == Clock::time_point{} || now - hostNameRead_ >= kHostNameAge) {
        hostName_ = names_.HostName();
        hostNameRead_ = now;
    }
    return hostName_;
}

void Fleet::HandleDatagram(std::uint32_t address, std::uint16_t port, std::string_view data) {
    const auto it = reads_.find(address);
    // Only an address asked, and only once its request is out.
    if (it == reads_.end() || it->second.attempts == 0) return;
    PendingRead& read = it->second;
    // Our own read request, sent to an address of this computer: no answer at all.
    if (data == kReadRequest && port == options_.replyPort) return;
    auto settings = DecodeCompleteReply(data);
    if (!settings) {
        if (!read.answered) read.badText = std::make_unique<std::string>(data);
        return;
    }
    if (read.fromPort != 0 && port != read.fromPort) {
        ++read.otherPorts;
        return;
    }
    if (read.answered) {
        if (data == read.reply->text) return;  // the same reply again, to a retry
        ReadOutcome outcome{ReadOutcome::Kind::BadReply, std::move(read.reply->settings), std::string(data), {}, 0, 0};
        outcome.detail = "two different replies from " + FormatAddress(address);
        Complete(address, std::move(outcome));
        return;
    }
    if (options_.echo) {
        // The device sees the exchange the window's listener gives it.
        Batches& b = *batches_;
        b.echoes += EchoText(EchoHostName(), data);
        b.echoEnds.push_back(b.echoes.size());
        b.echoPeers.push_back(Peer(address, port));
    }
    if (read.poll) return Complete(address, ReadOutcome{ReadOutcome::Kind::Settings, std::move(*settings), {}, {}, port, 0});
    read.answered = true;
    read.port = port;
    read.reply = std::make_unique<FirstReply>(FirstReply{std::string(data), std::move(*settings)});
    settleEnds_.push_back(Deadline{Clock::now() + settle_, address, read.serial});
}

void Fleet::SendEchoes() {
    Batches& b = *batches_;
    for (std::size_t from = 0; from < b.echoEnds.size();) {
        const std::size_t count = std::min(kBatch, b.echoEnds.size() - from);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t start = from + i == 0 ? 0 : b.echoEnds[from + i - 1];
            b.echoParts[i] = iovec{b.echoes.data() + start, b.echoEnds[from + i] - start};
            SetHeader(b.echoHeaders[i], b.echoPeers[from + i], &b.echoParts[i], 1);
        }
        const int sent = sendmmsg(fd_, b.echoHeaders.data(), static_cast<unsigned>(count), MSG_NOSIGNAL);
        // An echo that does not fit is left out: it is a courtesy, not part of the job.
        from += sent > 0 ? static_cast<std::size_t>(sent) : 1;
    }
    b.echoes.clear();
    b.echoEnds.clear();
    b.echoPeers.clear();
}

void Fleet::ReceiveWaiting() {
    Batches& b = *batches_;
    for (int round = 0; round < kReceiveBatches; ++round) {
        for (std::size_t i = 0; i < kBatch; ++i) {
            SetHeader(b.receiveHeaders[i], b.receivePeers[i], &b.receiveParts[2 * i], 2);
        }
        // MSG_TRUNC gives each datagram's real length, so an oversized one is seen as such.
        const int count = recvmmsg(fd_, b.receiveHeaders.data(), kBatch, MSG_DONTWAIT | MSG_TRUNC, nullptr);
        if (count < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            continue;  // a pending error of an earlier send
        }
        for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
            const std::size_t size = b.receiveHeaders[i].msg_len;
            const sockaddr_in& from = b.receivePeers[i];
            if (size > kMaxDatagramBytes || from.sin_family != AF_INET) continue;
            std::string_view data(b.small.get() + i * kSmallReply, std::min(size, kSmallReply));
            if (size > kSmallReply) {
                b.joined.assign(data);
                b.joined.append(b.rest.get() + i * kReplyRest, size - kSmallReply);
                data = b.joined;
            }
            HandleDatagram(ntohl(from.sin_addr.s_addr), ntohs(from.sin_port), data);
        }
        SendEchoes();
        if (static_cast<std::size_t>(count) < kBatch) break;
    }
}

void Fleet::FireDeadlines() {
    const auto now = Clock::now();
    while (!settleEnds_.empty() && settleEnds_.front().at <= now) {
        const Deadline due = settleEnds_.front();
        settleEnds_.pop_front();
        const auto it = reads_.find(due.address);
        if (it == reads_.end() || it->second.serial != due.serial || !it->second.answered) continue;
        ReadOutcome outcome{ReadOutcome::Kind::Settings, std::move(it->second.reply->settings), {}, {}, it->second.port, 0};
        Complete(due.address, std::move(outcome));
    }
    while (!attemptEnds_.empty() && attemptEnds_.front().at <= now) {
        const Deadline due = attemptEnds_.front();
        attemptEnds_.pop_front();
        const auto it = reads_.find(due.address);
        // A read that has a reply ends when it has settled.
        if (it == reads_.end() || it->second.serial != due.serial || it->second.answered) continue;
        PendingRead& read = it->second;
        if (read.attempts <= options_.retries && !stopped_) {
            StartAttempt(due.address, read);
        } else {
            GiveUp(due.address, read);
        }
    }
}

void Fleet::GiveUp(std::uint32_t address, const PendingRead& read) {
    if (read.badText) {
        const std::string text = *read.badText;
        Complete(address, ReadOutcome{ReadOutcome::Kind::BadReply, {}, text, {}, 0, 0});
    } else {
        Complete(address, ReadOutcome{ReadOutcome::Kind::NoReply, {}, {}, {}, 0, 0});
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
    Batches& b = *batches_;
    while (!sends_.empty()) {
        const auto now = Clock::now();
        std::size_t allowed = kBatch;
        if (interval_.count() > 0) {
            if (now < nextSend_) return true;
            // After a pause the pace starts afresh instead of catching up in a burst.
            if (now - nextSend_ > interval_) nextSend_ = now;
            allowed = std::min<std::size_t>(kBatch, 1 + static_cast<std::size_t>((now - nextSend_) / interval_));
        }
        const std::size_t count = std::min(allowed, sends_.size());
        std::size_t command = 0;  // the commands of this batch so far, in outgoing_'s order
        for (std::size_t i = 0; i < count; ++i) {
            const Queued& next = sends_[i];
            b.sendPeers[i] = Peer(next.address, options_.devicePort);
            if (next.serial != 0) {
                b.sendParts[i] = iovec{const_cast<char*>(kReadRequest.data()), kReadRequest.size()};
            } else {
                b.sendBytes[i] = outgoing_[command++].bytes();
                b.sendParts[i] = iovec{b.sendBytes[i].data(), b.sendBytes[i].size()};
            }
            SetHeader(b.sendHeaders[i], b.sendPeers[i], &b.sendParts[i], 1);
        }
        const int result = sendmmsg(fd_, b.sendHeaders.data(), static_cast<unsigned>(count), MSG_NOSIGNAL);
        std::string error;
        std::size_t done = 0;
        if (result < 0) {
            if (BufferFull(errno)) return false;
            error = SendErrorText(errno);  // the first datagram's; it goes no further
            done = 1;
        } else {
            done = static_cast<std::size_t>(result);
        }
        const auto sentAt = Clock::now();
        for (std::size_t i = 0; i < done; ++i) {
            const Queued sent = sends_.front();
            sends_.pop_front();
            nextSend_ += interval_;
            if (sent.serial == 0) {
                Outgoing command = std::move(outgoing_.front());
                outgoing_.pop_front();
                command.done(error);
                continue;
            }
            const auto it = reads_.find(sent.address);
            if (it == reads_.end() || it->second.serial != sent.serial) continue;
            if (!error.empty()) {
                Complete(sent.address, ReadOutcome{ReadOutcome::Kind::SendError, {}, error, {}, 0, 0});
                continue;
            }
            ++it->second.attempts;
            if (it->second.poll) {
                AskAgainLater(sent.address, it->second);
            } else {
                attemptEnds_.push_back(Deadline{sentAt + options_.timeout, sent.address, sent.serial});
            }
        }
        if (interval_.count() > 0) return true;  // the next when its time comes
        if (done < count) return false;          // the rest did not fit
        if (count == kBatch) return true;        // one batch a turn, so replies are read between them
    }
    return true;
}

Fleet::Clock::duration Fleet::UntilNextEvent() const {
    const auto now = Clock::now();
    Clock::time_point next = now + kLongestWait;
    if (!sends_.empty()) next = std::min(next, interval_.count() > 0 ? nextSend_ : now);
    if (!timers_.empty()) next = std::min(next, timers_.top().at);
    if (!attemptEnds_.empty()) next = std::min(next, attemptEnds_.front().at);
    if (!settleEnds_.empty()) next = std::min(next, settleEnds_.front().at);
    return std::max(Clock::duration::zero(), next - now);
}

bool Fleet::Idle() const { return sends_.empty() && reads_.empty() && timers_.empty(); }

void Fleet::Run(const std::function<void()>& tick) {
    bool socketFull = false;
    for (;;) {
        ReceiveWaiting();
        FireDeadlines();
        FireDueTimers();
        socketFull = !SendDue();
        if (tick) tick();
        DropCancelledTimers();
        // With the cancelled timers off the top, any timer left is a live one.
        if (Idle()) return;

        auto wait = UntilNextEvent();
        if (socketFull) wait = std::max<Clock::duration>(wait, kFullBufferPause);
        pollfd waitFor{fd_, POLLIN, 0};
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        const timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        ppoll(&waitFor, 1, &timeout, nullptr);
    }
}

}  // namespace tirv::fleet
