#pragma once
// The address watcher: samples the first local address while active, on the
// event loop of the thread that created it, and keeps, for one run, the
// history of the addresses the computer has held. The history is written to
// its file when the watcher stops at shut-down.

#include <QTimer>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "net/Resolver.h"

namespace tirv {

class TIdIPWatch {
public:
    static constexpr std::chrono::milliseconds kWatchInterval{500};
    static constexpr std::size_t kMaxHistory = 25;

    // On the user-interface thread, which runs every sample. Not active yet.
    explicit TIdIPWatch(const Resolver& resolver, std::string historyFilename = "iphist.dat");
    ~TIdIPWatch();  // Stop() unless it has run
    TIdIPWatch(const TIdIPWatch&) = delete;
    TIdIPWatch& operator=(const TIdIPWatch&) = delete;

    // Active: a sample every kWatchInterval.
    bool Active() const { return timer_.isActive(); }
    void SetActive(bool active);

    const std::string& HistoryFilename() const { return historyFilename_; }
    void SetHistoryFilename(std::string name) { historyFilename_ = std::move(name); }

    // The address the last sample found ("" before the first one).
    const std::string& CurrentIP() const { return currentIP_; }
    // Entry 0 of a fresh lookup, never a remembered sample; the lookup's
    // failure is raised.
    std::string LocalIP() const;

    // One sample: when the computer had an address and the lookup finds none
    // ("127.0.0.1" or nothing), that address is added. A failed lookup
    // changes nothing.
    void CheckStatus();

    // Ignores "", "127.0.0.1" and a text equal to the last entry; appends and
    // keeps the newest kMaxHistory entries.
    void AddToIPHistory(const std::string& address);
    const std::vector<std::string>& IPHistory() const { return history_; }

    // Shut-down: adds the address of one fresh lookup if the computer has
    // one, stops sampling, and writes the history. Returns whether the
    // file was written; a failure is never raised.
    bool Stop();
    // One address per line, each ended by CR LF, oldest first, written to a
    // temporary file in the same folder and renamed over the file.
    bool WriteHistory() const;

private:
    std::optional<std::string> Sample() const;

    const Resolver& resolver_;
    std::string historyFilename_;
    std::string currentIP_;
    std::vector<std::string> history_;
    bool stopped_ = false;
    QTimer timer_;
};

}  // namespace tirv
