/*
 * Speaks just enough HTTP over blocking sockets to fetch a page. The one-shot path sends its
 * request, reads until the server closes and then splits the bytes; the kept connection instead
 * finds each answer's end from its header block and length, and buffers what it has read between
 * calls. Failures come back in the answer's error text rather than as exceptions.
 */
#include "support/Http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tirv::test {

std::string HttpRequest(const std::string& target, const HttpHeaders& headers) {
    std::string request = "GET " + target + " HTTP/1.0\r\nHost: tirv-test\r\n";
    for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
    return request + "\r\n";
}

int ConnectTcp(std::uint32_t address, std::uint16_t port, int waitMs) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // 1500 ms becomes 1 s and 500000 µs. The limit holds for each blocking call, not for the whole
    // exchange.
    const timeval limit{waitMs / 1000, (waitMs % 1000) * 1000};
    // Set before connect, because on Linux the send timeout bounds the connecting too.
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(address);
    peer.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

HttpAnswer HttpGet(std::uint32_t address, std::uint16_t port, const std::string& target, const HttpHeaders& headers,
                   int waitMs) {
    HttpAnswer answer;
    const int fd = ConnectTcp(address, port, waitMs);
    if (fd < 0) {
        answer.error = std::string("cannot connect: ") + std::strerror(errno);
        return answer;
    }
    const std::string request = HttpRequest(target, headers);
    std::string_view left = request;
    while (!left.empty()) {
        // send may take only part of the request, so the loop goes on with the rest. MSG_NOSIGNAL
        // turns a closed peer into an error instead of a SIGPIPE that would end the test program.
        const ssize_t sent = send(fd, left.data(), left.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            answer.error = std::string("cannot send: ") + std::strerror(errno);
            close(fd);
            return answer;
        }
        left.remove_prefix(static_cast<std::size_t>(sent));
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got == 0) break;
        if (got < 0) {
            answer.error = std::string("cannot read the answer: ") + std::strerror(errno);
            close(fd);
            return answer;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    const auto end = bytes.find("\r\n\r\n");
    const auto lineEnd = bytes.find("\r\n");
    // "HTTP/1.0 200" is 12 bytes, the shortest start that holds a whole status code; the code
    // begins at offset 9.
    if (end == std::string::npos || !bytes.starts_with("HTTP/1.") || bytes.size() < 12) {
        answer.error = "no HTTP answer: " + bytes.substr(0, 200);
        return answer;
    }
    answer.status = std::atoi(bytes.c_str() + 9);
    // Taking 2 bytes past end keeps the last header's CR LF. With no headers at all, end equals
    // lineEnd and the result is empty.
    answer.headers = bytes.substr(lineEnd + 2, end + 2 - (lineEnd + 2));
    answer.body = bytes.substr(end + 4);
    return answer;
}

HttpConnection::HttpConnection(std::uint32_t address, std::uint16_t port, int waitMs)
    : fd_(ConnectTcp(address, port, waitMs)) {
    const int on = 1;
    // Sends small requests at once instead of letting Nagle's algorithm hold them back for an
    // acknowledgement.
    if (fd_ >= 0) setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

HttpConnection::~HttpConnection() {
    if (fd_ >= 0) close(fd_);
}

bool HttpConnection::Fill() {
    char chunk[16384];
    const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
    // A close by the server, an error and a timeout all end the reading alike.
    if (got <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
}

HttpAnswer HttpConnection::Get(const std::string& target) {
    HttpAnswer answer;
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: tirv-test\r\n\r\n";
    if (fd_ < 0 || send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        answer.error = "cannot send on the connection";
        return answer;
    }
    std::size_t end;
    // The buffer is searched before reading, since an earlier read may already have brought this
    // answer's start.
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
        if (!Fill()) {
            answer.error = "the connection ended before an answer";
            return answer;
        }
    }
    const auto lineEnd = buffer_.find("\r\n");
    answer.status = buffer_.starts_with("HTTP/1.") && buffer_.size() > 12 ? std::atoi(buffer_.c_str() + 9) : 0;
    answer.headers = buffer_.substr(lineEnd + 2, end + 2 - (lineEnd + 2));
    const auto length = answer.headers.find("Content-Length: ");
    // 16 is the length of "Content-Length: ". Without that header the body counts as empty.
    const std::size_t size = length == std::string::npos ? 0 : std::strtoul(answer.headers.c_str() + length + 16, nullptr, 10);
    while (buffer_.size() < end + 4 + size) {
        if (!Fill()) {
            answer.error = "the connection ended within an answer";
            return answer;
        }
    }
    answer.body = buffer_.substr(end + 4, size);
    // Removes this answer only: with end at 40 and a size of 5 that is 49 bytes, and whatever
    // follows stays for the next Get.
    buffer_.erase(0, end + 4 + size);
    return answer;
}

}  // namespace tirv::test
