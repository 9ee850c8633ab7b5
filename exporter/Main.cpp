/*
 * Turns the command line into checked options, makes sure the reply port can be bound, then runs
 * the engine, the service and the HTTP server until a signal ends them. Option values stay text
 * until CLI11 has finished; one try block then converts them, so a value that fails its check
 * there ends as a note and exit status 2. Signals are blocked before the first thread starts.
 * Shutdown has a fixed order: stop accepting, let the engine answer what is left, wait for those
 * answers to be sent, then destroy the server before the service and the prober it relies on.
 */
#include "exporter/Main.h"

#include <CLI/CLI.hpp>

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "exporter/HttpServer.h"
#include "exporter/Prober.h"
#include "exporter/Service.h"
#include "fleet/Options.h"
#include "fleet/Values.h"

namespace tirv::exporter {

namespace {

// Thrown by the checks on option values and caught in RunExporter, which adds the hint about
// --help. It does not derive from std::exception, so a handler for that type would miss it.
struct BadArguments {
    std::string message;
};

constexpr const char* kFooter = R"(Prometheus scrapes /probe?target=ADDRESS for one device and discovers the
devices of a range with /sd?targets=RANGE; /metrics holds the exporter's own.
The reply port is bound only while probes are in flight, so tirvctl runs beside it.

Exit status: 0 stopped by SIGTERM or SIGINT, 1 cannot listen or go on,
2 bad arguments or a bad --desired file, 3 the reply port can never be bound.
See tirv-exporter(1).)";

void Note(const std::string& text) { std::cerr << "tirv-exporter: " << text << std::endl; }

// For an option outside the engine's table, with both bounds given by the caller. The option name
// goes into the message as it is, so it must carry its dashes; the overload below adds them
// itself.
long long Number(const std::string& option, const std::string& text, long long lo, long long hi) {
    const auto checked = fleet::CheckNumber(text, lo, hi);
    if (!checked.value) throw BadArguments{option + ": " + checked.error};
    return *checked.value;
}

// An option of the engine's table, checked against its range there.
long long Number(const std::string& text, fleet::Option option) {
    const auto checked = fleet::CheckOption(option, text);
    if (!checked.value) throw BadArguments{"--" + std::string(fleet::OptionOf(option).name) + ": " + checked.error};
    return *checked.value;
}

// Taking the default from the engine's table keeps the help text and the value used in step with
// it.
std::string DefaultText(fleet::Option option) { return std::to_string(fleet::OptionOf(option).fallback); }

// Returns the file's bytes unchanged, since binary mode translates no line ends. An empty file
// gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BadArguments{"--desired: cannot read " + fleet::Quote(path) + ": " + std::strerror(errno)};
    std::ostringstream text;
    text << in.rdbuf();
    // A file of exactly kMaxApplyBytes still passes. The shift by 20 turns bytes into whole MiB
    // for the message: 4194304 >> 20 is 4.
    if (text.str().size() > fleet::kMaxApplyBytes) {
        throw BadArguments{"--desired " + fleet::Quote(path) + " holds more than " +
                           std::to_string(fleet::kMaxApplyBytes >> 20) + " MiB"};
    }
    return text.str();
}

// The reply port is free now or held by another program now; any other
// failure (an address not of this computer) will never pass.
void CheckReplyPort(const fleet::FleetOptions& options) {
    try {
        // Constructing the engine binds the port, and leaving the try block destroys it again, so
        // the port is not kept between this check and the first probe.
        fleet::Fleet probe(options);
    } catch (const fleet::BindError& error) {
        // The rethrown error reaches RunExporter, which exits with kExitReplyPort. A port merely
        // in use does not stop the start, because the Prober keeps asking for it.
        if (error.errnoValue() != EADDRINUSE) throw;
        Note("the reply port is held by another program now; probes wait for it");
    }
}

}  // namespace

