#include "cli/Output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/Commands.h"
#include "cli/Console.h"

namespace tirv::cli {

namespace {

int failure = 0;  // errno of the first write to standard output that failed

void Failed() {
    if (failure == 0) failure = errno != 0 ? errno : EIO;
}

}  // namespace

void PutOutput(std::string_view text) {
    if (failure != 0 || text.empty()) return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) Failed();
}

int EndOutput(int status) {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) Failed();
    errno = 0;
    // A standard output closed from the start (">&-") that was never written to is no failure.
    if (std::fclose(stdout) != 0 && errno != EBADF) Failed();
    if (failure == 0 || failure == EPIPE) return status;
    Console(false, false).Error(std::string("standard output: ") + std::strerror(failure));
    return status == kExitOk ? kExitTargetFailed : status;
}

}  // namespace tirv::cli
