#pragma once
// A plain HTTP client for the exporter's tests and benchmark: one GET on a
// connection of its own, HTTP/1.0, so the answer ends when the server closes.
// It connects from this thread's network namespace.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/Wait.h"

namespace tirv::test {

struct HttpAnswer {
    int status = 0;       // 0: no answer; error says why
    std::string headers;  // the header lines, each ending in CR LF
    std::string body;
    std::string error;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// address in host byte order; gives up after waitMs.
HttpAnswer HttpGet(std::uint32_t address, std::uint16_t port, const std::string& target,
                   const HttpHeaders& headers = {}, int waitMs = kPatienceMs);

// The request as bytes, for a test that sends it itself.
std::string HttpRequest(const std::string& target, const HttpHeaders& headers = {});

// A connected TCP socket, or -1.
int ConnectTcp(std::uint32_t address, std::uint16_t port, int waitMs = kPatienceMs);

// One kept-alive HTTP/1.1 connection, as Prometheus keeps its own: each Get
// sends a request and reads its answer by its Content-Length.
class HttpConnection {
public:
    HttpConnection(std::uint32_t address, std::uint16_t port, int waitMs = kPatienceMs);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    HttpAnswer Get(const std::string& target);

private:
    bool Fill();

    int fd_;
    std::string buffer_;
};

}  // namespace tirv::test
