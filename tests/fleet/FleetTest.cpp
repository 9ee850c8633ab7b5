// The poll loop against fake devices on loopback addresses of this test's
// own: replies matched by source, strangers and oversized or undecodable
// datagrams ignored, retries, the echo, and a reply port that is taken.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <thread>

#include "fleet/Fleet.h"
#include "fleet/Write.h"
#include "net/Resolver.h"
#include "support/FakeResolver.h"
#include "support/Loopback.h"

namespace tirv::fleet {
namespace {

using test::FakeDevice;
using test::OwnLoopback;

// A reply as a device sends it. Its octets are not padded: it has 1 and 0 where a write command
// has 01 and 00. Decoding must take this shorter form and give kSampleSettings.
const std::string kSample = "<1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#00-AC-6E-24-18-02>";
const DeviceSettings kSampleSettings{"6024",          "6025",          "192.168.119.1", "192.168.119.141",
                                     "192.168.119.240", "255.255.255.0", "00-AC-6E-24-18-02"};

// The sample reply with another MAC. Tests use the MAC as a label that shows which reply, of which
// device or request, ended up in an outcome.
std::string ReplyWithMac(const std::string& mac) {
    return "<1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#" + mac + ">";
}

// Fleet and fake devices all live on loopback addresses and share one port number, which works
// because each socket is bound to an address of its own. In the tests, address 1 is the fleet, 2
// to 4 are devices, 5 is a stranger and 6 sends the marker.
class FleetTest : public testing::Test {
protected:
    std::uint16_t port = test::FreeLoopbackPort();
    std::uint32_t here = OwnLoopback(1);

    // Retries are counted on top of the first request, so the default of 2 allows three requests
    // to a silent device. The short timeout keeps the tests for silence quick.
    FleetOptions Options(int retries = 2) const {
        FleetOptions options;
        options.bindAddress = here;
        options.replyPort = port;
        options.devicePort = port;
        options.timeout = std::chrono::milliseconds(100);
        options.retries = retries;
        options.rate = 0;
        return options;
    }

    // What the device received, up to a marker sent after the fleet ended: an
    // echo sent at the end has arrived by then.
    std::vector<std::string> ReceivedUpToMarker(const FakeDevice& device) const {
        // The marker goes to address 2 whichever device is passed in, so this helper works just
        // for a device bound there. It comes from an address that is neither the fleet nor the
        // stranger.
        test::UdpPeer(0, OwnLoopback(6)).SendTo(OwnLoopback(2), port, "END");
        test::WaitUntil([&] {
            const auto received = device.Received();
            return !received.empty() && received.back() == "END";
        });
        return device.Received();
    }

