#include "net/ClientSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

#include <QPointer>
#include <QSocketNotifier>
#include <QtGlobal>

namespace tirv {

namespace {

// Both Host and Address empty: there is nothing to connect to.
constexpr int kNoAddressCode = WSAEDESTADDRREQ;
// A look-up thread could not be started.
constexpr int kNoResourcesCode = WSAENOBUFS;

std::string WindowsSocketMessage(int code, const char* api) {
    return "Windows socket error: " + SocketErrorText(code) + " (" + std::to_string(code) + "), on API '" +
           api + "'";
}

std::string AsyncSocketMessage(int code) { return "Asynchronous socket error " + std::to_string(code); }

void ReportTo(const std::function<void(const Failure&)>& report, const Failure& failure) {
    if (report) {
        report(failure);
    } else {
        qWarning("%s", failure.what());
    }
}

void DropNotifier(QSocketNotifier*& notifier) {
    if (notifier == nullptr) return;
    // Disabled before its socket closes, deleted later: it may be the one
    // whose signal is being delivered right now.
    notifier->setEnabled(false);
    QObject::disconnect(notifier, nullptr, nullptr, nullptr);
    notifier->deleteLater();
    notifier = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// TCustomWinSocket

std::string TCustomWinSocket::RemoteAddress() const {
    if (!connected_) return {};
    return Dotted(peer_);
}

void TCustomWinSocket::SendText(const std::string& text) {
    if (!connected_ || fd_ < 0 || text.empty()) return;
    const bool idle = unsentOffset_ == unsent_.size();
    unsent_ += text;
    if (!idle) return;  // the writer already waits; the new bytes queue behind
    const int error = Flush();
    if (error == 0) return;
    if (error == EAGAIN) {
        writer_->setEnabled(true);
        return;
    }
    owner_.TransferFailed(eeSend, error, "send", true);
}

int TCustomWinSocket::Flush() {
    while (unsentOffset_ < unsent_.size()) {
        const ssize_t sent = send(fd_, unsent_.data() + unsentOffset_, unsent_.size() - unsentOffset_,
                                  MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            unsentOffset_ += static_cast<std::size_t>(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Keep the buffer from growing without end while a slow peer reads.
            if (unsentOffset_ > (1u << 20) && unsentOffset_ * 2 > unsent_.size()) {
                unsent_.erase(0, unsentOffset_);
                unsentOffset_ = 0;
            }
            return EAGAIN;
        } else {
            return sent < 0 ? errno : EPIPE;
        }
    }
    unsent_.clear();
    unsentOffset_ = 0;
    return 0;
}

std::string TCustomWinSocket::ReceiveText() {
    if (!connected_ || fd_ < 0) return {};
    int held = 0;
    if (ioctl(fd_, FIONREAD, &held) != 0) {
        owner_.TransferFailed(eeReceive, errno, "ioctl", true);
        return {};
    }
    if (held <= 0) return {};
    std::string text(static_cast<std::size_t>(held), '\0');
    ssize_t got;
    do {
        got = recv(fd_, text.data(), text.size(), MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {};
        owner_.TransferFailed(eeReceive, errno, "recv", true);
        return {};
    }
    text.resize(static_cast<std::size_t>(got));
    return text;
}

// ---------------------------------------------------------------------------
// TClientSocket

template <class Step>
void TClientSocket::Deliver(Step step) {
    // Nothing may leave into the event loop; the report outlives a handler
    // that frees the component and then fails.
    const auto report = OnUnhandledFailure;
    try {
        step();
    } catch (const Failure& failure) {
        ReportTo(report, failure);
    } catch (const std::exception& failure) {
        ReportTo(report, Failure(failure.what()));
    }
}

TClientSocket::TClientSocket(const Resolver& resolver, QObject* parent) : QObject(parent), resolver_(resolver) {}

TClientSocket::~TClientSocket() {
    CancelLookup();
    lookups_.reset();
    Release();
}

void TClientSocket::SetActive(bool active) {
    if (active == active_) return;
    if (active) {
        Open();
    } else {
        Disconnect();
    }
}

void TClientSocket::Open() {
    // A pending attempt is dropped silently: its look-up result is ignored
    // and its half-open connection closed.
    CancelLookup();
    Release();

    if (host_.empty() && address_.empty()) {
        LookupFailed(kNoAddressCode, "No address specified", true);
        return;
    }
    // A dotted address is a name the resolver gives back as it is; Address
    // is taken only in that form.
    const bool numericOnly = host_.empty();
    const std::string name = numericOnly ? address_ : host_;
    lookupPort_ = static_cast<std::uint16_t>(port_);
    lookupPending_ = true;
    try {
        if (!lookups_) lookups_ = std::make_unique<LookupWorker>([this](const auto& answer) { LookupArrived(answer); });
        lookups_->Request(++lookupTicket_, [&resolver = resolver_, name, numericOnly] {
            return numericOnly ? ParseNumericHost(name) : resolver.LookupHost(name);
        });
    } catch (const std::system_error&) {
        lookupPending_ = false;
        LookupFailed(kNoResourcesCode, WindowsSocketMessage(kNoResourcesCode, "getaddrinfo"), true);
    }
}

void TClientSocket::CancelLookup() { lookupPending_ = false; }

void TClientSocket::LookupArrived(const LookupWorker::Answer& answer) {
    // The answer of an abandoned attempt, which a newer one has replaced.
    if (!lookupPending_ || answer.ticket != lookupTicket_) return;
    lookupPending_ = false;
    Deliver([&] {
        if (answer.code != 0) {
            LookupFailed(answer.code, WindowsSocketMessage(answer.code, "getaddrinfo"), false);
        } else {
            StartConnect(answer.address, lookupPort_);
        }
    });
}

void TClientSocket::LookupFailed(int code, const std::string& message, bool withCaller) {
    // The disconnect event follows even when the handler clears the code.
    int errorCode = code;
    if (!NotifyError(eeLookup, errorCode)) return;
    if (!Notify(OnDisconnect)) return;
    if (errorCode != 0) Raise(ESocketError(message, code), withCaller);
}

void TClientSocket::StartConnect(in_addr address, std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const char* api = "socket";
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(port);
        peer.sin_addr = address;
        api = "connect";
        if (seams_.connect) {
            error = seams_.connect(fd, peer);
        } else {
            error = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 ? 0 : errno;
        }
        if (error == 0 || error == EINPROGRESS) {
            socket_.fd_ = fd;
            socket_.peer_ = address;
            socket_.connecting_ = true;
            socket_.reader_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            socket_.reader_->setEnabled(false);
            socket_.writer_ = new QSocketNotifier(fd, QSocketNotifier::Write, this);
            connect(socket_.reader_, &QSocketNotifier::activated, this, [this] { Deliver([this] { Readable(); }); });
            connect(socket_.writer_, &QSocketNotifier::activated, this, [this] { Deliver([this] { Writable(); }); });
            return;
        }
        close(fd);
    }
    // Refused at once by the stack: the disconnect event, then the failure.
    const int code = SocketErrorFromErrno(error);
    if (!Notify(OnDisconnect)) return;
    Raise(ESocketError(WindowsSocketMessage(code, api), code), false);
}

void TClientSocket::Writable() {
    if (socket_.connecting_) {
        ConnectDone();
        return;
    }
    if (!socket_.connected_) return;
    const int error = socket_.Flush();
    if (error == 0) {
        socket_.writer_->setEnabled(false);
    } else if (error != EAGAIN) {
        TransferFailed(eeSend, error, "send", false);
    }
}

void TClientSocket::ConnectDone() {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(socket_.fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) {
        // The attempt is over either way; a handled error just ends it quietly.
        Release();
        int errorCode = SocketErrorFromErrno(error);
        if (!NotifyError(eeConnect, errorCode)) return;
        if (errorCode != 0) Raise(ESocketError(AsyncSocketMessage(errorCode), errorCode), false);
        return;
    }
    socket_.connecting_ = false;
    socket_.connected_ = true;
    active_ = true;
    socket_.writer_->setEnabled(false);
    const unsigned connection = generation_;
    if (!Notify(OnConnect)) return;
    if (connection == generation_ && socket_.connected_) socket_.reader_->setEnabled(true);
}

void TClientSocket::Readable() {
    if (!socket_.connected_) return;
    char byte;
    const ssize_t peeked = recv(socket_.fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked > 0) {
        // Quiet while the handler runs, so a modal box inside it does not
        // start the same read again.
        const unsigned connection = generation_;
        socket_.reader_->setEnabled(false);
        if (!Notify(OnRead)) return;
        if (connection == generation_ && socket_.connected_) socket_.reader_->setEnabled(true);
        return;
    }
    if (peeked == 0) {
        Disconnect();  // the peer closed
        return;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;

    // An error that comes with the close (the peer reset the connection).
    const unsigned connection = generation_;
    int errorCode = SocketErrorFromErrno(errno);
    if (!NotifyError(eeDisconnect, errorCode)) return;
    const bool unchanged = connection == generation_ && socket_.connected_;
    if (errorCode == 0) {
        // Handled: the close is not processed, the connection still counts
        // as connected until it is closed; nothing more can come from it.
        if (unchanged) {
            socket_.reader_->setEnabled(false);
            socket_.writer_->setEnabled(false);
            socket_.unsent_.clear();
            socket_.unsentOffset_ = 0;
        }
        return;
    }
    if (unchanged) {
        QPointer<TClientSocket> alive(this);
        Disconnect();
        if (!alive) return;
    }
    Raise(ESocketError(AsyncSocketMessage(errorCode), errorCode), false);
}

void TClientSocket::TransferFailed(TErrorEvent kind, int errnoValue, const char* api, bool withCaller) {
    // The close follows even when the handler clears the code.
    const int code = SocketErrorFromErrno(errnoValue);
    const unsigned connection = generation_;
    int errorCode = code;
    if (!NotifyError(kind, errorCode)) return;
    if (connection == generation_ && socket_.connected_) {
        QPointer<TClientSocket> alive(this);
        Disconnect();
        if (!alive) return;
    }
    if (errorCode != 0) Raise(ESocketError(WindowsSocketMessage(code, api), code), withCaller);
}

void TClientSocket::Disconnect() {
    // Active is false from here on, so a close inside the handler does nothing.
    active_ = false;
    const unsigned connection = generation_;
    QPointer<TClientSocket> alive(this);
    try {
        Notify(OnDisconnect);
    } catch (...) {
        if (alive && connection == generation_) Release();
        throw;
    }
    // A handler that opened again has already released this connection.
    if (alive && connection == generation_) Release();
}

void TClientSocket::Release() {
    DropNotifier(socket_.reader_);
    DropNotifier(socket_.writer_);
    if (socket_.fd_ >= 0) close(socket_.fd_);
    socket_.fd_ = -1;
    socket_.connecting_ = false;
    socket_.connected_ = false;
    socket_.unsent_.clear();
    socket_.unsentOffset_ = 0;
    active_ = false;
    ++generation_;
}

bool TClientSocket::Notify(const TSocketNotifyEvent& event) {
    if (!event) return true;
    const TSocketNotifyEvent handler = event;  // the handler may replace the event
    QPointer<TClientSocket> alive(this);
    handler(*this, socket_);
    return !alive.isNull();
}

bool TClientSocket::NotifyError(TErrorEvent kind, int& errorCode) {
    if (!OnError) return true;
    const TSocketErrorEvent handler = OnError;
    QPointer<TClientSocket> alive(this);
    handler(*this, socket_, kind, errorCode);
    return !alive.isNull();
}

void TClientSocket::Raise(const ESocketError& failure, bool withCaller) {
    if (withCaller) throw failure;
    Report(failure);
}

void TClientSocket::Report(const Failure& failure) {
    const auto report = OnUnhandledFailure;  // the report may free the component
    ReportTo(report, failure);
}

}  // namespace tirv
