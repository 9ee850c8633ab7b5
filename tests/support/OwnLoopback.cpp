#include "tests/support/OwnLoopback.h"

#include <unistd.h>

namespace tirv::test {

std::string OwnLoopbackAddress() {
    // Distinct for every process id below 253 * 256 * 200, beyond Linux's pid_max.
    const auto pid = static_cast<unsigned long>(getpid());
    const unsigned long z = 1 + pid % 253;
    const unsigned long y = (pid / 253) % 256;
    const unsigned long x = 1 + (pid / 253 / 256) % 200;
    return "127." + std::to_string(x) + "." + std::to_string(y) + "." + std::to_string(z);
}

}  // namespace tirv::test
