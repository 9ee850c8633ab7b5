#pragma once
// The HTTP side: libmicrohttpd's own threads, each polling many connections
// (epoll), so connections held open cost a little memory and no thread. A
// request the engine answers later is suspended meanwhile.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "exporter/Service.h"

struct MHD_Daemon;

namespace tirv::exporter {

struct ListenAddress {
    std::uint32_t address = 0x7F000001;  // host byte order
    std::uint16_t port = 9742;
};

// "A.B.C.D:PORT"; ":PORT" for every address of this computer.
Checked<ListenAddress> ParseListenAddress(std::string_view text);

// Connections open at once, and seconds an idle one is kept.
inline constexpr unsigned kMaxConnections = 4096;
inline constexpr unsigned kIdleSeconds = 60;

struct Served;

class HttpServer {
public:
    // Listens at once; Failure when the address cannot be had.
    HttpServer(Service& service, const ListenAddress& listen);
    // Stops listening and closes every connection; the engine must have
    // answered every request first.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t Port() const;
    // Takes no new connections; those open are still answered.
    void StopListening();
    // Waits (10 s at most) until every request answered has been sent, so
    // that stopping does not cut off an answer the engine has just given.
    void Drain();

    // Requests asked of the service and not yet sent; the connections' count.
    std::atomic<int> answering{0};

private:
    std::unique_ptr<Served> served_;  // what each request's handler is given
    MHD_Daemon* daemon_ = nullptr;
};

}  // namespace tirv::exporter