int RunExporter(int argc, char** argv) {
    std::string listenText = "127.0.0.1:9742";
    std::string bind;
    std::vector<std::string> desiredFiles;
    std::vector<std::string> allowTexts;
    // Numbers are held as text so that a default goes through the same range check as a value the
    // user typed.
    std::string timeout = DefaultText(fleet::Option::Timeout);
    std::string retries = DefaultText(fleet::Option::Retries);
    std::string rate = DefaultText(fleet::Option::Rate);
    std::string sdCache = "60";
    std::string port = DefaultText(fleet::Option::Port);
    std::string replyPort = DefaultText(fleet::Option::ReplyPort);
    CLI::App app{"Answers Prometheus with the state of TIRV devices: which answer, and which drifted from their "
                 "desired settings.",
                 "tirv-exporter"};
    app.set_version_flag("--version", std::string("tirv-exporter ") + TIRV_VERSION);
    app.footer(kFooter);
    // Options copy these defaults when they are added, so this must come before the first
    // add_option. With it, --rate 10 --rate 20 means 20; the options that collect several values
    // override it with TakeAll.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // The description is put together here, before parsing overwrites listenText, so --help shows
    // the default even when the option is also given. The options below rely on the same order.
    app.add_option("--web.listen-address", listenText, "where to answer HTTP (" + listenText + ")")->type_name("ADDR:PORT");
    app.add_option("--bind", bind, "the local address the devices' replies come to (all)")->type_name("ADDR");
    app.add_option("--desired", desiredFiles, "the settings each device should hold, a CSV file as apply reads (any number)")
        ->type_name("FILE")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--allow", allowTexts,
                   "a network that may be probed, A.B.C.D/N (any number; default: this computer's subnets and the "
                   "desired hosts)")
        ->type_name("CIDR")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--port", port, "the devices' command port (" + port + ")")->type_name("N");
    app.add_option("--reply-port", replyPort, "the local port replies arrive at (" + replyPort + ")")->type_name("N");
    app.add_option("--timeout", timeout, "milliseconds per attempt; without a scrape timeout also the wait for the reply port (" + timeout + ")")->type_name("MS");
    app.add_option("--retries", retries, "attempts after the first (" + retries + ")")->type_name("N");
    app.add_option("--rate", rate, "datagrams per second across all devices, 0 no limit (" + rate + ")")->type_name("N");
    app.add_option("--sd-cache", sdCache, "seconds a range's discovery is kept (" + sdCache + ")")->type_name("S");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 reports --help and --version as parse errors too, with code 0. Its other codes are
        // folded into the one documented status for bad arguments.
        const int code = app.exit(error);
        return code == 0 ? kExitOk : kExitBadArguments;
    }

    fleet::FleetOptions fleetOptions;
    ServiceOptions serviceOptions;
    serviceOptions.version = TIRV_VERSION;
    ListenAddress listen;
    std::vector<Subnet> allowed;
    DesiredSettings desired;
    try {
        const auto where = ParseListenAddress(listenText);
        if (!where.value) throw BadArguments{"--web.listen-address " + where.error};
        listen = *where.value;
        // An empty text means --bind was not given, and bindAddress keeps the engine's default.
        if (!bind.empty()) {
            const auto address = fleet::CheckAddress(bind);
            if (!address.value) throw BadArguments{"--bind " + fleet::Quote(bind) + ": " + address.error};
            fleetOptions.bindAddress = *address.value;
        }
        fleetOptions.devicePort = static_cast<std::uint16_t>(Number(port, fleet::Option::Port));
        fleetOptions.replyPort = static_cast<std::uint16_t>(Number(replyPort, fleet::Option::ReplyPort));
        fleetOptions.timeout = std::chrono::milliseconds(Number(timeout, fleet::Option::Timeout));
        fleetOptions.retries = static_cast<int>(Number(retries, fleet::Option::Retries));
        fleetOptions.rate = Number(rate, fleet::Option::Rate);
        // The settle time may not exceed the timeout of one attempt: with a settle of 500 ms and
        // --timeout 200, it becomes 200 ms.
        fleetOptions.settle = std::min(fleetOptions.settle, fleetOptions.timeout);
        // Used when a scrape brings no usable timeout of its own; see Service::PortWait.
        serviceOptions.portWait = fleetOptions.timeout;
        serviceOptions.sdCache = std::chrono::seconds(Number("--sd-cache", sdCache, 0, 86400));
        for (const auto& text : allowTexts) {
            const auto subnet = ParseAllow(text);
            if (!subnet.value) throw BadArguments{"--allow " + subnet.error};
            allowed.push_back(*subnet.value);
        }
        std::vector<DesiredFile> files;
        for (const auto& path : desiredFiles) files.push_back(DesiredFile{path, ReadFile(path)});
        auto read = ReadDesired(files, fleet::SystemLookup);
        if (!read.value) throw BadArguments{"--desired " + read.error};
        desired = std::move(*read.value);
    } catch (const BadArguments& bad) {
        Note(bad.message + "\nRun 'tirv-exporter --help' for the options.");
        return kExitBadArguments;
    }

    try {
        CheckReplyPort(fleetOptions);
    } catch (const fleet::BindError& error) {
        Note("cannot bind UDP " + FormatAddress(fleetOptions.bindAddress) + ":" +
             std::to_string(fleetOptions.replyPort) + " for the devices' replies: " + error.message());
        return kExitReplyPort;
    }

    // SIGTERM and SIGINT are taken by sigwait below, never by a thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // New threads inherit this mask, so it must be set before the Prober and the HTTP server start
    // theirs. A signal that arrives before sigwait is reached stays pending and is taken there.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the client has closed would otherwise raise SIGPIPE and end the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    // The addresses are copied out before desired is moved into the service; they widen the allow
    // list.
    std::unordered_set<std::uint32_t> desiredHosts;
    for (const auto& [address, change] : desired) desiredHosts.insert(address);
    // The prober is declared before the service because the service keeps a reference to it. Its
    // callbacks point back into the service, so it must be stopped before the service goes, which
    // the Stop below sees to.
    Prober prober(fleetOptions, Note);
    Service service(prober, AllowList(std::move(allowed), std::move(desiredHosts)), std::move(desired),
                    fleet::SystemLookup, serviceOptions);
    try {
        HttpServer server(service, listen);
        Note("listening on http://" + FormatAddress(listen.address) + ":" + std::to_string(server.Port()) + "/");
        int taken = 0;
        sigwait(&stopSignals, &taken);
        Note(std::string("stopping on ") + (taken == SIGINT ? "SIGINT" : "SIGTERM"));
        server.StopListening();
        // Stop returns once the engine's thread has ended, so by then the callback of every queued
        // job has run and Drain has only sending left to wait for.
        prober.Stop();  // every request in flight answered before the connections close
        server.Drain();
    } catch (const Failure& failure) {
        Note(failure.message());
        return kExitCannotRun;
    }
    return kExitOk;
}

}  // namespace tirv::exporter
