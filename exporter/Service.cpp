/*
 * Answers parsed requests: fixed pages and the exporter's own metrics at once, probes and scans
 * through the Prober, whose callbacks build the reply later on the engine's thread. Targets are
 * resolved and checked against the allow list before anything reaches the Prober. Discovery
 * results are cached for each range text under discoveryMutex_, and requests for a range already
 * being scanned wait for that scan. The counters are atomics, because HTTP threads and the
 * engine's thread both change them. The Prober's callbacks hold this, so the Prober must be
 * stopped before the service is destroyed.
 */
#include "exporter/Service.h"

#include <charconv>
#include <cmath>

#include "exporter/Exposition.h"
#include "exporter/Request.h"
#include "fleet/Values.h"

namespace tirv::exporter {

namespace {

// The content type of Prometheus' text exposition format.
constexpr const char* kMetricsType = "text/plain; version=0.0.4; charset=utf-8";

constexpr const char* kIndexPage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>tirv-exporter</title></head><body>\n"
    "<h1>tirv-exporter</h1>\n<p>Reads TIRV devices for Prometheus.</p>\n<ul>\n"
    "<li><a href=\"/metrics\">/metrics</a>: the exporter's own metrics</li>\n"
    "<li>/probe?target=ADDRESS: one device's metrics</li>\n"
    "<li>/sd?targets=RANGE: the devices of a range, as HTTP service discovery</li>\n"
    "</ul>\n</body></html>\n";

Reply MetricsReply(std::string text) { return Reply{200, kMetricsType, std::move(text), {}}; }

}  // namespace

Reply TextReply(unsigned status, std::string text) {
    return Reply{status, "text/plain; charset=utf-8", std::move(text) + "\n", {}};
}

Service::Service(Prober& prober, AllowList allow, DesiredSettings desired, fleet::NameLookup lookup,
                 const ServiceOptions& options)
    : prober_(prober), allow_(std::move(allow)), desired_(std::move(desired)), lookup_(std::move(lookup)),
      options_(options) {}

// Each path hands done on or calls it once. Page, metrics and error replies are given before this
// returns, on the caller's thread; the others may come later, so done must not rely on the
// caller's stack.
void Service::Respond(std::string_view method, std::string_view target, std::optional<std::string_view> scrapeTimeout,
                      ReplyDone done) {
    Request request = ParseRequest(method, target);
    switch (request.kind) {
        case Request::Kind::Index: return done(Reply{200, "text/html; charset=utf-8", kIndexPage, {}});
        case Request::Kind::Metrics: return done(MetricsReply(OwnMetrics()));
        case Request::Kind::Probe: return ProbeDevice(request.argument, scrapeTimeout, std::move(done));
        case Request::Kind::Discovery: return Discover(request.argument, std::move(done));
        case Request::Kind::NotFound: return done(TextReply(404, "not found: / lists what there is"));
        case Request::Kind::NotAllowed: {
            Reply reply = TextReply(405, "only GET and HEAD are answered");
            reply.headers.emplace_back("Allow", "GET, HEAD");
            return done(std::move(reply));
        }
        case Request::Kind::Bad: return done(TextReply(400, request.error));
    }
}

// How long a probe may wait for the reply port. With a scrape timeout of 10 s, 1000 ms per attempt
// and 2 retries, reading may take 1000 * 3 = 3000 ms, which leaves 7000 ms. A timeout of 2 s would
// leave -1000 ms and becomes 0; the Prober still tries the port once, as it looks at deadlines
// only after a failed bind.
std::chrono::milliseconds Service::PortWait(std::optional<std::string_view> scrapeTimeout) const {
    double seconds = 0;
    if (!scrapeTimeout) return options_.portWait;
    const auto* end = scrapeTimeout->data() + scrapeTimeout->size();
    const auto [ptr, ec] = std::from_chars(scrapeTimeout->data(), end, seconds);
    // The whole text must be a number: "10s" stops short of end and falls back to the default. The
    // bounds also keep the cast to milliseconds below in range.
    if (ec != std::errc() || ptr != end || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400) {
        return options_.portWait;
    }
    // The read's own attempts must fit in the scrape's timeout after the wait.
    const auto& fleet = prober_.Options();
    const auto reading = fleet.timeout * (1 + fleet.retries);
    const auto whole = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    return std::max(std::chrono::milliseconds(0), whole - reading);
}

void Service::ProbeDevice(const std::string& text, std::optional<std::string_view> scrapeTimeout, ReplyDone done) {
    const auto target = ProbeTarget(text, lookup_);
    if (!target.value) {
        ++probes_[kProbeBadTarget];
        return done(TextReply(400, target.error));
    }
    const std::uint32_t address = target.value->address;
    if (!allow_.Allows(address)) {
        ++probes_[kProbeRefused];
        return done(TextReply(403, "target " + FormatAddress(address) +
                                       " is outside the networks this exporter may probe (--allow); nothing was sent"));
    }
    // Taken before the wait for the port, so the duration reported covers that wait as well as the
    // read.
    const auto started = std::chrono::steady_clock::now();
    const auto desired = desired_.find(address);
    // Null when no desired settings exist for the device. Otherwise it points into desired_, which
    // must stay unchanged while a probe is in flight.
    const fleet::SettingsChange* wanted = desired == desired_.end() ? nullptr : &desired->second;
    const int attempts = 1 + prober_.Options().retries;
    // Raised before the job is handed over, since the callback that lowers it may run before Probe
    // returns.
    ++inFlight_;
    prober_.Probe(address, started + PortWait(scrapeTimeout),
                  [this, started, wanted, attempts, done = std::move(done)](const std::optional<fleet::ReadOutcome>& read) {
                      --inFlight_;
                      const Probe probe{read, std::chrono::steady_clock::now() - started, attempts};
                      const bool answered = read && read->kind == fleet::ReadOutcome::Kind::Settings;
                      // A busy port and a silent device are still answered with status 200 and
                      // metrics; what happened is told by the probe's text and this counter, not
                      // by the HTTP status.
                      ++probes_[!read ? kProbePortBusy : answered ? kProbeSuccess : kProbeFailure];
                      done(MetricsReply(ProbeText(probe, wanted)));
                  });
}

// Checks the range, then takes one of three ways: answer from the cache, join a scan under way, or
// start one. Name lookups happen before the mutex is taken, so a slow one does not hold up other
// ranges.
void Service::Discover(const std::string& text, ReplyDone done) {
    const auto targets = fleet::ExpandTarget(text, lookup_);
    if (!targets.value) {
        ++scans_[kScanBadTarget];
        return done(TextReply(400, targets.error));
    }
    if (targets.value->size() > kMaxScanAddresses) {
        ++scans_[kScanBadTarget];
        return done(TextReply(400, "targets " + fleet::Quote(text) + " cover " + std::to_string(targets.value->size()) +
                                       " addresses, more than " + std::to_string(kMaxScanAddresses) +
                                       " in one scan; give smaller ranges, one to each discovery"));
    }
    std::vector<std::uint32_t> addresses;
    for (const auto& target : *targets.value) {
        // One address outside the allow list refuses the whole range, so a scan never covers just
        // part of what was asked.
        if (!allow_.Allows(target.address)) {
            ++scans_[kScanRefused];
            return done(TextReply(403, "targets " + fleet::Quote(text) + " hold " + FormatAddress(target.address) +
                                           ", outside the networks this exporter may probe (--allow); nothing was sent"));
        }
        addresses.push_back(target.address);
    }
    std::unique_lock lock(discoveryMutex_);
    // The key is the text as the client wrote it, so two spellings of the same range are scanned
    // and kept apart.
    auto found = discoveries_.find(text);
    if (found == discoveries_.end()) {
        if (!MakeRoom()) {
            lock.unlock();
            return done(TextReply(503, "too many ranges are being scanned at once; try again"));
        }
        found = discoveries_.emplace(text, Discovery{}).first;
    }
    Discovery& discovery = found->second;
    // With a cache time of 60 s, a result 59 s old is reused and one of 60 s is not. With 0 this
    // never holds, and only requests that arrive during a scan share its result.
    if (discovery.json && std::chrono::steady_clock::now() - discovery.at < options_.sdCache) {
        ++scans_[kScanCached];
        // Copied while the lock is held, because another thread may replace or erase the entry
        // after it.
        std::string json = *discovery.json;
        lock.unlock();
        return done(Reply{200, "application/json", std::move(json), {}});
    }
    // Queued before running is tested, so the request that starts the scan is answered from the
    // same list as those that join it.
    discovery.waiting.push_back(std::move(done));
    if (discovery.running) return;  // the scan under way answers this one too
    discovery.running = true;
    // The lock must be gone before Scan: a Prober that has ended calls DiscoveryEnded on this very
    // thread, and that locks the same mutex. From here on the entry is kept by running, which
    // MakeRoom respects.
    lock.unlock();
    prober_.Scan(std::move(addresses), std::chrono::steady_clock::now() + kScanPortWait,
                 [this, text](const std::optional<std::vector<Found>>& devices) { DiscoveryEnded(text, devices); });
}

// Stores the result of a scan and answers everyone who waited for it. Without the port, an earlier
// result stays in the entry but is not sent; the waiting requests get the 503.
void Service::DiscoveryEnded(const std::string& key, const std::optional<std::vector<Found>>& found) {
    std::vector<ReplyDone> waiting;
    Reply reply = TextReply(503, "the reply port was held by another program for the whole wait; nothing was sent");
    ++scans_[found ? kScanSuccess : kScanPortBusy];
    {
        std::lock_guard lock(discoveryMutex_);
        // The entry must still exist, and does because MakeRoom passes over running ones.
        Discovery& discovery = discoveries_.at(key);
        discovery.running = false;
        waiting.swap(discovery.waiting);
        if (found) {
            // Results add up over scans: a device that answered once stays listed with its last
            // settings even when a later scan misses it, so Prometheus keeps probing it and can
            // see it is down. It is forgotten when the range's entry is erased.
            for (const auto& device : *found) discovery.known[device.address] = device.settings;
            std::vector<Found> listed;
            for (const auto& [address, settings] : discovery.known) listed.push_back(Found{address, settings});
            reply = Reply{200, "application/json", DiscoveryJson(listed), {}};
            discovery.json = reply.body;
            discovery.at = std::chrono::steady_clock::now();
        }
    }
    // Called after the lock is released, so a callback may come back into the service, and sending
    // does not block other discoveries.
    for (auto& done : waiting) done(reply);
}

// The caller must hold discoveryMutex_. When the table is full, the entry with the oldest result
// that is not being scanned is dropped, along with the devices it knew. False means every entry is
// being scanned.
bool Service::MakeRoom() {
    if (discoveries_.size() < kMaxCachedRanges) return true;
    auto oldest = discoveries_.end();
    for (auto it = discoveries_.begin(); it != discoveries_.end(); ++it) {
        if (it->second.running) continue;
        if (oldest == discoveries_.end() || it->second.at < oldest->second.at) oldest = it;
    }
    if (oldest == discoveries_.end()) return false;
    discoveries_.erase(oldest);
    return true;
}

// Each counter is loaded on its own, so the figures can come from slightly different moments while
// requests are being served.
std::string Service::OwnMetrics() const {
    // A counter family with one sample for each result.
    const auto counters = [](MetricsText& out, std::string_view name, std::string_view help, const auto& names,
                             const auto& counts) {
        out.Family(name, "counter", help);
        for (std::size_t i = 0; i < names.size(); ++i) {
            out.Sample(name, {{"result", names[i]}}, static_cast<double>(counts[i].load()));
        }
    };
    // Names and counters are paired by index, so these lists must follow the order of the kProbe
    // and kScan constants; a new result needs its name at the same place.
    static constexpr std::array<const char*, kProbeResults> probeNames = {"success", "failure", "port_busy",
                                                                          "refused", "bad_target"};
    static constexpr std::array<const char*, kScanResults> scanNames = {"success", "port_busy", "refused",
                                                                        "bad_target", "cached"};
    MetricsText out;
    out.Family("tirv_exporter_build_info", "gauge", "The exporter's version.");
    out.Sample("tirv_exporter_build_info", {{"version", options_.version}}, 1);
    counters(out, "tirv_exporter_probes_total", "Probes answered, by their result.", probeNames, probes_);
    out.Family("tirv_exporter_probes_in_flight", "gauge", "Probes waiting for the reply port or for the device.");
    out.Sample("tirv_exporter_probes_in_flight", static_cast<double>(inFlight_.load()));
    counters(out, "tirv_exporter_scans_total", "Service discovery requests answered, by their result.", scanNames,
             scans_);
    out.Family("tirv_exporter_desired_devices", "gauge", "Devices the --desired files give settings for.");
    out.Sample("tirv_exporter_desired_devices", static_cast<double>(desired_.size()));
    return out.Text();
}

}  // namespace tirv::exporter
