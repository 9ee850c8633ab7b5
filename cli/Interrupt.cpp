/*
 * Routes SIGINT and SIGTERM to one handler while a StopSignals object lives, and hands both back
 * to their earlier actions when it goes.
 */
#include "cli/Interrupt.h"

#include <unistd.h>

#include <csignal>

namespace tirv::cli {

namespace {

volatile std::sig_atomic_t received = 0;
struct sigaction previousInt {};
struct sigaction previousTerm {};

void OnSignal(int signal) {
    // _exit may be called inside a signal handler, unlike exit; a second signal SIGINT (2) ends
    // with status 130.
    if (received != 0) _exit(128 + signal);
    received = signal;
}

}  // namespace

StopSignals::StopSignals() {
    received = 0;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the poll wakes at once
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
}

int StopSignals::Received() { return received; }

const char* SignalName(int signal) { return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal"; }

}  // namespace tirv::cli
