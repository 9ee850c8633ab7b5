/*
 * Keeps a short history of the addresses this computer has had. A timer started by SetActive runs
 * CheckStatus, which compares each sample with the one before to notice a lost address.
 * CheckStatus and Stop both add through AddToIPHistory, which filters and trims. Stop then writes
 * the list, replacing what the file held.
 */
#include "net/IPWatch.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

namespace tirv {

namespace {

bool IsOnline(const std::string& address) { return !address.empty() && address != "127.0.0.1"; }

}  // namespace

TIdIPWatch::TIdIPWatch(const Resolver& resolver, std::string historyFilename)
    : resolver_(resolver), historyFilename_(std::move(historyFilename)) {
    timer_.setInterval(kWatchInterval);
    QObject::connect(&timer_, &QTimer::timeout, [this] { CheckStatus(); });
}

TIdIPWatch::~TIdIPWatch() {
    if (!stopped_) Stop();
}

void TIdIPWatch::SetActive(bool active) {
    if (!active) {
        timer_.stop();
    } else if (!Active()) {
        // Starting a running QTimer would restart its interval and put off the next sample.
        timer_.start();
    }
}

std::string TIdIPWatch::LocalIP() const { return FirstLocalAddress(resolver_); }

std::optional<std::string> TIdIPWatch::Sample() const {
    try {
        const std::vector<std::string> addresses = resolver_.AddressList();
        // An empty list gives "", a valid offline answer; nullopt means the lookup failed, which
        // must not pass for a lost address.
        return addresses.empty() ? std::string() : addresses.front();
    } catch (...) {
        return std::nullopt;
    }
}

void TIdIPWatch::CheckStatus() {
    const std::optional<std::string> sampled = Sample();
    if (!sampled) return;
    // Only a step from online to offline records here; a change straight from one address to
    // another adds nothing.
    if (IsOnline(currentIP_) && !IsOnline(*sampled)) AddToIPHistory(currentIP_);
    currentIP_ = *sampled;
}

void TIdIPWatch::AddToIPHistory(const std::string& address) {
    if (!IsOnline(address)) return;
    if (!history_.empty() && history_.back() == address) return;
    history_.push_back(address);
    // The 26th entry pushes out the oldest, leaving 25.
    if (history_.size() > kMaxHistory) history_.erase(history_.begin());
}

bool TIdIPWatch::Stop() {
    stopped_ = true;
    if (const auto address = Sample()) AddToIPHistory(*address);
    timer_.stop();
    return WriteHistory();
}

bool TIdIPWatch::WriteHistory() const {
    QByteArray content;
    for (const auto& address : history_) {
        content.append(address.data(), static_cast<qsizetype>(address.size()));
        content.append("\r\n");
    }
    // QSaveFile writes a temporary file beside the target and renames it over
    // the target on commit, so an interrupted write leaves the old file whole;
    // a short write makes commit() drop the temporary file and fail.
    QSaveFile file(QFile::decodeName(QByteArray::fromStdString(historyFilename_)));
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(content);
    return file.commit();
}

}  // namespace tirv
