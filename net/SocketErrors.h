#pragma once
// Socket failures carry the system's socket error numbers ("Socket Error #
// 10013" CR LF "Access denied." ...). The numbers have their names here, in
// one table, and SocketErrors.cpp maps errno and getaddrinfo codes to them and
// gives their texts.

#include <string>

#include "protocol/Failure.h"

namespace tirv {

// The system's socket error numbers, by the names the system gives them.
enum SocketError : int {
    WSABASEERR = 10000,  // an errno without a number of its own is reported as WSABASEERR + errno
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEDESTADDRREQ = 10039,
    WSAEMSGSIZE = 10040,
    WSAEPROTOTYPE = 10041,
    WSAENOPROTOOPT = 10042,
    WSAEPROTONOSUPPORT = 10043,
    WSAESOCKTNOSUPPORT = 10044,
    WSAEOPNOTSUPP = 10045,
    WSAEPFNOSUPPORT = 10046,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAENETRESET = 10052,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAELOOP = 10062,
    WSAENAMETOOLONG = 10063,
    WSAEHOSTDOWN = 10064,
    WSAEHOSTUNREACH = 10065,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
};

// A failure of the socket layer, with its socket error number.
class ESocketError : public Failure {
public:
    ESocketError(std::string message, int code) : Failure(std::move(message)), code_(code) {}
    int code() const noexcept { return code_; }

    // "Socket Error # <code>" CR LF <text of the code>.
    static ESocketError FromCode(int code);

private:
    int code_;
};

// The short text for a socket error number; empty for a number without one.
std::string SocketErrorText(int code);

// "Socket Error # %d" + CR LF + SocketErrorText(code).
std::string SocketErrorMessage(int code);

// The socket error number for an errno value (WSABASEERR + errno for one
// without a number of its own, so that no failure is ever reported as success).
int SocketErrorFromErrno(int errnoValue);

// The socket error number for a getaddrinfo result (EAI_NONAME gives
// WSAHOST_NOT_FOUND).
int SocketErrorFromResolver(int gaiResult, int errnoValue);

}  // namespace tirv
