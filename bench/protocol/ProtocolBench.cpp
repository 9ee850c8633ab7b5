// Cost of the device protocol's text work per message.

#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

#include "protocol/DeviceProtocol.h"

namespace {

using namespace tirv;

// The ports and address octets are hexadecimal without padding: 1788 is 6024, and C0.A8.77.1 is
// 192.168.119.1.
const std::string kSampleReply =
    "<1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#00-AC-6E-24-18-02>";

void BM_DecodeSettingsReply(benchmark::State& state) {
    // Built once and overwritten by each decode, so its construction stays out of the timing.
    DeviceSettings settings;
    for (auto _ : state) {
        DecodeSettingsReply(kSampleReply, settings);
        benchmark::DoNotOptimize(settings);
    }
}
BENCHMARK(BM_DecodeSettingsReply);

void BM_EncodeAddressOctets(benchmark::State& state) {
    // DoNotOptimize keeps the otherwise unused result, so the compiler cannot drop the work being
    // timed.
    for (auto _ : state) benchmark::DoNotOptimize(EncodeAddressOctets("192.168.119.1"));
}
BENCHMARK(BM_EncodeAddressOctets);

void BM_BuildSettingsWrite(benchmark::State& state) {
    for (auto _ : state) {
        // Ports go in as decimal text, addresses as hex octets padded to two digits.
        benchmark::DoNotOptimize(BuildSettingsWrite("6024", "6025", "C0.A8.77.01", "C0.A8.77.8D",
                                                    "C0.A8.77.F0", "FF.FF.FF.00",
                                                    "00-AC-6E-24-18-02"));
    }
}
BENCHMARK(BM_BuildSettingsWrite);

void BM_BuildClockCommand(benchmark::State& state) {
    std::tm now{};
    // tm counts years from 1900 and months from 0, so 124 and 11 mean December 2024.
    now.tm_year = 124;
    now.tm_mon = 11;
    now.tm_mday = 29;
    now.tm_hour = 9;
    now.tm_min = 41;
    now.tm_sec = 7;
    for (auto _ : state) benchmark::DoNotOptimize(BuildClockCommand(now));
}
BENCHMARK(BM_BuildClockCommand);

}  // namespace
