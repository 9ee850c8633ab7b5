#pragma once
// Socket failures carry the system's socket error numbers (10013 "Access
// denied.", 11001 "Host not found." ...). This is the one table that maps
// errno and getaddrinfo codes to those numbers and gives their texts.

#include <string>

#include "protocol/Failure.h"

namespace tirv {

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

// The socket error number for an errno value (10000 + errno for one without
// a number of its own, so that no failure is ever reported as success).
int SocketErrorFromErrno(int errnoValue);

// The socket error number for a getaddrinfo result (EAI_NONAME gives 11001).
int SocketErrorFromResolver(int gaiResult, int errnoValue);

}  // namespace tirv
