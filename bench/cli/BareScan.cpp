// bench_bare_scan: the yardstick of the tirvctl scan figures. Every target's
// read request goes out by sendmmsg in batches of 1,024, a batch a turn with
// the replies read between (recvmmsg), each reply answered with the window's
// echo text as tirvctl answers it; until every target has answered, or 300 ms
// passed without a reply. No checks, no output but the count.
//   bench_bare_scan --bind A --port P --first A --count N   prints "replies=N"

#include <deque>

#include "BareLoop.h"
#include "protocol/DeviceProtocol.h"

using namespace tirv::bench;

int main(int argc, char** argv) {
    BareArgs args;
    if (!ReadBareArgs(argc, argv, args)) {
        std::fprintf(stderr, "usage: %s --bind A --port P --first A --count N\n", argv[0]);
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    BareSocket socket(args);
    const std::string host = BareHostName();
    std::vector<bool> answered(args.count, false);
    std::uint32_t next = 0;
    std::uint32_t replies = 0;
    auto last = Clock::now();
    while (replies < args.count) {
        if (next < args.count && !socket.Pending()) {
            const std::uint32_t batch = std::min<std::uint32_t>(kBareBatch, args.count - next);
            for (std::uint32_t i = 0; i < batch; ++i) socket.Queue(args.first + next + i, std::string(tirv::kReadRequest));
            next += batch;
        }
        socket.Flush();
        const bool any = socket.Receive([&](std::uint32_t address, std::uint16_t, std::string_view data) {
            const std::uint32_t i = address - args.first;
            if (i >= args.count || answered[i]) return;
            answered[i] = true;
            ++replies;
            socket.Queue(address, tirv::EchoText(host, data));
        });
        socket.Flush();
        if (any) {
            last = Clock::now();
        } else if (next == args.count && !socket.Pending()) {
            if (Clock::now() - last > std::chrono::milliseconds(300)) break;
            socket.Wait(std::chrono::milliseconds(10));
        }
    }
    std::printf("replies=%u\n", replies);
    return 0;
}
