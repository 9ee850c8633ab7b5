/*
 * Turns a method and a raw request target into a Request, without side effects. ParseRequest picks
 * the kind from the path, and for the two paths that need an argument WithArgument fetches it
 * through OneParameter, which splits the query and decodes each part. Problems come back as a
 * Request of kind Bad with a message for the client, not as exceptions.
 */
#include "exporter/Request.h"

#include <vector>

namespace tirv::exporter {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Request Bad(std::string error) { return Request{Request::Kind::Bad, {}, std::move(error)}; }

// The one value of parameter name in query: none when it is absent, an error
// when it is given twice or does not decode.
struct Parameter {
    std::optional<std::string> value;
    std::string error;
};

Parameter OneParameter(std::string_view query, std::string_view name) {
    Parameter found;
    while (!query.empty()) {
        const auto end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        const auto equals = pair.find('=');
        const auto key = DecodeQueryPart(pair.substr(0, equals));
        // A name that does not decode cannot match either, so it is skipped without an error.
        if (!key || *key != name) continue;  // other parameters (Prometheus' params) are left alone
        const auto value = DecodeQueryPart(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        if (!value) return {{}, "the value of '" + std::string(name) + "' has a '%' without two hexadecimal digits after it"};
        // An empty value counts as given: "target=&target=x" is refused here.
        if (found.value) return {{}, "'" + std::string(name) + "' is given twice; give it once"};
        found.value = *value;
    }
    return found;
}

Request WithArgument(Request::Kind kind, std::string_view query, std::string_view name, std::string_view example) {
    Parameter parameter = OneParameter(query, name);
    if (!parameter.error.empty()) return Bad(parameter.error);
    // "/probe", "/probe?target" and "/probe?target=" all end here with the same message.
    if (!parameter.value || parameter.value->empty()) {
        return Bad("no " + std::string(name) + ": give " + std::string(example));
    }
    return Request{kind, std::move(*parameter.value), {}};
}

}  // namespace

std::optional<std::string> DecodeQueryPart(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] != '%') {
            decoded += text[i];
        } else {
            // Two more characters must follow the '%'. For "%4", 0 + 2 >= 2 gives none; for "%41",
            // 2 < 3 goes on, and 4 * 16 + 1 = 65 is 'A'. The decoded byte can have any value,
            // including 0.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        }
    }
    return decoded;
}

// The method is judged first, so an overlong POST is NotAllowed, not Bad. The path is compared
// exactly and undecoded: "/probe/" and "/%70robe" are NotFound. HEAD gives the same Request as
// GET.
Request ParseRequest(std::string_view method, std::string_view target) {
    if (method != "GET" && method != "HEAD") return Request{Request::Kind::NotAllowed, {}, {}};
    if (target.size() > kMaxRequestTarget) {
        return Bad("the request target is longer than " + std::to_string(kMaxRequestTarget) + " bytes");
    }
    const auto question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    if (path == "/") return Request{Request::Kind::Index, {}, {}};
    if (path == "/metrics") return Request{Request::Kind::Metrics, {}, {}};
    if (path == "/probe") return WithArgument(Request::Kind::Probe, query, "target", "/probe?target=ADDRESS");
    if (path == "/sd") return WithArgument(Request::Kind::Discovery, query, "targets", "/sd?targets=RANGE");
    return Request{Request::Kind::NotFound, {}, {}};
}

}  // namespace tirv::exporter
