#include "net/IPWatch.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

namespace tirv {

namespace {

bool IsOnline(const std::string& address) { return !address.empty() && address != "127.0.0.1"; }

}  // namespace

TIdIPWatch::TIdIPWatch(const HostInfo& host, std::string historyFilename)
    : host_(host), historyFilename_(std::move(historyFilename)) {}

TIdIPWatch::~TIdIPWatch() {
    if (!stopped_) Stop();
}

void TIdIPWatch::SetActive(bool active) {
    if (!active) {
        handOver_.Stop();
    } else if (!Active()) {
        handOver_.Start([this] {
            while (!handOver_.WaitForStop(kWatchInterval)) handOver_.Post([this] { CheckStatus(); });
        });
    }
}

std::string TIdIPWatch::LocalIP() const { return FirstLocalAddress(host_); }

std::optional<std::string> TIdIPWatch::Sample() const {
    try {
        const std::vector<std::string> addresses = host_.AddressList();
        return addresses.empty() ? std::string() : addresses.front();
    } catch (...) {
        return std::nullopt;
    }
}

void TIdIPWatch::CheckStatus() {
    const std::optional<std::string> sampled = Sample();
    if (!sampled) return;
    if (IsOnline(currentIP_) && !IsOnline(*sampled)) AddToIPHistory(currentIP_);
    currentIP_ = *sampled;
}

void TIdIPWatch::AddToIPHistory(const std::string& address) {
    if (!IsOnline(address)) return;
    if (!history_.empty() && history_.back() == address) return;
    history_.push_back(address);
    if (history_.size() > kMaxHistory) history_.erase(history_.begin());
}

bool TIdIPWatch::Stop() {
    stopped_ = true;
    if (const auto address = Sample()) AddToIPHistory(*address);
    handOver_.Stop();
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
