#pragma once
// What the exporter answers to each request, apart from HTTP itself: the
// probe, the service discovery with its cache, the exporter's own metrics and
// the page with links. A reply may come at once or later, from the engine's thread.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exporter/Allow.h"
#include "exporter/Desired.h"
#include "exporter/Prober.h"

namespace tirv::exporter {

// A scan of /sd covers at most this many addresses.
inline constexpr std::size_t kMaxScanAddresses = 4096;
// At most this many ranges are kept in the discovery's cache.
inline constexpr std::size_t kMaxCachedRanges = 64;
// How long a scan waits for the reply port (Prometheus' discovery keeps its
// last targets when it gets none).
inline constexpr std::chrono::seconds kScanPortWait{10};

struct Reply {
    unsigned status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};
using ReplyDone = std::function<void(Reply)>;

struct ServiceOptions {
    // Without Prometheus' scrape timeout, how long a probe waits for the reply port.
    std::chrono::milliseconds portWait{300};
    std::chrono::seconds sdCache{60};
    std::string version;
};

class Service {
public:
    Service(Prober& prober, AllowList allow, DesiredSettings desired, fleet::NameLookup lookup,
            const ServiceOptions& options);

    // scrapeTimeout: the X-Prometheus-Scrape-Timeout-Seconds header's text, when given.
    void Respond(std::string_view method, std::string_view target, std::optional<std::string_view> scrapeTimeout,
                 ReplyDone done);

    std::string OwnMetrics() const;

private:
    enum ProbeResult { kProbeSuccess, kProbeFailure, kProbePortBusy, kProbeRefused, kProbeBadTarget, kProbeResults };
    enum ScanResult { kScanSuccess, kScanPortBusy, kScanRefused, kScanBadTarget, kScanCached, kScanResults };
    struct Discovery {
        std::chrono::steady_clock::time_point at;
        // Every device a scan of the range has found, with the settings it
        // last answered: one that stops answering stays listed, so its
        // probes say it is down instead of its targets going away.
        std::map<std::uint32_t, DeviceSettings> known;
        std::optional<std::string> json;
        bool running = false;
        std::vector<ReplyDone> waiting;
    };

    void ProbeDevice(const std::string& text, std::optional<std::string_view> scrapeTimeout, ReplyDone done);
    void Discover(const std::string& text, ReplyDone done);
    void DiscoveryEnded(const std::string& key, const std::optional<std::vector<Found>>& found);
    // Room in the cache for one more range; false when every range is being scanned.
    bool MakeRoom();
    std::chrono::milliseconds PortWait(std::optional<std::string_view> scrapeTimeout) const;

    Prober& prober_;
    AllowList allow_;
    DesiredSettings desired_;
    fleet::NameLookup lookup_;
    ServiceOptions options_;
    std::array<std::atomic<std::uint64_t>, kProbeResults> probes_{};
    std::array<std::atomic<std::uint64_t>, kScanResults> scans_{};
    std::atomic<std::int64_t> inFlight_{0};
    std::mutex discoveryMutex_;
    std::map<std::string, Discovery> discoveries_;
};

// The reply of a request that is refused or cannot be had: text/plain.
Reply TextReply(unsigned status, std::string text);

}  // namespace tirv::exporter
