#include "exporter/HttpServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "fleet/Values.h"
#include "net/UdpSocket.h"

namespace tirv::exporter {

// What each request's handler is given.
struct Served {
    HttpServer& server;
    Service& service;
};

namespace {

// One request from its request line to its end. The connection holds it
// from its request line to its end, and the reply's callback as long as it
// lives, so a connection that ends while the engine answers frees nothing
// the engine still touches.
struct Exchange {
    std::string target;  // as the client sent it, the query included
    MHD_Connection* connection = nullptr;
    bool headersSeen = false;  // the first call comes with the headers, before any body
    bool asked = false;
    std::mutex mutex;
    bool suspended = false;
    std::optional<Reply> reply;
};
using Held = std::shared_ptr<Exchange>;

void* StartExchange(void*, const char* uri, MHD_Connection* connection) {
    auto exchange = std::make_shared<Exchange>();
    exchange->target = uri;
    exchange->connection = connection;
    return new Held(std::move(exchange));
}

void EndExchange(void* cls, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
    auto* held = static_cast<Held*>(*context);
    if (held != nullptr && (*held)->asked) --static_cast<HttpServer*>(cls)->answering;
    delete held;
    *context = nullptr;
}

MHD_Result Queue(MHD_Connection* connection, const Reply& reply) {
    MHD_Response* response =
        MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
    for (const auto& [name, value] : reply.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued = MHD_queue_response(connection, reply.status, response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result Access(void* cls, MHD_Connection* connection, const char*, const char* method, const char*, const char*,
                  size_t* uploadSize, void** context) {
    auto* held = static_cast<Held*>(*context);
    if (held == nullptr) return MHD_NO;
    Exchange& exchange = **held;
    // A reply queued before the request's end would cost the connection its keep-alive.
    if (!exchange.headersSeen) {
        exchange.headersSeen = true;
        return MHD_YES;
    }
    if (*uploadSize != 0) {
        *uploadSize = 0;  // a body is not read: only GET and HEAD are answered
        return MHD_YES;
    }
    if (!exchange.asked) {
        exchange.asked = true;
        auto* served = static_cast<Served*>(cls);
        ++served->server.answering;
        const char* timeout = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "X-Prometheus-Scrape-Timeout-Seconds");
        served->service.Respond(
            method, exchange.target, timeout ? std::optional<std::string_view>(timeout) : std::nullopt,
            [kept = *held](Reply reply) {
                std::lock_guard lock(kept->mutex);
                kept->reply = std::move(reply);
                // A suspended connection lives until it is resumed; after that only the exchange is touched.
                if (kept->suspended) MHD_resume_connection(kept->connection);
            });
    }
    std::lock_guard lock(exchange.mutex);
    if (exchange.reply) return Queue(connection, *exchange.reply);
    exchange.suspended = true;
    MHD_suspend_connection(connection);
    return MHD_YES;
}

// Held-open connections need descriptors: as many as the hard limit allows.
unsigned RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur == RLIM_INFINITY ? kMaxConnections : static_cast<unsigned>(std::min<rlim_t>(limit.rlim_cur, kMaxConnections + 64));
}

}  // namespace

Checked<ListenAddress> ParseListenAddress(std::string_view text) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return {{}, fleet::Quote(text) + " has no port: give A.B.C.D:PORT"};
    ListenAddress listen;
    if (colon == 0) {
        listen.address = 0;
    } else {
        const auto address = fleet::CheckAddress(text.substr(0, colon));
        if (!address.value) return {{}, fleet::Quote(text) + ": " + address.error + "; give A.B.C.D:PORT"};
        listen.address = *address.value;
    }
    const auto port = fleet::CheckPort(text.substr(colon + 1));
    if (!port.value) return {{}, fleet::Quote(text) + ": " + port.error};
    listen.port = *port.value;
    return {listen, {}};
}

HttpServer::HttpServer(Service& service, const ListenAddress& listen)
    : served_(std::make_unique<Served>(Served{*this, service})) {
    const unsigned descriptors = RaiseDescriptorLimit();
    // Room for the engine, the epoll and the threads' own descriptors.
    const unsigned connections = descriptors > 128 ? std::min(kMaxConnections, descriptors - 64) : descriptors / 2;
    in_addr address{};
    address.s_addr = htonl(listen.address);
    sockaddr_in where = MakeAddress(address, listen.port);
    daemon_ = MHD_start_daemon(
        MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG, listen.port, nullptr, nullptr,
        &Access, served_.get(), MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&where), MHD_OPTION_URI_LOG_CALLBACK,
        &StartExchange, nullptr, MHD_OPTION_NOTIFY_COMPLETED, &EndExchange, this, MHD_OPTION_CONNECTION_LIMIT,
        connections, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        static_cast<size_t>(16384), MHD_OPTION_THREAD_POOL_SIZE, 4u, MHD_OPTION_END);
    if (daemon_ == nullptr) {
        throw Failure("cannot listen at " + FormatAddress(listen.address) + ":" + std::to_string(listen.port) + ": " +
                      std::strerror(errno));
    }
}

HttpServer::~HttpServer() { MHD_stop_daemon(daemon_); }

void HttpServer::StopListening() {
    const int fd = MHD_quiesce_daemon(daemon_);
    if (fd >= 0) close(fd);
}

void HttpServer::Drain() {
    for (int waited = 0; answering > 0 && waited < 1000; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::uint16_t HttpServer::Port() const {
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    return info == nullptr ? 0 : info->port;
}

}  // namespace tirv::exporter