    // Registers one read per address, then runs the loop until they have ended. The callbacks
    // write to a local map by reference, so Run must be finished before this returns. An address
    // listed twice would leave just its last outcome, which is why the test of repeated reads does
    // not use this helper.
    std::map<std::uint32_t, ReadOutcome> ReadAll(Fleet& fleet, const std::vector<std::uint32_t>& addresses) {
        std::map<std::uint32_t, ReadOutcome> outcomes;
        for (const std::uint32_t a : addresses) {
            // The address is captured by value because the loop variable is gone by the time the
            // callback runs.
            fleet.Read(a, [&outcomes, a](const ReadOutcome& o) { outcomes[a] = o; });
        }
        fleet.Run();
        return outcomes;
    }
};

TEST_F(FleetTest, ReadsEveryDeviceAtOnceAndEchoesEachReply) {
    std::vector<std::unique_ptr<FakeDevice>> devices;
    for (int k = 2; k <= 4; ++k) {
        const std::string reply = ReplyWithMac("mac-" + std::to_string(k));
        // The reply is copied into the handler, which goes on answering after this pass of the
        // loop has ended. Anything but GO gets no answer, so an echo does not start a new
        // exchange.
        devices.push_back(std::make_unique<FakeDevice>(OwnLoopback(k), port, port, [reply](const std::string& d, int) {
            return d == "GO" ? std::vector<std::string>{reply} : std::vector<std::string>{};
        }));
        // Without this check a device that could not bind would show up later as a missing reply
        // and point at the wrong cause.
        ASSERT_TRUE(devices.back()->Bound());
    }
    Fleet fleet(Options());
    // Nothing listens on address 9. Its silence must not hold up or spoil the outcomes of the
    // three that answer.
    const auto outcomes = ReadAll(fleet, {OwnLoopback(2), OwnLoopback(3), OwnLoopback(4), OwnLoopback(9)});

    for (int k = 2; k <= 4; ++k) {
        const ReadOutcome& o = outcomes.at(OwnLoopback(k));
        ASSERT_EQ(o.kind, ReadOutcome::Kind::Settings) << k;
        DeviceSettings expected = kSampleSettings;
        expected.MAC = "mac-" + std::to_string(k);
        EXPECT_EQ(o.settings, expected);
        const std::string echo = EchoText(SystemResolver::Shared().HostName(), ReplyWithMac("mac-" + std::to_string(k)));
        // Device k sits at index k - 2. It sees one request and then the echo, which is built from
        // this computer's host name and the reply as received, and not from the decoded settings.
        EXPECT_EQ(devices[static_cast<std::size_t>(k - 2)]->Received(2), (std::vector<std::string>{"GO", echo}));
    }
    EXPECT_EQ(outcomes.at(OwnLoopback(9)).kind, ReadOutcome::Kind::NoReply);
}

TEST_F(FleetTest, TakesOnlyAFullReplyFromTheAddressAsked) {
    const int strangerFd = test::BoundUdpSocket(OwnLoopback(5), 0);
    // The same reply padded past what the window reads, a partial reply, a
    // stranger's reply, and then the device's own.
    std::string oversized = ReplyWithMac("too-large");
    oversized.append(kMaxDatagramBytes + 1 - oversized.size(), ' ');
    const std::uint32_t self = here;
    const std::uint16_t p = port;
    FakeDevice device(OwnLoopback(2), port, port, [&, self, p](const std::string& d, int) {
        if (d != "GO") return std::vector<std::string>{};
        test::SendDatagram(strangerFd, self, p, ReplyWithMac("stranger"));
        return std::vector<std::string>{oversized, "<1788#1789>", kSample};
    });
    ASSERT_TRUE(device.Bound());
    Fleet fleet(Options());
    const auto outcomes = ReadAll(fleet, {OwnLoopback(2)});
    close(strangerFd);
    ASSERT_EQ(outcomes.at(OwnLoopback(2)).kind, ReadOutcome::Kind::Settings);
    EXPECT_EQ(outcomes.at(OwnLoopback(2)).settings, kSampleSettings);
}

TEST_F(FleetTest, OnlyUndecodableRepliesAfterEveryAttemptMakeABadReply) {
    FakeDevice device(OwnLoopback(2), port, port, [](const std::string& d, int) {
        return d == "GO" ? std::vector<std::string>{"<1788#zz>"} : std::vector<std::string>{};
    });
    ASSERT_TRUE(device.Bound());
    // One retry, so two requests in all. An undecodable reply does not end the read early: the
    // device is asked again, as if it had been silent.
    Fleet fleet(Options(1));
    const auto outcomes = ReadAll(fleet, {OwnLoopback(2)});
    EXPECT_EQ(outcomes.at(OwnLoopback(2)).kind, ReadOutcome::Kind::BadReply);
    // The raw text is kept in the outcome, so the user can be shown what the device said.
    EXPECT_EQ(outcomes.at(OwnLoopback(2)).text, "<1788#zz>");
    // No echo for what is no settings reply.
    EXPECT_EQ(ReceivedUpToMarker(device), (std::vector<std::string>{"GO", "GO", "END"}));
}

TEST_F(FleetTest, RetriesUntilTheDeviceAnswers) {
    // The index counts from 0, so index 2 is the third request.
    const auto answerThird = [](const std::string& d, int index) {
        return d == "GO" && index == 2 ? std::vector<std::string>{kSample} : std::vector<std::string>{};
    };
    {
        // This device lives in a block of its own so that its socket is closed before the next one
        // binds the same address and port.
        FakeDevice device(OwnLoopback(2), port, port, answerThird);
        ASSERT_TRUE(device.Bound());
        Fleet fleet(Options(2));
        EXPECT_EQ(ReadAll(fleet, {OwnLoopback(2)}).at(OwnLoopback(2)).kind, ReadOutcome::Kind::Settings);
        EXPECT_EQ(device.Received(4).size(), 4u) << "three read requests and the echo";
    }
    FakeDevice device(OwnLoopback(2), port, port, answerThird);
    // One retry makes two requests, one short of the third that would be answered, so the read
    // ends with no reply and no echo is sent.
    Fleet fleet(Options(1));
    EXPECT_EQ(ReadAll(fleet, {OwnLoopback(2)}).at(OwnLoopback(2)).kind, ReadOutcome::Kind::NoReply);
    EXPECT_EQ(device.Received(), (std::vector<std::string>{"GO", "GO"}));
}

TEST_F(FleetTest, ReadsOfOneAddressRunOneAfterTheOther) {
    // The device answers its n-th request with MAC "mac-n".
    FakeDevice device(OwnLoopback(2), port, port, [](const std::string& d, int index) {
        return d == "GO" ? std::vector<std::string>{ReplyWithMac("mac-" + std::to_string(index))} : std::vector<std::string>{};
    });
    ASSERT_TRUE(device.Bound());
    FleetOptions options = Options();
    // An echo would be one more datagram at the device, which would upset the counts and the
    // numbering of the replies below.
    options.echo = false;
    Fleet fleet(options);
    std::vector<std::string> macs;
    std::vector<std::size_t> requestsSeen;  // by the device when each read ended
    for (int i = 0; i < 3; ++i) {
        // An ASSERT that fails in here leaves the callback and not the test; the missing entries
        // then fail the comparisons after Run.
        fleet.Read(OwnLoopback(2), [&](const ReadOutcome& o) {
            ASSERT_EQ(o.kind, ReadOutcome::Kind::Settings);
            macs.push_back(o.settings.MAC);
            requestsSeen.push_back(device.Received().size());
        });
    }
    fleet.Run();
    EXPECT_EQ(macs, (std::vector<std::string>{"mac-0", "mac-1", "mac-2"}));
    // Had the requests been sent together, the device could already have counted three when the
    // first read ended.
    EXPECT_EQ(requestsSeen, (std::vector<std::size_t>{1, 2, 3})) << "each request waits for the read before it";
}

TEST_F(FleetTest, WithoutEchoTheDeviceSeesOnlyTheRequest) {
    FakeDevice device(OwnLoopback(2), port, port, [](const std::string& d, int) {
        return d == "GO" ? std::vector<std::string>{kSample} : std::vector<std::string>{};
    });
    FleetOptions options = Options();
    options.echo = false;
    Fleet fleet(options);
    EXPECT_EQ(ReadAll(fleet, {OwnLoopback(2)}).at(OwnLoopback(2)).kind, ReadOutcome::Kind::Settings);
    // The marker closes the list, so an echo sent by mistake would stand before END instead of
    // arriving after the check.
    EXPECT_EQ(ReceivedUpToMarker(device), (std::vector<std::string>{"GO", "END"}));
}

TEST_F(FleetTest, ATakenReplyPortIsABindError) {
    // This socket takes the very address and port the fleet wants, and is held open until after
    // the attempt.
    const int holder = test::BoundUdpSocket(here, port);
    ASSERT_GE(holder, 0);
    try {
        Fleet fleet(Options());
        // The constructor is where the bind happens, so reaching this line is the failure.
        // ADD_FAILURE goes on with the test, so the holder is still closed.
        ADD_FAILURE() << "bound a port that is held";
    } catch (const BindError& error) {
        // The error carries the errno of the failed bind, which lets a caller tell a port in use
        // from other causes.
        EXPECT_EQ(error.errnoValue(), EADDRINUSE);
    }
    close(holder);
}

// The row of a device that did not answer says how often it was asked.
// Moving a device off this computer's subnets gets a warning; the subnets
// come from the fleet's resolver, here a fake one.
TEST_F(FleetTest, AMoveOffTheLocalSubnetsIsWarnedOf) {
    FakeDevice device(OwnLoopback(2), port, port, [](const std::string& d, int) {
        return d == "GO" ? std::vector<std::string>{kSample} : std::vector<std::string>{};
    });
    ASSERT_TRUE(device.Bound());
    const std::string newAddress = FormatAddress(OwnLoopback(3));  // nothing answers there
    const std::string warning = "dev: " + newAddress + " is in none of this computer's subnets; the read-back will likely fail";
    const struct {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> subnets;
        std::vector<std::string> warnings;
    } cases[] = {{{{0x7F000000u, 0xFF000000u}}, {}}, {{{0x0A000000u, 0xFF000000u}}, {warning}}};
    for (const auto& c : cases) {
        // Declared before the fleet, so it is destroyed after the fleet that was given it.
        test::FakeResolver names;
        names.SetLocalSubnets(c.subnets);
        Fleet fleet(Options(0), names);
        SettingsChange change;
        change[Field::IPAddress] = newAddress;
        change[Field::Gateway] = "0.0.0.0";  // none, so no subnet check of its own
        WriteOptions options;
        // A dry run reads the device but writes nothing, so the one fake device serves both cases
        // with the same settings.
        options.dryRun = true;
        // New for each case, so the second does not start with claims left by the first on the
        // same address.
        AddressClaims claims;
        std::vector<std::string> warnings;
        std::optional<WriteOutcome> outcome;
        // This just starts the job; Run carries it to its end. The optional outcome shows whether
        // the end was ever told.
        StartWrite(fleet, Target{"dev", OwnLoopback(2)}, change, options, claims,
                   [&](const std::string& text) { warnings.push_back(text); }, {},
                   [&](WriteOutcome o) { outcome = std::move(o); });
        fleet.Run();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->rows.back().status, Status::DryRun);
        EXPECT_EQ(warnings, c.warnings);
    }
}

// Within one read, replies from the device's address that disagree are
// believed neither, and a write never goes out on them; the same reply twice
// (to a retry, say) is one reply.
TEST_F(FleetTest, TwoDifferentRepliesInOneReadAreABadReplyAndNothingIsWritten) {
    const struct {
        const char* name;
        std::vector<std::string> replies;  // to the first read request
        ReadOutcome::Kind kind;
        std::string detail;
    } cases[] = {
        {"one reply", {kSample}, ReadOutcome::Kind::Settings, ""},
        {"the same twice", {kSample, kSample}, ReadOutcome::Kind::Settings, ""},
        {"two different", {kSample, ReplyWithMac("AA-BB-CC-DD-EE-01")}, ReadOutcome::Kind::BadReply,
         "two different replies from " + FormatAddress(OwnLoopback(2))},
        {"a third after an undecodable one", {"<1788#zz>", ReplyWithMac("AA-BB-CC-DD-EE-01"), kSample},
         ReadOutcome::Kind::BadReply, "two different replies from " + FormatAddress(OwnLoopback(2))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto replies = c.replies;
        FakeDevice device(OwnLoopback(2), port, port, [replies](const std::string& d, int index) {
            return d == "GO" && index == 0 ? replies : std::vector<std::string>{};
        });
        ASSERT_TRUE(device.Bound());
        FleetOptions options = Options(0);
        options.echo = false;
        // Long enough that the device's second datagram comes within it on a busy machine.
        options.timeout = std::chrono::milliseconds(1000);
        options.settle = std::chrono::milliseconds(500);
        {
            Fleet fleet(options);
            const ReadOutcome outcome = ReadAll(fleet, {OwnLoopback(2)}).at(OwnLoopback(2));
            EXPECT_EQ(outcome.kind, c.kind);
            EXPECT_EQ(outcome.detail, c.detail);
            if (c.kind == ReadOutcome::Kind::BadReply) {
                EXPECT_EQ(ReadFailureRow("dev", outcome, 1).detail, c.detail);
                EXPECT_EQ(ReadFailureRow("dev", outcome, 1).status, Status::BadReply);
            }
        }
        if (c.kind != ReadOutcome::Kind::BadReply) continue;
        FakeDevice again(OwnLoopback(3), port, port, [replies](const std::string& d, int index) {
            return d == "GO" && index == 0 ? replies : std::vector<std::string>{};
        });
        Fleet fleet(options);
        SettingsChange change;
        change[Field::TelemetryPort] = "7777";
        AddressClaims claims;
        std::optional<WriteOutcome> outcome;
        StartWrite(fleet, Target{"dev", OwnLoopback(3)}, change, WriteOptions{}, claims, [](const std::string&) {}, {},
                   [&](WriteOutcome o) { outcome = std::move(o); });
        fleet.Run();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->rows.back().status, Status::BadReply);
        EXPECT_EQ(outcome->rows.back().detail,
                  "two different replies from " + FormatAddress(OwnLoopback(3)) + "; nothing written");
        EXPECT_EQ(again.Received(), (std::vector<std::string>{"GO"}));
    }
}

// The read-back takes its reply only from the port the device's read answered
// from: a forger at the device's address but another port, showing the new
// values, is left out and told of, and the device's own reply decides.
TEST_F(FleetTest, AReadBackFromAnotherPortIsLeftOutAndWarnedOf) {
    const int forger = test::BoundUdpSocket(OwnLoopback(2), 0);
    std::string forged = kSample;
    forged.replace(1, 4, "1E61");  // telemetry port 7777, as written
    const std::uint32_t self = here;
    const std::uint16_t p = port;
    FakeDevice device(OwnLoopback(2), port, port, [&, self, p](const std::string& d, int index) {
        if (d != "GO") return std::vector<std::string>{};  // the device keeps its settings
        if (index > 0) test::SendDatagram(forger, self, p, forged);
        return std::vector<std::string>{kSample};
    });
    ASSERT_TRUE(device.Bound());
    FleetOptions options = Options(0);
    options.echo = false;
    Fleet fleet(options);
    SettingsChange change;
    change[Field::TelemetryPort] = "7777";
    WriteOptions write;
    write.clock = false;
    AddressClaims claims;
    std::vector<std::string> warnings;
    std::optional<WriteOutcome> outcome;
    StartWrite(fleet, Target{"dev", OwnLoopback(2)}, change, write, claims,
               [&](const std::string& text) { warnings.push_back(text); }, {},
               [&](WriteOutcome o) { outcome = std::move(o); });
    fleet.Run();
    close(forger);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->rows.back().status, Status::Mismatch) << outcome->rows.back().detail;
    EXPECT_EQ(outcome->rows.back().settings, kSampleSettings);
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings[0], "dev: 1 reply to the read-back from another port than the device's " + std::to_string(port) +
                               " left out");
}

