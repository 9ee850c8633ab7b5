#pragma once
// What an HTTP request asks of the exporter, read from its method and its
// request target exactly as the client sent them (path, then "?" and the
// query). Nothing here touches the network.

#include <optional>
#include <string>
#include <string_view>

namespace tirv::exporter {

// A request target longer than this is refused before it is read.
inline constexpr std::size_t kMaxRequestTarget = 8192;

struct Request {
    enum class Kind {
        Index,      // GET /: the page with links
        Metrics,    // GET /metrics: the exporter's own
        Probe,      // GET /probe?target=ADDR
        Discovery,  // GET /sd?targets=RANGE
        NotFound,   // 404
        NotAllowed, // a method other than GET and HEAD: 405
        Bad,        // 400, error says why
    };
    Kind kind = Kind::NotFound;
    std::string argument;  // Probe: the target; Discovery: the range, both decoded
    std::string error;     // Bad: what is wrong and what to give
};

// A query's name or value with its %XX escapes and "+" decoded; none for a
// "%" without two hexadecimal digits after it.
std::optional<std::string> DecodeQueryPart(std::string_view text);

Request ParseRequest(std::string_view method, std::string_view target);

}  // namespace tirv::exporter
