#pragma once
// A loopback address of this test process's own, for the program's fixed
// ports (the listener's 8090): another run of the suite, or the program
// itself, holds 127.0.0.1 and other processes' addresses, never this one.

#include <string>

namespace tirv::test {

// 127.x.y.z from the process id, with x at least 1, so never 127.0.0.1 or
// the 127.0.1.1 that hosts files give; the same for the whole process.
std::string OwnLoopbackAddress();

}  // namespace tirv::test