// The echo's host name is asked once for many replies, and again once it may
// have changed (a second later).
TEST_F(FleetTest, TheEchoFollowsAHostNameChange) {
    std::vector<std::unique_ptr<FakeDevice>> devices;
    for (int k = 2; k <= 4; ++k) {
        devices.push_back(std::make_unique<FakeDevice>(OwnLoopback(k), port, port, [](const std::string& d, int) {
            return d == "GO" ? std::vector<std::string>{kSample} : std::vector<std::string>{};
        }));
        ASSERT_TRUE(devices.back()->Bound());
    }
    test::FakeResolver names("LAB-PC");
    Fleet fleet(Options(), names);
    ReadAll(fleet, {OwnLoopback(2), OwnLoopback(3), OwnLoopback(4)});
    EXPECT_EQ(names.HostNameReads(), 1);
    for (const auto& device : devices) {
        EXPECT_EQ(device->Received(2), (std::vector<std::string>{"GO", EchoText("LAB-PC", kSample)}));
    }
    names.SetHostName("NEW-PC");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ReadAll(fleet, {OwnLoopback(2)});
    EXPECT_EQ(devices[0]->Received(4), (std::vector<std::string>{"GO", EchoText("LAB-PC", kSample), "GO",
                                                                 EchoText("NEW-PC", kSample)}));
    EXPECT_EQ(names.HostNameReads(), 2);
}

