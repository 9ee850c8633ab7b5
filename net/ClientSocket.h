#pragma once
// The TCP client component of the window's test terminal: one non-blocking
// connection at a time, joined to Qt's event loop, its events delivered on
// the user-interface thread one at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <netinet/in.h>

#include "protocol/Failure.h"
#include "net/LookupWorker.h"
#include "net/Resolver.h"
#include "net/SocketErrors.h"

class QSocketNotifier;

namespace tirv {

class TClientSocket;

enum TErrorEvent { eeGeneral, eeSend, eeReceive, eeConnect, eeDisconnect, eeAccept, eeLookup };

// The connection of a TClientSocket, passed to every event as its socket.
// It lives as long as its component; each open gives it a new connection.
class TCustomWinSocket {
public:
    TCustomWinSocket(const TCustomWinSocket&) = delete;
    TCustomWinSocket& operator=(const TCustomWinSocket&) = delete;

    // True from the connect event until the disconnect event.
    bool Connected() const { return connected_; }

    // The peer's dotted address, the one the connection was made to (the
    // system forgets it once the peer resets the connection); empty when
    // not connected.
    std::string RemoteAddress() const;

    // Delivers every byte, in order: what the stack does not take now is
    // kept and written as the connection becomes writable. Not connected:
    // nothing. A refusal of the stack: OnError(eeSend), then the connection
    // closes; ESocketError when the handler leaves the error code non-zero.
    void SendText(const std::string& text);

    // Every byte the stack holds for the connection now, possibly none. A
    // failure: OnError(eeReceive), then the connection closes; ESocketError
    // when the handler leaves the error code non-zero.
    std::string ReceiveText();

private:
    friend class TClientSocket;
    explicit TCustomWinSocket(TClientSocket& owner) : owner_(owner) {}

    // Writes from the unsent bytes; 0, EAGAIN or the errno of a refusal.
    int Flush();

    TClientSocket& owner_;
    int fd_ = -1;
    in_addr peer_{};
    bool connecting_ = false;
    bool connected_ = false;
    QSocketNotifier* reader_ = nullptr;
    QSocketNotifier* writer_ = nullptr;
    std::string unsent_;            // bytes the stack has not taken yet
    std::size_t unsentOffset_ = 0;  // how many of them are written already
};

class TClientSocket : public QObject {
    Q_OBJECT

public:
    using TSocketNotifyEvent = std::function<void(TClientSocket& sender, TCustomWinSocket& socket)>;
    using TSocketErrorEvent = std::function<void(TClientSocket& sender, TCustomWinSocket& socket,
                                                 TErrorEvent errorEvent, int& errorCode)>;

    // Host names are looked up by resolver, which outlives the component.
    explicit TClientSocket(const Resolver& resolver = SystemResolver::Shared(), QObject* parent = nullptr);
    // Closes an open connection without running any event; what is still
    // unsent is dropped; a look-up in flight is waited for and forgotten.
    ~TClientSocket() override;

    const std::string& Host() const { return host_; }
    void SetHost(std::string host) { host_ = std::move(host); }
    // The dotted address used while Host is empty.
    const std::string& Address() const { return address_; }
    void SetAddress(std::string address) { address_ = std::move(address); }
    // Only the low 16 bits are the port number.
    std::int32_t Port() const { return port_; }
    void SetPort(std::int32_t port) { port_ = port; }

    // True from the connect event until the disconnect event.
    bool Active() const { return active_; }
    // true while false: starts an attempt (again if one is pending; the
    // pending one is then dropped without any event) and returns at once.
    // false while true: closes the connection; OnDisconnect runs during the
    // close while the connection still counts as connected.
    void SetActive(bool active);

    TCustomWinSocket& Socket() { return socket_; }
    const TCustomWinSocket& Socket() const { return socket_; }

    TSocketNotifyEvent OnConnect;
    TSocketNotifyEvent OnDisconnect;
    TSocketNotifyEvent OnRead;
    TSocketErrorEvent OnError;

    // Where failures go that arise in an event with no caller to raise to:
    // the application's standard error report. Unset, they go to qWarning.
    std::function<void(const Failure&)> OnUnhandledFailure;

    // Replaceable step for tests: the connect call (0 or errno).
    struct TTestSeams {
        std::function<int(int fd, const sockaddr_in& peer)> connect;
    };
    void SetTestSeams(TTestSeams seams) { seams_ = std::move(seams); }

private:
    friend class TCustomWinSocket;

    void Open();
    // The look-up worker's answer; one for an abandoned attempt is dropped.
    void LookupArrived(const LookupWorker::Answer& answer);
    void LookupFailed(int code, const std::string& message, bool withCaller);
    void StartConnect(in_addr address, std::uint16_t port);
    void ConnectDone();
    void Readable();
    void Writable();

    // OnDisconnect, then the connection is released.
    void Disconnect();
    // Drops the connection without any event.
    void Release();
    // Forgets a look-up in flight.
    void CancelLookup();

    // A send or receive the stack refused: OnError, then the close, then
    // the failure when the handler left the code.
    void TransferFailed(TErrorEvent kind, int errnoValue, const char* api, bool withCaller);

    // Each returns false when the handler freed the component.
    bool Notify(const TSocketNotifyEvent& event);
    bool NotifyError(TErrorEvent kind, int& errorCode);

    void Raise(const ESocketError& failure, bool withCaller);
    void Report(const Failure& failure);
    // Runs a step that Qt started, sending what it raises to the report.
    template <class Step>
    void Deliver(Step step);

    const Resolver& resolver_;
    std::string host_;
    std::string address_;
    std::int32_t port_ = 0;
    bool active_ = false;
    unsigned generation_ = 0;  // counts connections, so a stale step can tell
    TCustomWinSocket socket_{*this};
    // The current attempt's look-up: its ticket, and the port to connect to.
    std::unique_ptr<LookupWorker> lookups_;
    unsigned lookupTicket_ = 0;
    bool lookupPending_ = false;
    std::uint16_t lookupPort_ = 0;
    TTestSeams seams_;
};

}  // namespace tirv
