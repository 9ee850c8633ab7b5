// bench_bare_apply: the yardstick of the tirvctl apply figures. Each device
// is read (its read request by sendmmsg in batches of 1,024), its reply
// answered with the echo text and at once the write command of its settings
// with --telemetry-port T; the clock command 500 ms later, the read request
// again a second after that, its reply echoed; until every device has
// answered its read-back, or 3 s passed without a reply. No checks, no
// journal, no output but the count.
//   bench_bare_apply --bind A --port P --first A --count N --telemetry-port T
//   prints "done=N"

#include <deque>

#include "BareLoop.h"
#include "fleet/Fields.h"
#include "protocol/DeviceProtocol.h"

using namespace tirv::bench;

int main(int argc, char** argv) {
    BareArgs args;
    if (!ReadBareArgs(argc, argv, args)) {
        std::fprintf(stderr, "usage: %s --bind A --port P --first A --count N --telemetry-port T\n", argv[0]);
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    enum : std::uint8_t { Reading, Written, ReadingBack, Done };
    BareSocket socket(args);
    const std::string host = BareHostName();
    std::vector<std::uint8_t> state(args.count, Reading);
    std::deque<std::pair<Clock::time_point, std::uint32_t>> clocks;     // each 500 ms after its write
    std::deque<std::pair<Clock::time_point, std::uint32_t>> readBacks;  // each a second after its clock
    std::uint32_t next = 0;
    std::uint32_t done = 0;
    auto last = Clock::now();
    while (done < args.count) {
        if (next < args.count && !socket.Pending()) {
            const std::uint32_t batch = std::min<std::uint32_t>(kBareBatch, args.count - next);
            for (std::uint32_t i = 0; i < batch; ++i) socket.Queue(args.first + next + i, std::string(tirv::kReadRequest));
            next += batch;
        }
        const bool any = socket.Receive([&](std::uint32_t address, std::uint16_t, std::string_view data) {
            const std::uint32_t i = address - args.first;
            if (i >= args.count) return;
            if (state[i] == Reading) {
                auto settings = tirv::DecodeCompleteReply(data);
                if (!settings) return;
                socket.Queue(address, tirv::EchoText(host, data));
                settings->TelemetryPort = std::to_string(args.telemetryPort);
                socket.Queue(address, tirv::fleet::BuildWriteCommand(*settings));
                clocks.emplace_back(Clock::now() + std::chrono::milliseconds(500), i);
                state[i] = Written;
            } else if (state[i] == ReadingBack) {
                socket.Queue(address, tirv::EchoText(host, data));
                state[i] = Done;
                ++done;
            }
        });
        const auto now = Clock::now();
        for (; !clocks.empty() && clocks.front().first <= now; clocks.pop_front()) {
            socket.Queue(args.first + clocks.front().second, tirv::BuildClockCommand(tirv::LocalTime()));
            readBacks.emplace_back(now + std::chrono::milliseconds(1000), clocks.front().second);
        }
        for (; !readBacks.empty() && readBacks.front().first <= now; readBacks.pop_front()) {
            socket.Queue(args.first + readBacks.front().second, std::string(tirv::kReadRequest));
            state[readBacks.front().second] = ReadingBack;
        }
        socket.Flush();
        if (any) {
            last = now;
        } else if (next == args.count && !socket.Pending()) {
            if (now - last > std::chrono::seconds(3)) break;
            auto wait = std::chrono::milliseconds(10);
            if (!clocks.empty()) wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(clocks.front().first - now));
            if (!readBacks.empty()) {
                wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(readBacks.front().first - now));
            }
            socket.Wait(std::max(wait, std::chrono::milliseconds(0)));
        }
    }
    std::printf("done=%u\n", done);
    return 0;
}
