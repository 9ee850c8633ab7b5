// Any request line: the method up to the first space, the request target up
// to the next. The parser never fails to decide, an error always says why,
// and an argument is the decoding of what the query gave.

#include <string>

#include "exporter/Request.h"
#include "FuzzCheck.h"

using namespace tirv::exporter;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view line = AsText(data, size);
    const auto space = line.find(' ');
    const std::string_view method = line.substr(0, space);
    std::string_view target = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    target = target.substr(0, target.find(' '));

    const Request request = ParseRequest(method, target);
    FUZZ_CHECK((request.kind == Request::Kind::Bad) == !request.error.empty());
    if (method != "GET" && method != "HEAD") FUZZ_CHECK(request.kind == Request::Kind::NotAllowed);
    if (request.kind == Request::Kind::Probe || request.kind == Request::Kind::Discovery) {
        FUZZ_CHECK(!request.argument.empty());
        FUZZ_CHECK(target.size() <= kMaxRequestTarget);
        // The argument is one decoded query value: never longer than the target.
        FUZZ_CHECK(request.argument.size() < target.size());
    } else {
        FUZZ_CHECK(request.argument.empty());
    }
    // Decoding what a query part gave back, escaped again, gives it once more.
    if (const auto decoded = DecodeQueryPart(target)) {
        std::string escaped;
        for (const unsigned char c : *decoded) {
            escaped += '%';
            escaped += "0123456789ABCDEF"[c >> 4];
            escaped += "0123456789ABCDEF"[c & 15];
        }
        FUZZ_CHECK(DecodeQueryPart(escaped) == decoded);
    }
    return 0;
}