// A poll asks again at doubling gaps until the first settings reply, which it
// takes at once: a different second reply does not undo it, as it would a read.
TEST_F(FleetTest, APollAsksUntilTheFirstReplyAndTakesItWithoutSettling) {
    const std::string other = ReplyWithMac("00-AC-6E-24-18-09");
    const struct {
        int answersFrom;  // the request answered first; -1: none
        ReadOutcome::Kind kind;
    } cases[] = {{3, ReadOutcome::Kind::Settings}, {-1, ReadOutcome::Kind::NoReply}};
    for (const auto& c : cases) {
        FakeDevice device(OwnLoopback(2), port, port, [&](const std::string& d, int index) {
            if (d != "GO" || c.answersFrom < 0 || index < c.answersFrom) return std::vector<std::string>{};
            return std::vector<std::string>{kSample, other};
        });
        ASSERT_TRUE(device.Bound());
        FleetOptions options = Options(0);
        options.echo = false;
        Fleet fleet(options);
        std::optional<ReadOutcome> outcome;
        fleet.Poll(OwnLoopback(2), 0, std::chrono::milliseconds(1), std::chrono::milliseconds(200),
                   [&](const ReadOutcome& o) { outcome = o; });
        fleet.Run();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->kind, c.kind) << outcome->detail;
        if (c.kind == ReadOutcome::Kind::Settings) {
            EXPECT_EQ(outcome->settings, kSampleSettings);
            EXPECT_EQ(outcome->attempts, c.answersFrom + 1);
        } else {
            EXPECT_GE(outcome->attempts, 3) << "it asked again and again";
        }
    }
}

