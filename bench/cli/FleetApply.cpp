// bench_cli_apply: tirvctl applies a CSV of N rows (default 1,000) to N
// simulated devices with --jobs 65536 and --rate 0: each device is read,
// written, sent the clock 0.5 s later and read back 1 s after that. Timed
// from the start of the program to its end, by turns with the bare loop
// bench_bare_apply doing the same exchanges on the same fleet; beside them
// the fixed pauses (1.5 s). Each run writes another telemetry port, so every
// run writes every device. Devices and tool use loopback addresses of their
// own (127.<n>.x.y); bench/run starts it in a network namespace of its own
// when it is root. Each run also applies with --journal and rolls back (the
// journal of that apply) with and without a --journal of its own, by turns;
// the journals go to a folder of this run's own under $TMPDIR (/tmp).
//   bench_cli_apply [--runs N] [--count N]   prints one line of key=value figures
//   bench_cli_apply --smoke      100 devices, once
// Exit status 1 when a run did not end every row ok.

#include "FleetBench.h"

using namespace tirv::bench;

namespace {

// The pause before the clock command and the one before the read-back.
constexpr double kPausesSeconds = 0.5 + 1.0;

}  // namespace

int main(int argc, char** argv) {
    const auto args = ReadBenchArgs(argc, argv);
    if (!args) return 2;
    const std::uint32_t count = args->smoke ? 100 : args->count != 0 ? std::min(args->count, 65000u) : 1000;

    const WritableFleet devices(count, args->perSimulator);
    const std::uint32_t tool = devices.tool;
    const std::uint32_t first = devices.first;
    const std::uint16_t port = devices.port;
    if (!devices.fleet.Started()) {
        std::fprintf(stderr, "bench_cli_apply: the simulator did not start %u devices\n", count);
        return 1;
    }

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/bench-apply-XXXXXX";
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (mkdtemp(folder.data()) == nullptr) {
        std::perror("bench_cli_apply: mkdtemp");
        return 1;
    }
    const std::string dir = folder.data();

    std::vector<double> times, journalTimes, rollbackTimes, rollbackJournalTimes, bareTimes;
    std::vector<long> applyKb, applyJournalKb, rollbackKb, rollbackJournalKb;
    bool complete = true;
    // Every run of the tool ends every row ok, or the figures are not whole.
    const auto check = [&](const ToolRun& run, const char* what) {
        if (run.ok == static_cast<int>(count)) return;
        std::fprintf(stderr, "bench_cli_apply: %s: %d of %u rows ok (exit %d): %s\n", what, run.ok, count,
                     run.ended.exitCode, run.ended.err.substr(0, 300).c_str());
        complete = false;
    };
    const auto rowsWith = [&](int port) {
        std::string rows = "host,telemetry_port\n";
        for (std::uint32_t i = 0; i < count; ++i) rows += Dotted(first + i) + "," + std::to_string(port) + "\n";
        return rows;
    };
    const std::vector<std::string> jobs = {"--jobs", "65536"};
    const auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    for (int r = 0; r < args->runs; ++r) {
        const std::string applied = dir + "/apply-" + std::to_string(r) + ".csv";
        const std::string rolled = dir + "/rollback-" + std::to_string(r) + ".csv";
        // Each run's ports are its own, so every write changes every device.
        const int base = 7000 + 4 * r;
        std::string rows = rowsWith(base);
        const ToolRun run = RunTool(tool, port, with({"apply", "-"}, jobs), &rows);
        check(run, "apply");
        times.push_back(run.seconds);
        applyKb.push_back(run.residentKb);

        rows = rowsWith(base + 1);
        const ToolRun journaled = RunTool(tool, port, with({"apply", "-", "--journal", applied}, jobs), &rows);
        check(journaled, "apply --journal");
        journalTimes.push_back(journaled.seconds);
        applyJournalKb.push_back(journaled.residentKb);

        const ToolRun back = RunTool(tool, port, with({"rollback", applied}, jobs));
        check(back, "rollback");
        rollbackTimes.push_back(back.seconds);
        rollbackKb.push_back(back.residentKb);

        // Rollback with a journal of its own rolls back a journaled apply again.
        std::remove(applied.c_str());
        rows = rowsWith(base + 2);
        check(RunTool(tool, port, with({"apply", "-", "--journal", applied}, jobs), &rows), "apply --journal");
        const ToolRun backJournaled = RunTool(tool, port, with({"rollback", applied, "--journal", rolled}, jobs));
        check(backJournaled, "rollback --journal");
        rollbackJournalTimes.push_back(backJournaled.seconds);
        rollbackJournalKb.push_back(backJournaled.residentKb);
        std::remove(applied.c_str());
        std::remove(rolled.c_str());

        const BareRun bare =
            RunBare(BARE_APPLY_PATH, tool, port, first, count, {"--telemetry-port", std::to_string(base + 3)});
        if (bare.ended.out != "done=" + std::to_string(count) + "\n") {
            std::fprintf(stderr, "bench_cli_apply: the bare loop: %s", bare.ended.out.c_str());
        }
        bareTimes.push_back(bare.seconds);
    }
    rmdir(dir.c_str());
    const double seconds = Median(times);
    std::printf("devices=%u seconds=%.4f bare_seconds=%.4f pauses=%.1f beyond_pauses=%.4f journal_seconds=%.4f "
                "rollback_seconds=%.4f rollback_journal_seconds=%.4f resident_kb=%ld journal_resident_kb=%ld "
                "rollback_resident_kb=%ld rollback_journal_resident_kb=%ld complete=%d\n",
                count, seconds, Median(bareTimes), kPausesSeconds, seconds - kPausesSeconds, Median(journalTimes),
                Median(rollbackTimes), Median(rollbackJournalTimes), Median(applyKb), Median(applyJournalKb),
                Median(rollbackKb), Median(rollbackJournalKb), complete ? 1 : 0);
    return complete ? 0 : 1;
}
