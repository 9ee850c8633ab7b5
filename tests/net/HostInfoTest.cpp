/*
 * Checks the local address helpers against a fake host with a fixed list, then the real
 * SystemHostInfo against what the system itself reports. The fake part covers list bounds,
 * repeated look-ups and a failed look-up. The real part compares with uname and reads /etc/hosts
 * first, skipping the address test when the name is not there.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/utsname.h>

#include "net/FakeHostInfo.h"
#include "net/HostInfo.h"

namespace tirv {
namespace {

struct EntryCase {
    std::vector<std::string> addresses;
    int index;
    const char* expected;  // the entry, or the failure's message
};

// GoogleTest finds this by argument-dependent look-up and uses it to describe a failing case, as
// in "entry 1 of 2".
void PrintTo(const EntryCase& c, std::ostream* out) {
    *out << "entry " << c.index << " of " << c.addresses.size();
}

class LocalAddressEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(LocalAddressEntries, GiveTheEntryOrFailOutOfBounds) {
    const EntryCase& c = GetParam();
    const FakeHostInfo host("LAB-PC", c.addresses);
    try {
        // An index out of range throws before the comparison, so expected is then matched in the
        // handler: index 1 of one address gives "List index out of bounds (1)".
        EXPECT_EQ(LocalAddressAt(host, c.index), c.expected);
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.message(), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    HostInfo, LocalAddressEntries,
    ::testing::Values(EntryCase{{"10.0.0.5", "10.0.0.6"}, 0, "10.0.0.5"},
                      EntryCase{{"10.0.0.5", "10.0.0.6"}, 1, "10.0.0.6"},
                      EntryCase{{"10.0.0.5"}, 1, "List index out of bounds (1)"},
                      EntryCase{{}, 0, "List index out of bounds (0)"},
                      EntryCase{{"10.0.0.5"}, -1, "List index out of bounds (-1)"}));

TEST(HostInfo, FirstLocalAddressLooksUpAnewEveryTime) {
    FakeHostInfo host("LAB-PC", {"10.0.0.5", "10.0.0.6"});
    EXPECT_EQ(FirstLocalAddress(host), "10.0.0.5");
    host.SetAddresses({"172.16.0.9"});
    EXPECT_EQ(FirstLocalAddress(host), "172.16.0.9");
    EXPECT_EQ(host.Lookups(), 2);
}

TEST(HostInfo, FirstLocalAddressRaisesTheLookupFailure) {
    FakeHostInfo host;
    host.FailWith(11001);
    try {
        FirstLocalAddress(host);
        FAIL() << "no failure";
    } catch (const ESocketError& error) {
        EXPECT_EQ(error.message(), "Socket Error # 11001\r\nHost not found.");
    }
}

TEST(SystemHostInfo, HostNameIsTheNodeName) {
    utsname node{};
    ASSERT_EQ(uname(&node), 0);
    EXPECT_EQ(SystemHostInfo().HostName(), node.nodename);
}

// Only where /etc/hosts names this computer, so that the test asks no DNS server.
TEST(SystemHostInfo, AddressListHoldsEachAddressOnceAsDottedDecimal) {
    const std::string name = SystemHostInfo().HostName();
    std::ifstream hosts("/etc/hosts");
    bool listed = false;
    for (std::string line; std::getline(hosts, line) && !listed;) {
        // Without a '#', find gives npos and substr keeps the whole line; a line that is all
        // comment leaves no words.
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        words >> word;  // the address
        while (words >> word) listed = listed || word == name;
    }
    if (!listed) GTEST_SKIP() << "host name " << name << " is not in /etc/hosts";

    const std::vector<std::string> addresses = SystemHostInfo().AddressList();
    ASSERT_FALSE(addresses.empty());
    // A set drops duplicates, so equal sizes mean that no address came twice.
    EXPECT_EQ(std::set<std::string>(addresses.begin(), addresses.end()).size(), addresses.size());
    for (const auto& address : addresses) {
        in_addr parsed{};
        ASSERT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
        char text[INET_ADDRSTRLEN] = {};
        // Parsing and printing again must give the same text, which holds only for the plain
        // dotted form.
        EXPECT_EQ(address, inet_ntop(AF_INET, &parsed, text, sizeof text));
    }
}

}  // namespace
}  // namespace tirv