// A write that another row waits for: the device is polled at its new
// address right after the write, and the job hears as soon as it answers
// there. From then nothing goes to its old address, which another device
// may take: the clock command follows it, and a read-back that fails is
// not reverted.
TEST_F(FleetTest, AnAwaitedMoveIsToldAtOnceAndNothingMoreGoesToTheOldAddress) {
    const auto host = [](int k) { return test::Dotted(OwnLoopback(k)); };
    const DeviceSettings before{"6024", "6025", host(254), host(2), host(250), "255.255.255.0", "00-AC-6E-24-18-02"};
    DeviceSettings after = before;
    after.IPAddress = host(7);
    const std::string write = BuildWriteCommand(after);
    const struct {
        std::string name;
        int answersAtNew;  // the reads there answered after the move
        Status status;
        std::string detail;
        bool told;
    } cases[] = {
        {"AnswersThere", 100, Status::Ok, "moved from " + host(2) + " to " + host(7), true},
        {"AnswersOnlyRightAfterTheWrite", 1, Status::NoReplyAfterWrite,
         "answered at " + host(7) + " right after the write, then at the read-back no reply after 1 attempt; nothing is "
         "sent back to " + host(2) + ", which is free for the next move",
         true},
        // Never there: the read-back decides, and the revert goes out as always.
        {"NeverAnswersThere", 0, Status::Lost, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> moved{false};
        std::atomic<int> askedThere{0};
        FakeDevice old(OwnLoopback(2), port, port, [&](const std::string& d, int) {
            if (d.starts_with("<")) moved = true;
            return d == "GO" && !moved ? std::vector<std::string>{BuildWriteCommand(before)} : std::vector<std::string>{};
        });
        FakeDevice fresh(OwnLoopback(7), port, port, [&](const std::string& d, int) {
            if (d != "GO" || !moved || askedThere++ >= c.answersAtNew) return std::vector<std::string>{};
            return std::vector<std::string>{write};
        });
        ASSERT_TRUE(old.Bound() && fresh.Bound());
        FleetOptions options = Options(0);
        options.echo = false;
        Fleet fleet(options);
        SettingsChange change;
        change[Field::IPAddress] = host(7);
        WriteOptions writeOptions;
        writeOptions.probeNewAddress = false;
        int told = 0;
        writeOptions.left = [&] { ++told; };
        AddressClaims claims;
        std::optional<WriteOutcome> outcome;
        StartWrite(fleet, Target{host(2), OwnLoopback(2)}, change, writeOptions, claims, [](const std::string&) {}, {},
                   [&](WriteOutcome o) {
                       EXPECT_EQ(told, c.told ? 1 : 0) << "told before the read-back ended";
                       outcome = std::move(o);
                   });
        fleet.Run();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->rows.back().status, c.status) << outcome->rows.back().detail;
        if (!c.told) continue;
        EXPECT_EQ(outcome->rows.back().detail, c.detail);
        EXPECT_EQ(old.Received(), (std::vector<std::string>{"GO", write})) << "nothing more to the old address";
        const auto there = fresh.Received();
        EXPECT_EQ(std::count_if(there.begin(), there.end(), [](const std::string& d) { return d != "GO"; }), 1)
            << "the clock command, and no revert: " << testing::PrintToString(there);
    }
}

TEST(ReadFailureRow, CountsTheAttempts) {
    // A default-constructed outcome stands for no reply, so no field needs to be set.
    const ReadOutcome silence;
    // The detail takes the number of requests sent, not of retries, and says "attempt" for one and
    // "attempts" for three.
    for (const auto& [attempts, detail] : std::vector<std::pair<int, std::string>>{
             {1, "no reply after 1 attempt"}, {3, "no reply after 3 attempts"}}) {
        const Row row = ReadFailureRow("127.0.0.9", silence, attempts);
        EXPECT_EQ(row.status, Status::NoReply);
        EXPECT_EQ(row.detail, detail);
    }
}

}  // namespace
}  // namespace tirv::fleet
