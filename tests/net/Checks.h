#pragma once
// Small readers for the net tests' expectations: an address as its dotted
// text, and the message an action fails with.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>

#include "protocol/Failure.h"

namespace tirv::test {

inline std::string Dotted(in_addr address) {
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &address, text, sizeof text);
}

// The failure's message, or "(no failure)" when the action ends normally.
template <typename Action>
std::string FailureMessage(Action action) {
    try {
        action();
    } catch (const Failure& failure) {
        return failure.message();
    }
    return "(no failure)";
}

}  // namespace tirv::test
