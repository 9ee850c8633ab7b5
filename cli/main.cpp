// tirvctl: reads, scans, writes and sets the clock of many devices at once.

#include "cli/Commands.h"

int main(int argc, char** argv) { return tirv::cli::RunTirvctl(argc, argv); }
