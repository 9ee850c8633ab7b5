#pragma once
// The few POSIX UDP socket steps that the client and the listener's bindings
// share, with their failures in the system's socket error numbers.

#include <cstdint>
#include <netinet/in.h>
#include <string_view>

namespace tirv {

// The largest payload one IPv4 UDP datagram can carry.
inline constexpr std::size_t kMaxUdpPayloadBytes = 65507;

// A new UDP socket with broadcast sending off; Failure "Cannot allocate
// socket." when the system has none to give.
int OpenUdpSocket();

// Closes fd if it is open and sets it to -1.
void CloseSocket(int& fd);

// The local port fd is bound to; 0 for a socket without one or for -1.
std::uint16_t LocalPortOf(int fd);

// An IPv4 address and the low 16 bits of port.
sockaddr_in MakeAddress(in_addr address, std::int32_t port);

// Sends bytes as one datagram. Failure "Package Size Too Big." for more than
// one datagram can carry (nothing is sent); ESocketError for anything else.
void SendDatagram(int fd, const sockaddr_in& to, std::string_view bytes);

}  // namespace tirv
