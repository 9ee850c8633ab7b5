#include "net/UdpSocket.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

#include "net/SocketErrors.h"

namespace tirv {

namespace {

const char kPackageTooBig[] = "Package Size Too Big.";

}  // namespace

int OpenUdpSocket() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) throw Failure("Cannot allocate socket.");
    const int off = 0;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &off, sizeof off);
    return fd;
}

void CloseSocket(int& fd) {
    if (fd >= 0) close(fd);
    // Resets the caller's own variable, so a second call does nothing instead of closing a number
    // the system may have handed out again.
    fd = -1;
}

std::uint16_t LocalPortOf(int fd) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}

sockaddr_in MakeAddress(in_addr address, std::int32_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr = address;
    result.sin_port = htons(static_cast<std::uint16_t>(port));
    return result;
}

void SendDatagram(int fd, const sockaddr_in& to, std::string_view bytes) {
    if (bytes.size() > kMaxUdpPayloadBytes) throw Failure(kPackageTooBig);
    const ssize_t sent = sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent >= 0) return;
    if (errno == EMSGSIZE) throw Failure(kPackageTooBig);
    throw ESocketError::FromCode(SocketErrorFromErrno(errno));
}

}  // namespace tirv
