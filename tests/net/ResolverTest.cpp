/*
 * Checks which IPv4 address is taken for this computer and how names and numeric hosts become
 * addresses. The choice is tested with given lists and a FakeResolver: the resolver's answer
 * stands unless it holds nothing but loopback, and then the interfaces' addresses replace it.
 * SystemResolver is run against the real machine, so expected values come from uname, /etc/hosts
 * or interfaces the test makes itself. Tests that need a listed host name or root skip where these
 * are absent.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <sched.h>
#include <set>
#include <sstream>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>

#include "net/Resolver.h"
#include "net/SocketErrors.h"
#include "support/FakeResolver.h"
#include "Checks.h"

namespace tirv {
namespace {

using Addresses = std::vector<std::string>;
using test::FakeResolver;
using test::Dotted;
using test::FailureMessage;

struct ListCase {
    const char* name;
    Addresses hostAddresses;
    Addresses interfaces;
    Addresses expected;
};

void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

class LocalAddressLists : public ::testing::TestWithParam<ListCase> {};

TEST_P(LocalAddressLists, TheResolversAnswerUnlessItHoldsOnlyLoopback) {
    const ListCase& c = GetParam();
    EXPECT_EQ(LocalAddressList(c.hostAddresses, c.interfaces), c.expected);
    // The same through a resolver, as the window asks it.
    const FakeResolver resolver("LAB-PC", c.hostAddresses, c.interfaces);
    EXPECT_EQ(resolver.AddressList(), c.expected);
}

// Two entries, with the higher address first, so a result that is sorted or cut to one entry does
// not match.
const Addresses kInterfaces = {"192.168.119.20", "10.0.0.5"};

INSTANTIATE_TEST_SUITE_P(
    Resolver, LocalAddressLists,
    ::testing::Values(
        ListCase{"AnAddressOfTheNetwork", {"10.1.2.3", "10.1.2.4"}, kInterfaces, {"10.1.2.3", "10.1.2.4"}},
        ListCase{"LoopbackBesideAnAddressOfTheNetwork", {"127.0.1.1", "10.1.2.3"}, kInterfaces,
                 {"127.0.1.1", "10.1.2.3"}},
        ListCase{"DebiansHostsFile", {"127.0.1.1"}, kInterfaces, kInterfaces},
        ListCase{"EveryLoopbackAddress", {"127.0.0.1", "127.255.255.254"}, kInterfaces, kInterfaces},
        ListCase{"NoAnswer", {}, kInterfaces, kInterfaces},
        ListCase{"LoopbackAndNoInterface", {"127.0.0.1"}, {}, {"127.0.0.1"}},
        ListCase{"NothingAtAll", {}, {}, {}},
        ListCase{"NotLoopbackAlthoughItStartsWith127", {"128.0.0.1"}, kInterfaces, {"128.0.0.1"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct EntryCase {
    Addresses addresses;
    int index;
    const char* expected;  // the entry, or the failure's message
};

void PrintTo(const EntryCase& c, std::ostream* out) {
    *out << "entry " << c.index << " of " << c.addresses.size();
}

class LocalAddressEntries : public ::testing::TestWithParam<EntryCase> {};

// Both outcomes are compared with the same field: an index out of bounds that gave back some entry
// would fail in the try block, as its text is not the message.
TEST_P(LocalAddressEntries, GiveTheEntryOrFailOutOfBounds) {
    const EntryCase& c = GetParam();
    const FakeResolver resolver("LAB-PC", c.addresses);
    try {
        EXPECT_EQ(LocalAddressAt(resolver, c.index), c.expected);
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.message(), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Resolver, LocalAddressEntries,
    ::testing::Values(EntryCase{{"10.0.0.5", "10.0.0.6"}, 0, "10.0.0.5"},
                      EntryCase{{"10.0.0.5", "10.0.0.6"}, 1, "10.0.0.6"},
                      EntryCase{{"10.0.0.5"}, 1, "List index out of bounds (1)"},
                      EntryCase{{}, 0, "List index out of bounds (0)"},
                      EntryCase{{"10.0.0.5"}, -1, "List index out of bounds (-1)"}));

TEST(Resolver, FirstLocalAddressLooksUpAnewEveryTime) {
    FakeResolver resolver("LAB-PC", {"10.0.0.5", "10.0.0.6"});
    EXPECT_EQ(FirstLocalAddress(resolver), "10.0.0.5");
    resolver.SetAddresses({"127.0.1.1"});
    resolver.SetInterfaces({"172.16.0.9"});
    // The new answer is only loopback, so the first interface address is given; the count of two
    // then shows one lookup for each call.
    EXPECT_EQ(FirstLocalAddress(resolver), "172.16.0.9");
    EXPECT_EQ(resolver.Lookups(), 2);
}

TEST(Resolver, FirstLocalAddressRaisesTheLookupFailure) {
    FakeResolver resolver("LAB-PC", {}, {"10.0.0.5"});  // interfaces do not stand in for a failed look-up
    resolver.FailWith(WSAHOST_NOT_FOUND);
    EXPECT_EQ(FailureMessage([&] { FirstLocalAddress(resolver); }), "Socket Error # 11001\r\nHost not found.");
}

TEST(SystemResolver, HostNameIsTheNodeName) {
    utsname node{};
    ASSERT_EQ(uname(&node), 0);
    EXPECT_EQ(SystemResolver().HostName(), node.nodename);
}

// Only where /etc/hosts names this computer, so that the test asks no DNS server.
TEST(SystemResolver, HostAddressesHoldEachAddressOnceAsDottedDecimal) {
    const std::string name = SystemResolver().HostName();
    std::ifstream hosts("/etc/hosts");
    bool listed = false;
    for (std::string line; std::getline(hosts, line) && !listed;) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        words >> word;  // the address
        while (words >> word) listed = listed || word == name;
    }
    if (!listed) GTEST_SKIP() << "host name " << name << " is not in /etc/hosts";

    const Addresses addresses = SystemResolver().HostAddresses();
    ASSERT_FALSE(addresses.empty());
    EXPECT_EQ(std::set<std::string>(addresses.begin(), addresses.end()).size(), addresses.size());
    for (const auto& address : addresses) {
        in_addr parsed{};
        ASSERT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
        // Formatting the parsed address again must give the same text, so another spelling of it
        // does not pass.
        EXPECT_EQ(address, Dotted(parsed));
    }
}

// Answered by /etc/hosts or refused before any name server is asked.
TEST(SystemResolver, LooksUpTheFirstAddressOrFailsAsNotFound) {
    const SystemResolver resolver;
    EXPECT_EQ(Dotted(resolver.LookupHost("localhost")), "127.0.0.1");
    EXPECT_EQ(Dotted(resolver.LookupHost("127.0.0.9")), "127.0.0.9");
    // A NUL would cut the name short: "localhost" would be found.
    EXPECT_EQ(FailureMessage([&] { resolver.LookupHost(std::string("localhost\0.invalid", 18)); }),
              "Socket Error # 11001\r\nHost not found.");
    EXPECT_EQ(FailureMessage([&] { resolver.LookupHost("no-such-host..invalid"); }),
              "Socket Error # 11001\r\nHost not found.");
}

TEST(SystemResolver, NumericHostsAreReadWithoutALookUp) {
    const std::pair<const char*, const char*> read[] = {
        {"127.0.0.1", "127.0.0.1"}, {"127.1", "127.0.0.1"}, {"0x7f.0.0.2", "127.0.0.2"}, {"10.1.2.3", "10.1.2.3"}};
    for (const auto& [text, address] : read) EXPECT_EQ(Dotted(ParseNumericHost(text)), address) << text;
    // localhost is refused here although LookupHost finds it, since only numeric text is read; one
    // trailing space is enough to refuse an address.
    for (const char* text : {"localhost", "not-an-address", "", "1.2.3.4 "}) {
        EXPECT_EQ(FailureMessage([&] { ParseNumericHost(text); }), "Socket Error # 11001\r\nHost not found.")
            << text;
    }
}

// In a network namespace of this thread's own, with interfaces the test
// makes: the interfaces that are up and not loopback, IPv4 only. Needs root.
TEST(SystemResolver, InterfaceAddressesAreThoseOfUpInterfacesButLoopback) {
    if (geteuid() != 0) GTEST_SKIP() << "a network namespace of its own needs root";
    Addresses found;
    // GTEST_SKIP only returns from the function it stands in, so the thread leaves its reason here
    // and the test skips after the join.
    std::string skip;
    std::thread inside([&] {
        // unshare moves the calling thread alone, so the other tests keep the machine's network.
        if (unshare(CLONE_NEWNET) != 0) {
            skip = "no network namespaces here";
            return;
        }
        // The namespace is this thread's alone and goes with it, its interfaces too.
        const char* setup =
            "ip link set lo up && ip addr add 127.0.0.7/8 dev lo && "
            "ip link add tirvup type veth peer name tirvdown && "
            "ip addr add 10.200.0.1/24 dev tirvup && ip addr add 10.200.1.1/24 dev tirvup && "
            "ip -6 addr add fd00::1/64 dev tirvup 2>/dev/null; "
            "ip addr add 10.200.2.1/24 dev tirvdown && ip link set tirvup up";
        // The shell is started from this thread and inherits its namespace. The semicolon after
        // the IPv6 step lets the setup go on where IPv6 is not available.
        if (std::system(setup) != 0) {
            skip = "could not make the test's interfaces";
            return;
        }
        found = SystemResolver().InterfaceAddresses();
    });
    inside.join();
    if (!skip.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(found, (Addresses{"10.200.0.1", "10.200.1.1"}));
}

}  // namespace
}  // namespace tirv
