/*
 * Checks how TIdIPWatch turns a run of address lookups into the history file it leaves behind. A
 * FakeResolver plays the computer: a test sets what the next lookup gives, then calls CheckStatus
 * for a sample or Stop for the last one, which also writes the file. The watch keeps referring to
 * the host it was built with, so answers changed later still reach it. Results are read back as
 * raw bytes, so the order of entries and the CR LF after each count too.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <optional>
#include <thread>

#include "net/IPWatch.h"
#include "net/SocketErrors.h"
#include "support/FakeResolver.h"
#include "UdpTestSupport.h"

namespace tirv {
namespace {

using Addresses = std::vector<std::string>;
using test::FakeResolver;
using Lookup = std::optional<Addresses>;  // no value: the lookup fails

class IPWatchTest : public ::testing::Test {
protected:
    std::string HistoryPath() const { return dir.filePath("iphist.dat").toStdString(); }

    // An absent file gives no value and an empty one gives an empty string, so a case that expects
    // "" also requires that the file was written.
    std::optional<std::string> FileBytes(const std::string& path) const {
        std::ifstream file(path, std::ios::binary);
        if (!file) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    // An empty list is a lookup that succeeds without an address, which the watch takes as being
    // offline; no value makes the lookup fail, which tells it nothing.
    void SetLookup(const Lookup& lookup) {
        if (lookup) {
            host.SetAddresses(*lookup);
        } else {
            host.FailWith(WSAHOST_NOT_FOUND);
        }
    }

    // Removed with the fixture, after the watch local to a test body is gone, so a write from the
    // watch's destructor still finds the folder.
    QTemporaryDir dir;
    FakeResolver host{"LAB-PC", {}};
};

struct HistoryCase {
    const char* name;
    std::vector<Lookup> samples;
    Lookup atExit;
    const char* file;
};

void PrintTo(const HistoryCase& c, std::ostream* out) { *out << c.name; }

class IPWatchHistory : public IPWatchTest, public ::testing::WithParamInterface<HistoryCase> {};

TEST_P(IPWatchHistory, RecordsLostAddressesAndTheAddressAtExit) {
    const HistoryCase& c = GetParam();
    TIdIPWatch watch(host, HistoryPath());
    for (const auto& sample : c.samples) {
        SetLookup(sample);
        watch.CheckStatus();
    }
    SetLookup(c.atExit);
    EXPECT_TRUE(watch.Stop());
    EXPECT_EQ(FileBytes(HistoryPath()), c.file);
}

const Addresses kA = {"10.0.0.5", "10.0.0.6"};
const Addresses kB = {"10.0.0.7"};
const Addresses kLoopback = {"127.0.0.1"};
const Addresses kNone = {};

INSTANTIATE_TEST_SUITE_P(
    IPWatch, IPWatchHistory,
    ::testing::Values(
        HistoryCase{"NeverOnline", {kLoopback, kNone}, kLoopback, ""},
        HistoryCase{"SteadyAddress", {kA, kA, kA}, kA, "10.0.0.5\r\n"},
        HistoryCase{"NoSampleYet", {}, kA, "10.0.0.5\r\n"},
        HistoryCase{"ChangeWithoutAGapKeepsOnlyTheNewAddress", {kA, kB}, kB, "10.0.0.7\r\n"},
        HistoryCase{"LostAndRegainedTheSameAddress", {kA, kLoopback, kA}, kA, "10.0.0.5\r\n"},
        HistoryCase{"LostThenANewAddress", {kA, kNone, kB}, kB, "10.0.0.5\r\n10.0.0.7\r\n"},
        HistoryCase{"OfflineAtExit", {kA, kLoopback}, kLoopback, "10.0.0.5\r\n"},
        HistoryCase{"FailedSampleChangesNothing", {kA, std::nullopt, kA}, kA, "10.0.0.5\r\n"},
        HistoryCase{"FailedSampleDoesNotCountAsOffline", {kB, std::nullopt, kB, kLoopback}, std::nullopt,
                    "10.0.0.7\r\n"},
        HistoryCase{"FailedLookupAtExitAddsNothing", {kA}, std::nullopt, ""}));

TEST_F(IPWatchTest, AddingSkipsLoopbackEmptyAndARepeatOfTheLastEntry) {
    TIdIPWatch watch(host, HistoryPath());
    for (const char* address : {"", "127.0.0.1", "10.0.0.1", "10.0.0.1", "10.0.0.2", "10.0.0.1"}) {
        watch.AddToIPHistory(address);
    }
    EXPECT_EQ(watch.IPHistory(), (Addresses{"10.0.0.1", "10.0.0.2", "10.0.0.1"}));
}

TEST_F(IPWatchTest, KeepsTheNewestTwentyFiveAddresses) {
    TIdIPWatch watch(host, HistoryPath());
    std::string expected;
    for (int i = 1; i <= 30; ++i) {
        const std::string address = "10.0.0." + std::to_string(i);
        watch.AddToIPHistory(address);
        // Thirty additions to a list of 25 push out the first five, so the file starts at
        // 10.0.0.6.
        if (i > 5) expected += address + "\r\n";
    }
    ASSERT_EQ(watch.IPHistory().size(), 25u);
    EXPECT_EQ(watch.IPHistory().front(), "10.0.0.6");
    // The host has no address here, so Stop adds no entry and the 25 stay as they are.
    EXPECT_TRUE(watch.Stop());
    EXPECT_EQ(FileBytes(HistoryPath()), expected);
}

TEST_F(IPWatchTest, LocalIPIsAFreshLookupNotTheLastSample) {
    host.SetAddresses(kA);
    TIdIPWatch watch(host, HistoryPath());
    watch.CheckStatus();
    host.SetAddresses(kB);
    EXPECT_EQ(watch.CurrentIP(), "10.0.0.5");
    EXPECT_EQ(watch.LocalIP(), "10.0.0.7");
    host.FailWith(WSAHOST_NOT_FOUND);
    try {
        watch.LocalIP();
        FAIL() << "no failure";
    } catch (const ESocketError& error) {
        EXPECT_EQ(error.message(), "Socket Error # 11001\r\nHost not found.");
    }
}

// A hosts file that names the computer 127.0.1.1, as Debian's does.
TEST_F(IPWatchTest, SeesTheInterfacesAddressWhereTheResolverGivesOnlyLoopback) {
    host.SetAddresses({"127.0.1.1"});
    host.SetInterfaces({"10.0.0.5"});
    TIdIPWatch watch(host, HistoryPath());
    watch.CheckStatus();
    EXPECT_EQ(watch.CurrentIP(), "10.0.0.5");
    EXPECT_EQ(watch.LocalIP(), "10.0.0.5");
    EXPECT_TRUE(watch.Stop());
    EXPECT_EQ(FileBytes(HistoryPath()), "10.0.0.5\r\n");
}

TEST_F(IPWatchTest, ReplacesAnOlderFileAndLeavesNoTemporaryFile) {
    {
        std::ofstream old(HistoryPath(), std::ios::binary);
        old << "192.168.0.1\r\n192.168.0.2\r\n";
    }
    host.SetAddresses(kB);
    TIdIPWatch watch(host, HistoryPath());
    EXPECT_TRUE(watch.Stop());
    EXPECT_EQ(FileBytes(HistoryPath()), "10.0.0.7\r\n");
    // Hidden entries are listed too, so a leftover whose name starts with a dot would show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"iphist.dat"});
}

// A plain file where the folder should be: not even root can write there.
TEST_F(IPWatchTest, UnwritableFolderFailsQuietly) {
    const std::string notAFolder = dir.filePath("plain").toStdString();
    std::ofstream(notAFolder) << "x";
    host.SetAddresses(kA);
    TIdIPWatch watch(host, notAFolder + "/iphist.dat");
    EXPECT_FALSE(watch.Stop());
    EXPECT_EQ(FileBytes(notAFolder), "x");
}

TEST_F(IPWatchTest, DestructionWritesTheHistoryWhenStopDidNotRun) {
    // No sample is taken, so the entry comes from a lookup made during destruction.
    host.SetAddresses(kA);
    { TIdIPWatch watch(host, HistoryPath()); }
    EXPECT_EQ(FileBytes(HistoryPath()), "10.0.0.5\r\n");
}

// Records the thread of every lookup.
class ThreadRecordingHost : public FakeResolver {
public:
    using FakeResolver::FakeResolver;
    std::vector<std::string> HostAddresses() const override {
        threads.push_back(std::this_thread::get_id());
        return FakeResolver::HostAddresses();
    }
    mutable std::vector<std::thread::id> threads;
};

TEST_F(IPWatchTest, ActiveWatcherSamplesOnTheUserInterfaceThread) {
    ThreadRecordingHost recording("LAB-PC", kA);
    TIdIPWatch watch(recording, HistoryPath());
    watch.SetActive(true);
    ASSERT_TRUE(watch.Active());
    // Waiting for a second lookup shows that sampling goes on after the first.
    ASSERT_TRUE(test::SpinUntil([&] { return recording.threads.size() >= 2; }));
    EXPECT_EQ(watch.CurrentIP(), "10.0.0.5");
    EXPECT_TRUE(watch.Stop());
    EXPECT_FALSE(watch.Active());
    for (const auto& thread : recording.threads) EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_EQ(FileBytes(HistoryPath()), "10.0.0.5\r\n");
}

}  // namespace
}  // namespace tirv
