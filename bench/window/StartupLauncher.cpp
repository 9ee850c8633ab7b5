// Starts two programs by turns, several times each, reading the clock just
// before each start, and prints for each the median time to its first frame
// and the median resident memory when idle (see FirstFrame.h).
//   bench_startup [--runs N] [--idle-ms M] [--window PATH] [--minimal PATH] [-- extra args for the window]
//   bench_startup --smoke

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Process.h"
#include "support/Process.h"

namespace {

// The value -1 marks a figure the program did not print. Real readings are not negative, so main
// tells a failed run by a value below zero.
struct Figures {
    double shownMs = -1;
    long rssKb = -1;
};

Figures RunOnce(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    // The clock must be read before the child is created, so that process creation and loading
    // count as start-up. The monotonic clock is shared by all processes, which makes the child's
    // own reading comparable with this one.
    const std::int64_t started = tirv::bench::MonotonicNs();
    tirv::test::Child child(argv);
    const tirv::test::Ended ended = child.Finish();
    // The default Figures, both -1, carry the failure to main after the child's error output has
    // been passed on.
    if (ended.exitCode != 0) {
        std::fputs(ended.err.c_str(), stderr);
        return {};
    }
    Figures figures;
    std::istringstream lines(ended.out);
    for (std::string line; std::getline(lines, line);) {
        long long value = 0;
        // sscanf returns 1 only if the word and a number both match, so other output lines are
        // skipped. With started at 5000000000, "SHOWN 5120000000" gives 120.0 ms.
        if (std::sscanf(line.c_str(), "SHOWN %lld", &value) == 1) {
            figures.shownMs = static_cast<double>(value - started) / 1e6;
        }
        if (std::sscanf(line.c_str(), "RSS %lld", &value) == 1) figures.rssKb = static_cast<long>(value);
    }
    return figures;
}

// Takes a copy, so sorting leaves the caller's list as it was. An even count yields the upper of
// the two middle values: 1, 2, 3, 4 gives index 2, which is 3. An empty list gives zero.
template <class T>
T Median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? T{} : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    using tirv::bench::HasFlag;
    using tirv::bench::ValueOf;
    const bool smoke = HasFlag(argc, argv, "--smoke");
    const int runs = smoke ? 1 : std::atoi(ValueOf(argc, argv, "--runs", "9"));
    const std::string idle = smoke ? "10" : ValueOf(argc, argv, "--idle-ms", "1000");
    const std::string windowProgram = ValueOf(argc, argv, "--window", TIRV_WINDOW_STARTUP);
    const std::string minimalProgram = ValueOf(argc, argv, "--minimal", TIRV_MINIMAL_WINDOW);
    std::vector<std::string> windowArgs{"--idle-ms", idle};
    // What follows "--" goes to the window program alone; the minimal one gets just the idle time.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) windowArgs.insert(windowArgs.end(), argv + i + 1, argv + argc);
    }

    std::vector<double> windowMs, minimalMs;
    std::vector<long> windowKb, minimalKb;
    for (int i = 0; i < runs; ++i) {
        // Taking turns within each round spreads slow changes in the machine's load over both
        // programs.
        for (bool window : {true, false}) {
            const Figures f = window ? RunOnce(windowProgram, windowArgs) : RunOnce(minimalProgram, {"--idle-ms", idle});
            // One missing figure ends the whole measurement, so both programs' medians come from
            // the same number of runs.
            if (f.shownMs < 0 || f.rssKb < 0) {
                std::fprintf(stderr, "bench_startup: %s gave no figures\n",
                             (window ? windowProgram : minimalProgram).c_str());
                return 1;
            }
            (window ? windowMs : minimalMs).push_back(f.shownMs);
            (window ? windowKb : minimalKb).push_back(f.rssKb);
        }
    }
    std::printf("window_ms=%.1f minimal_ms=%.1f ratio=%.2f window_rss_kb=%ld minimal_rss_kb=%ld runs=%d\n",
                Median(windowMs), Median(minimalMs), Median(windowMs) / Median(minimalMs), Median(windowKb),
                Median(minimalKb), runs);
    return 0;
}
