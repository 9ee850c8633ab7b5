/*
 * Turns errno values and getaddrinfo results into one set of socket error numbers, and those
 * numbers into message texts. A caller first maps its failure with SocketErrorFromErrno or
 * SocketErrorFromResolver, then passes the number to ESocketError::FromCode, which builds the
 * message and keeps the number beside it. Both tables are constant, so the functions share no
 * changing state.
 */
#include "net/SocketErrors.h"

#include <cerrno>
#include <netdb.h>
#include <unordered_map>

namespace tirv {

namespace {

struct ErrnoEntry {
    int errnoValue;
    int code;
};

// Several errno values may share one number: EPERM joins EACCES, ENFILE joins EMFILE, EPIPE joins
// ECONNRESET and ENOMEM joins ENOBUFS, so the number does not lead back to a single errno. EAGAIN
// needs no row because Linux gives it the same value as EWOULDBLOCK.
constexpr ErrnoEntry kErrnoCodes[] = {
    {EINTR, WSAEINTR}, {EBADF, WSAEBADF}, {EACCES, WSAEACCES},
    {EPERM, WSAEACCES}, {EFAULT, WSAEFAULT}, {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE}, {ENFILE, WSAEMFILE}, {EWOULDBLOCK, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEINPROGRESS}, {EALREADY, WSAEALREADY}, {ENOTSOCK, WSAENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ}, {EMSGSIZE, WSAEMSGSIZE}, {EPROTOTYPE, WSAEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT}, {EPROTONOSUPPORT, WSAEPROTONOSUPPORT}, {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
    {EOPNOTSUPP, WSAEOPNOTSUPP}, {EPFNOSUPPORT, WSAEPFNOSUPPORT}, {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE}, {EADDRNOTAVAIL, WSAEADDRNOTAVAIL}, {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH}, {ENETRESET, WSAENETRESET}, {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET}, {EPIPE, WSAECONNRESET}, {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS}, {EISCONN, WSAEISCONN}, {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN}, {ETIMEDOUT, WSAETIMEDOUT}, {ECONNREFUSED, WSAECONNREFUSED},
    {ELOOP, WSAELOOP}, {ENAMETOOLONG, WSAENAMETOOLONG}, {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};

// Built at the first call and kept for the rest of the run. The values are string literals, so the
// stored pointers stay valid. A new number needs a row here to get a text, and a row in
// kErrnoCodes if it comes from errno.
const std::unordered_map<int, const char*>& Texts() {
    static const std::unordered_map<int, const char*> texts = {
        {WSAEINTR, "Interrupted system call."},
        {WSAEBADF, "Bad file number."},
        {WSAEACCES, "Access denied."},
        {WSAEFAULT, "Bad address."},
        {WSAEINVAL, "Invalid argument."},
        {WSAEMFILE, "Too many open files."},
        {WSAEWOULDBLOCK, "Operation would block."},
        {WSAEINPROGRESS, "Operation now in progress."},
        {WSAEALREADY, "Operation already in progress."},
        {WSAENOTSOCK, "Socket operation on non-socket."},
        {WSAEDESTADDRREQ, "Destination address required."},
        {WSAEMSGSIZE, "Message too long."},
        {WSAEPROTOTYPE, "Protocol wrong type for socket."},
        {WSAENOPROTOOPT, "Bad protocol option."},
        {WSAEPROTONOSUPPORT, "Protocol not supported."},
        {WSAESOCKTNOSUPPORT, "Socket type not supported."},
        {WSAEOPNOTSUPP, "Operation not supported on socket."},
        {WSAEPFNOSUPPORT, "Protocol family not supported."},
        {WSAEAFNOSUPPORT, "Address family not supported by protocol family."},
        {WSAEADDRINUSE, "Address already in use."},
        {WSAEADDRNOTAVAIL, "Cannot assign requested address."},
        {WSAENETDOWN, "Network is down."},
        {WSAENETUNREACH, "Network is unreachable."},
        {WSAENETRESET, "Net dropped connection or reset."},
        {WSAECONNABORTED, "Software caused connection abort."},
        {WSAECONNRESET, "Connection reset by peer."},
        {WSAENOBUFS, "No buffer space available."},
        {WSAEISCONN, "Socket is already connected."},
        {WSAENOTCONN, "Socket is not connected."},
        {WSAESHUTDOWN, "Cannot send or receive after socket is closed."},
        {WSAETIMEDOUT, "Connection timed out."},
        {WSAECONNREFUSED, "Connection refused."},
        {WSAELOOP, "Too many levels of symbolic links."},
        {WSAENAMETOOLONG, "File name too long."},
        {WSAEHOSTDOWN, "Host is down."},
        {WSAEHOSTUNREACH, "No route to host."},
        {WSAHOST_NOT_FOUND, "Host not found."},
        {WSATRY_AGAIN, "Non-authoritative response (try again or check DNS setup)."},
        {WSANO_RECOVERY, "Non-recoverable errors: FORMERR, REFUSED, NOTIMP."},
        {WSANO_DATA, "Valid name, no data record (check DNS setup)."},
    };
    return texts;
}

}  // namespace

ESocketError ESocketError::FromCode(int code) { return ESocketError(SocketErrorMessage(code), code); }

std::string SocketErrorText(int code) {
    const auto& texts = Texts();
    const auto found = texts.find(code);
    // find is used rather than operator[], which would not compile on a const map and would
    // otherwise add an entry for an unknown number.
    return found == texts.end() ? std::string() : std::string(found->second);
}

std::string SocketErrorMessage(int code) {
    // The line break is written even when the code has no text, so an unknown number gives a
    // message that ends in CR LF.
    return "Socket Error # " + std::to_string(code) + "\r\n" + SocketErrorText(code);
}

int SocketErrorFromErrno(int errnoValue) {
    // A linear search is enough for this short table, which is read only on failure; the first
    // matching row wins.
    for (const auto& entry : kErrnoCodes) {
        if (entry.errnoValue == errnoValue) return entry.code;
    }
    // ENOENT, which is 2 on Linux, has no row and becomes 10002; its message then shows the number
    // with an empty text.
    return WSABASEERR + errnoValue;
}

// errnoValue counts only for EAI_SYSTEM and is ignored for the other results. Call this for
// failures only: a result of 0 would fall to the default and come back as WSANO_RECOVERY.
int SocketErrorFromResolver(int gaiResult, int errnoValue) {
    switch (gaiResult) {
        case EAI_NONAME:
        case EAI_ADDRFAMILY:
            return WSAHOST_NOT_FOUND;
        case EAI_AGAIN:
            return WSATRY_AGAIN;
        case EAI_FAIL:
            return WSANO_RECOVERY;
        case EAI_NODATA:
            return WSANO_DATA;
        // Lack of memory gets the same number here as ENOMEM gets in the errno table.
        case EAI_MEMORY:
            return WSAENOBUFS;
        case EAI_SYSTEM:
            return SocketErrorFromErrno(errnoValue);
        // Results without a case of their own, such as EAI_SERVICE or EAI_FAMILY, are reported as
        // non-recoverable, 11003.
        default:
            return WSANO_RECOVERY;
    }
}

}  // namespace tirv
