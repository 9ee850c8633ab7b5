/*
 * Checks the exact text of the log lines built for datagrams received, dropped, ignored and sent,
 * for device state and for moves. Receive and state lines are fed through HandleDatagram on a
 * fresh DeviceState, so they also rest on how datagrams are classified and applied; the other
 * lines are built straight from their arguments. Quoted fields pass through the same kind of
 * escaping that the first table covers byte by byte.
 */
#include <gtest/gtest.h>

#include <string>

#include "sim/OutputLines.h"
#include "support/SimPrinters.h"

namespace tirv::sim {
namespace {

using namespace std::string_literals;

// The input is a std::string, not a C string, because a row may hold a zero byte.
struct EscapeCase {
    std::string bytes;
    std::string escaped;
};

class Escape : public testing::TestWithParam<EscapeCase> {};

TEST_P(Escape, KeepsPrintableAsciiAndEscapesTheRest) {
    EXPECT_EQ(Printable(GetParam().bytes, Backslash::Escape), GetParam().escaped);
}

// Space and tilde are the two ends of printable ASCII and stay as they are; 0x1F and 0x7F lie just
// outside and become hexadecimal escapes. Quotes and backslashes gain a backslash, so a quoted
// field can be read back without doubt about where it ends. The s suffix keeps the leading zero
// byte, at which a plain literal would end.
INSTANTIATE_TEST_SUITE_P(Table, Escape,
                         testing::Values(EscapeCase{"", ""}, EscapeCase{"GO", "GO"},
                                         EscapeCase{" <1#A.b>~", " <1#A.b>~"},
                                         EscapeCase{"say \"hi\"", "say \\\"hi\\\""},
                                         EscapeCase{"a\\b", "a\\\\b"},
                                         EscapeCase{"\0\x1F\x7F"s, "\\x00\\x1F\\x7F"},
                                         EscapeCase{"\r\n\t", "\\x0D\\x0A\\x09"},
                                         EscapeCase{"\x80\xC0\xFF", "\\x80\\xC0\\xFF"}));

TEST(OutputLines, ReceiveLineOfReadRequest) {
    DeviceState state;
    const Outcome outcome = HandleDatagram(state, "GO");
    // The device's own address comes first and the sender second. A read has no result field,
    // unlike writes and clock datagrams.
    EXPECT_EQ(ReceiveLine("127.0.0.2", "127.0.0.1:50000", "GO", outcome),
              "recv device=127.0.0.2 from=127.0.0.1:50000 bytes=2 kind=read text=\"GO\"");
}

TEST(OutputLines, ReceiveLineOfRejectedWriteQuotesReasonAndText) {
    DeviceState state;
    const std::string datagram = "<\"#";
    const Outcome outcome = HandleDatagram(state, datagram);
    // The reason's single quotes stay bare, while the double quote in the text is escaped. The
    // byte count is that of the raw datagram, 3, not of the longer escaped text.
    EXPECT_EQ(ReceiveLine("10.0.0.2", "10.0.0.1:1", datagram, outcome),
              "recv device=10.0.0.2 from=10.0.0.1:1 bytes=3 kind=write result=error reason=\"does not end with '>'\" "
              "text=\"<\\\"#\"");
}

TEST(OutputLines, ReceiveLineOfClock) {
    DeviceState state;
    const std::string datagram = "USTTIME<24*12*29*07*09*41*07>";
    // The fields are year, month, day, weekday, hour, minute and second, so 24*12*29*07*09*41*07
    // prints as 2024-12-29T09:41:07 with weekday 7. The two-digit year counts from 2000.
    EXPECT_EQ(ReceiveLine("127.0.0.2", "127.0.0.1:4000", datagram, HandleDatagram(state, datagram)),
              "recv device=127.0.0.2 from=127.0.0.1:4000 bytes=29 kind=clock result=ok clock=2024-12-29T09:41:07 weekday=7 "
              "text=\"USTTIME<24*12*29*07*09*41*07>\"");
}

TEST(OutputLines, ReceiveLineOfBinaryDatagram) {
    DeviceState state;
    // Needs the s suffix: without it the string would end at the zero byte and be empty.
    const std::string datagram = "\0\xFF"s;
    EXPECT_EQ(ReceiveLine("127.0.0.2", "127.0.0.1:9", datagram, HandleDatagram(state, datagram)),
              "recv device=127.0.0.2 from=127.0.0.1:9 bytes=2 kind=unknown text=\"\\x00\\xFF\"");
}

// A dropped or ignored datagram is named by the kind it would have had, and is not handled.
TEST(OutputLines, DropAndIgnoreLinesShowTheKindOfTheUnhandledDatagram) {
    EXPECT_EQ(IgnoreLine("127.0.0.2", "127.0.0.3:4000", "GO"),
              "ignore device=127.0.0.2 from=127.0.0.3:4000 bytes=2 kind=read text=\"GO\"");
    // A leading angle bracket is enough to be named a write, though the content isn't a valid one;
    // these lines give no result.
    EXPECT_EQ(IgnoreLine("127.0.0.2", "127.0.0.3:4000", "<\x01>"s),
              "ignore device=127.0.0.2 from=127.0.0.3:4000 bytes=3 kind=write text=\"<\\x01>\"");
    EXPECT_EQ(DropLine("127.0.0.2", "127.0.0.1:9", "GO"), "drop device=127.0.0.2 from=127.0.0.1:9 bytes=2 kind=read text=\"GO\"");
    EXPECT_EQ(DropLine("127.0.0.2", "127.0.0.1:9", "<1#2>"),
              "drop device=127.0.0.2 from=127.0.0.1:9 bytes=5 kind=write text=\"<1#2>\"");
    EXPECT_EQ(DropLine("127.0.0.2", "127.0.0.1:9", "\xFF"s),
              "drop device=127.0.0.2 from=127.0.0.1:9 bytes=1 kind=unknown text=\"\\xFF\"");
}

TEST(OutputLines, SendLines) {
    EXPECT_EQ(SendLine("127.0.0.2", "127.0.0.1:4000", kSampleReply),
              "send device=127.0.0.2 to=127.0.0.1:4000 bytes=75 kind=reply text=\"" + std::string(kSampleReply) + "\"");
    // A failed send reports the system's error in place of the text, but still gives the size.
    EXPECT_EQ(SendErrorLine("127.0.0.2", "127.0.0.1:4000", "<x>", "Network is unreachable"),
              "send-error device=127.0.0.2 to=127.0.0.1:4000 bytes=3 kind=reply error=\"Network is unreachable\"");
}

TEST(OutputLines, StateLineShowsDecimalValuesAndClock) {
    DeviceState state;
    // A fresh state already carries settings, but its clock reads none until a clock datagram has
    // been handled.
    EXPECT_EQ(StateLine("10.0.0.5", state),
              "state device=10.0.0.5 telemetry-port=6024 h323-port=6025 gateway=192.168.119.1 ip-address=192.168.119.141 "
              "controller-ip=192.168.119.240 netmask=255.255.255.0 mac=\"00-AC-6E-24-18-02\" clock=none");
    // The write carries ports in hexadecimal and the state line shows them in decimal: 11170 is
    // 70000, and FFFFFFFF is -1 as a signed 32-bit value. The MAC is free text here, so its quotes
    // must be escaped.
    HandleDatagram(state, "<11170#FFFFFFFF#0.0.0.0#0.0.0.0#0.0.0.0#0.0.0.0#a \"b\">");
    // Handled on the same state after the write, so the line below must show both changes. Year 00
    // prints as 2000.
    HandleDatagram(state, "USTTIME<00*01*03*01*00*00*00>");
    EXPECT_EQ(StateLine("10.0.0.5", state),
              "state device=10.0.0.5 telemetry-port=70000 h323-port=-1 gateway=0.0.0.0 ip-address=0.0.0.0 "
              "controller-ip=0.0.0.0 netmask=0.0.0.0 mac=\"a \\\"b\\\"\" clock=2000-01-03T00:00:00 weekday=1");
}

TEST(OutputLines, ListenAndMoveLines) {
    // The two ports differ so that swapping them would show.
    EXPECT_EQ(ListenLine("127.0.0.1", 4000, 4001), "listen device=127.0.0.1 address=127.0.0.1 port=4000 reply-port=4001");
    EXPECT_EQ(MoveLine("10.0.0.5", "10.0.0.9", 4000), "move device=10.0.0.5 address=10.0.0.9 port=4000");
    EXPECT_EQ(MoveErrorLine("10.0.0.5", "10.0.0.9", "Cannot assign requested address"),
              "move-error device=10.0.0.5 address=10.0.0.9 error=\"Cannot assign requested address\"");
}

}  // namespace
}  // namespace tirv::sim
