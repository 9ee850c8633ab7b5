/*
 * Checks the route from a system errno to the user's text: the errno becomes a number, the number
 * becomes a two-line message, and an ESocketError made from the number carries both. Resolver
 * failures enter through a function of their own and then share the step from number to text.
 * Messages are compared whole, so the CR LF after the number counts.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <netdb.h>

#include "net/SocketErrors.h"

namespace tirv {
namespace {

struct ErrorCase {
    int errnoValue;
    int code;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ErrorCase.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.code; }

class SocketErrorMessages : public ::testing::TestWithParam<ErrorCase> {};

// The numbers the UDP link meets, from the system's errno to the whole text.
TEST_P(SocketErrorMessages, MapErrnoToNumberAndText) {
    const ErrorCase& c = GetParam();
    EXPECT_EQ(SocketErrorFromErrno(c.errnoValue), c.code);
    EXPECT_EQ(SocketErrorMessage(c.code), c.message);
    const ESocketError error = ESocketError::FromCode(c.code);
    EXPECT_EQ(error.code(), c.code);
    // what() gives a char pointer; EXPECT_EQ would compare addresses here, not characters.
    EXPECT_STREQ(error.what(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    UdpLink, SocketErrorMessages,
    ::testing::Values(ErrorCase{EACCES, 10013, "Socket Error # 10013\r\nAccess denied."},
                      ErrorCase{EADDRINUSE, 10048, "Socket Error # 10048\r\nAddress already in use."},
                      ErrorCase{EADDRNOTAVAIL, 10049, "Socket Error # 10049\r\nCannot assign requested address."},
                      ErrorCase{ENETDOWN, 10050, "Socket Error # 10050\r\nNetwork is down."},
                      ErrorCase{ENETUNREACH, 10051, "Socket Error # 10051\r\nNetwork is unreachable."},
                      ErrorCase{ENOBUFS, 10055, "Socket Error # 10055\r\nNo buffer space available."},
                      ErrorCase{EHOSTUNREACH, 10065, "Socket Error # 10065\r\nNo route to host."}));

TEST(SocketErrors, ResolverFailureIsHostNotFound) {
    EXPECT_EQ(SocketErrorFromResolver(EAI_NONAME, 0), 11001);
    EXPECT_EQ(SocketErrorMessage(11001), "Socket Error # 11001\r\nHost not found.");
}

TEST(SocketErrors, NumberWithoutTextEndsAfterTheLineBreak) {
    EXPECT_EQ(SocketErrorMessage(12345), "Socket Error # 12345\r\n");
}

}  // namespace
}  // namespace tirv
