// The write job's journal on a disk whose sync really writes: an apply of
// 1,000 rows killed (SIGKILL) at random moments never sent a device a write
// whose pending record was not in the journal, by the simulator's log.
// Mounting the disk needs root; the test skips otherwise.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "fleet/Journal.h"
#include "support/Loopback.h"
#include "support/Process.h"
#include "support/Tmpfs.h"

namespace tirv::cli {
namespace {

using test::Dotted;

constexpr int kDevices = 1000;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "device=10.0.0.5" of a simulator's log line.
std::string DeviceOf(const std::string& line) {
    const auto at = line.find("device=");
    if (at == std::string::npos) return {};
    const auto end = line.find(' ', at);
    return line.substr(at + 7, end == std::string::npos ? end : end - at - 7);
}

TEST(SlowDiskJournal, AnApplyKilledAtAnyMomentSentNoWriteBeforeItsRecord) {
    const std::string where = testing::TempDir() + "/slow-disk-" + std::to_string(getpid());
    const test::LoopDisk disk(where);
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount an ext4 loop device (needs root)";
    // The tool at 127.<n>.0.1, the devices from 127.<n>.1.1 on, in one /16 with a gateway inside it.
    const std::uint32_t block = test::OwnLoopbackBlock();
    const std::string tool = Dotted(block | 0x0001u);
    const std::uint32_t first = block | 0x0101u;
    const std::string port = std::to_string(test::FreeLoopbackPort());
    test::LoggedProcess sim({TIRV_DEVICE_SIM_PATH, "--address", Dotted(first), "--count", std::to_string(kDevices),
                             "--port", port, "--reply-port", port, "--gateway", tool, "--netmask", "255.255.0.0"},
                            "state ", kDevices);
    ASSERT_TRUE(sim.Started());

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    // Rounds killed after a random time (from before the first write to after
    // the last), and one killed as soon as the first write arrived.
    std::uniform_int_distribution<int> moment(0, 150);  // the writes go out in the first tenth of a second or so
    const std::vector<int> killAfterMs = {moment(random), moment(random), moment(random), moment(random), -1};
    for (std::size_t round = 0; round < killAfterMs.size(); ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) + ", killed after " +
                     (killAfterMs[round] < 0 ? std::string("the first write") : std::to_string(killAfterMs[round]) + " ms"));
        const std::string journal = where + "/journal-" + std::to_string(round) + ".csv";
        std::string rows = "host,telemetry_port\n";
        for (int i = 0; i < kDevices; ++i) rows += Dotted(first + i) + "," + std::to_string(7000 + round) + "\n";
        const std::size_t logged = sim.Lines().size();
        const std::size_t writesBefore = sim.Matching("recv ", "kind=write").size();
        test::Child apply({TIRVCTL_PATH, "--bind", tool, "--port", port, "--reply-port", port, "--rate", "0", "--quiet",
                           "apply", "-", "--jobs", "65536", "--journal", journal},
                          true);
        apply.Input(rows);
        if (killAfterMs[round] >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs[round]));
        } else {
            EXPECT_TRUE(test::WaitUntil([&] { return sim.Matching("recv ", "kind=write").size() > writesBefore; }));
        }
        apply.Signal(SIGKILL);
        apply.Finish();
        sim.Settle([&](const std::string& marker) { test::UdpPeer(0, test::OwnLoopback(250)).SendTo(first, std::stoi(port), marker); });

        std::set<std::string> written;
        const auto lines = sim.Lines();
        for (std::size_t k = logged; k < lines.size(); ++k) {
            if (lines[k].starts_with("recv ") && lines[k].find("kind=write") != std::string::npos) {
                written.insert(DeviceOf(lines[k]));
            }
        }
        std::vector<std::string> warnings;  // a record cut short by the kill is left out
        const auto entries = fleet::ReadJournal(ReadFile(journal), &warnings);
        std::set<std::string> recorded;
        if (entries.value) {
            for (const auto& entry : *entries.value) {
                if (entry.status == fleet::Status::Pending) recorded.insert(entry.host);
            }
        } else {
            EXPECT_TRUE(written.empty()) << "writes went out, yet the journal is " << entries.error;
        }
        for (const std::string& device : written) EXPECT_TRUE(recorded.contains(device)) << device;
    }
}

}  // namespace
}  // namespace tirv::cli
