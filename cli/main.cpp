// tirvctl: reads, scans, writes and sets the clock of many devices at once.

#include "cli/Commands.h"
#include "cli/Output.h"

int main(int argc, char** argv) { return tirv::cli::EndOutput(tirv::cli::RunTirvctl(argc, argv)); }
