/*
 * Checks, without a socket or a process, the values a simulated fleet is made of: the address and
 * MAC each device gets from a base plus its index, and the decisions that drop datagrams. The
 * conversions are fed fixed texts and numbers, and FleetDeviceState then joins both results in one
 * device's settings. The loss tests run a filter from a percentage and a seed, so equal inputs
 * must give equal runs.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sim/Fleet.h"
#include "support/SimPrinters.h"

namespace tirv::sim {
namespace {

TEST(Fleet, AddressesCountAcrossOctets) {
    const Ipv4 first = *ReadIpv4("10.0.0.254");
    EXPECT_EQ(FormatAddress(first + 1), "10.0.0.255");
    EXPECT_EQ(FormatAddress(first + 2), "10.0.1.0");
    EXPECT_EQ(FormatAddress(*ReadIpv4("255.255.255.255")), "255.255.255.255");
    EXPECT_EQ(Ipv4Of(OctetsOf(first)), first);
    // An octet outside 0 to 255 gives no address; it is neither carried into its neighbour nor cut
    // to eight bits.
    EXPECT_EQ(Ipv4Of({10, 0, 0, 256}), std::nullopt);
    EXPECT_EQ(Ipv4Of({-1, 0, 0, 1}), std::nullopt);
    EXPECT_EQ(ReadIpv4("10.0.0"), std::nullopt);
}

struct MacCase {
    const char* base;
    std::uint32_t index;
    const char* mac;
};

class DerivedMac : public testing::TestWithParam<MacCase> {};

TEST_P(DerivedMac, IsTheBasePlusTheIndex) {
    EXPECT_EQ(DeriveMac(GetParam().base, GetParam().index), GetParam().mac);
}

// The sum carries through all six bytes and keeps the base's separator and letter case. Index 254
// on 18-02 is 0x1802 + 0xFE = 0x1900, so the MAC ends in 19-00; all FF plus 2 wraps past 48 bits
// to 1.
INSTANTIATE_TEST_SUITE_P(
    Table, DerivedMac,
    testing::Values(MacCase{"00-AC-6E-24-18-02", 0, "00-AC-6E-24-18-02"},
                    MacCase{"00-AC-6E-24-18-02", 1, "00-AC-6E-24-18-03"},
                    MacCase{"00-AC-6E-24-18-02", 254, "00-AC-6E-24-19-00"},
                    MacCase{"00-AC-6E-24-18-02", 65535, "00-AC-6E-25-18-01"},
                    MacCase{"00:00:00:00:00:00", 65535, "00:00:00:00:FF:FF"},
                    MacCase{"de:ad:be:ef:00:ff", 1, "de:ad:be:ef:01:00"},
                    MacCase{"FF-FF-FF-FF-FF-FF", 2, "00-00-00-00-00-01"}));

TEST(DerivedMac, OtherFormsHaveNone) {
    for (const char* base : {"", "00-AC-6E-24-18", "00-AC-6E-24-18-02-", "00-AC-6E-24-18:02", "00-AC-6E-24-18-0G",
                             "00.AC.6E.24.18.02", "0-0AC-6E-24-18-02", "00AC6E241802", "not a mac at all!"}) {
        EXPECT_EQ(DeriveMac(base, 0), std::nullopt) << base;
    }
}

TEST(DerivedMac, EveryDeviceOfTheLargestFleetHasItsOwn) {
    for (const char* base : {"00-AC-6E-24-18-02", "FF-FF-FF-FF-80-00"}) {
        std::set<std::string> macs;
        for (std::uint32_t index = 0; index < kMaxDevices; ++index) macs.insert(*DeriveMac(base, index));
        EXPECT_EQ(macs.size(), kMaxDevices) << base;
    }
}

TEST(Fleet, DeviceStateHasItsAddressAndMacAndTheRestOfTheSettings) {
    DeviceValues base = SampleValues();
    base.telemetryPort = 7000;
    const DeviceState state = FleetDeviceState(base, *ReadIpv4("10.1.2.3"), 5);
    DeviceValues expected = base;
    expected.addresses[kIpAddressField] = {10, 1, 2, 3};
    expected.mac = "00-AC-6E-24-18-07";
    EXPECT_EQ(state.settings, expected);
    EXPECT_EQ(state.clock, std::nullopt);
}

std::vector<bool> Decisions(int percent, std::uint32_t seed, int count) {
    LossFilter filter(percent, seed);
    std::vector<bool> drops;
    for (int i = 0; i < count; ++i) drops.push_back(filter.Drop());
    return drops;
}

TEST(LossFilter, TheSameSeedLosesTheSameDatagrams) {
    EXPECT_EQ(Decisions(20, 7, 1000), Decisions(20, 7, 1000));
    EXPECT_NE(Decisions(20, 7, 1000), Decisions(20, 8, 1000));
    // The documented rule, so a test elsewhere can predict a run.
    std::mt19937 generator(7);
    // One draw decides one datagram, in order, so a filter that drew more or fewer numbers would
    // fall out of step here. The standard fixes the output of mt19937 for a given seed.
    const std::vector<bool> drops = Decisions(20, 7, 1000);
    for (std::size_t i = 0; i < drops.size(); ++i) ASSERT_EQ(drops[i], generator() % 100 < 20) << i;
}

TEST(LossFilter, LosesItsShare) {
    for (const int percent : {0, 1, 20, 50, 99, 100}) {
        const auto drops = Decisions(percent, 1, 100000);
        const auto lost = std::count(drops.begin(), drops.end(), true);
        if (percent == 0 || percent == 100) {
            // Exact, because a draw modulo 100 is 0 to 99: never below 0, always below 100.
            EXPECT_EQ(lost, percent * 1000) << percent;
        } else {
            EXPECT_NEAR(static_cast<double>(lost) / 1000, percent, 1.0) << percent;
        }
    }
}

}  // namespace
}  // namespace tirv::sim
