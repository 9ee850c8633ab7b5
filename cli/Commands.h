#pragma once
// The tirvctl program: its command line and the five commands.

namespace tirv::cli {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitTargetFailed = 1;
inline constexpr int kExitBadArguments = 2;
inline constexpr int kExitReplyPortTaken = 3;

int RunTirvctl(int argc, char** argv);

}  // namespace tirv::cli
