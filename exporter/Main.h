#pragma once
// tirv-exporter's command line and its run, apart from main() so that the
// tests can read its options.

namespace tirv::exporter {

inline constexpr int kExitOk = 0;            // stopped by SIGTERM or SIGINT
inline constexpr int kExitCannotRun = 1;     // cannot listen, or cannot go on
inline constexpr int kExitBadArguments = 2;  // a bad option or --desired file
inline constexpr int kExitReplyPort = 3;     // the reply port can never be had (--bind)

int RunExporter(int argc, char** argv);

}  // namespace tirv::exporter
