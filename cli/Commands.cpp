#include "cli/Commands.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "fleet/ApplyFile.h"
#include "fleet/DateTime.h"
#include "cli/Console.h"
#include "cli/EmptyValues.h"
#include "fleet/Fields.h"
#include "fleet/Fleet.h"
#include "cli/Interrupt.h"
#include "cli/Output.h"
#include "cli/Provision.h"
#include "fleet/Job.h"
#include "fleet/ProvisionLink.h"
#include "fleet/Journal.h"
#include "fleet/Options.h"
#include "fleet/Provision.h"
#include "fleet/Rollback.h"
#include "cli/Table.h"
#include "fleet/Targets.h"
#include "fleet/Write.h"

namespace tirv::cli {

using namespace fleet;

namespace {

// A bad argument: the message names the option and the value; exit status 2.
struct BadArguments {
    std::string message;
};

// Unwraps a checked value or throws with the option's name in front, so the checkers need not know
// which option they serve. It returns a copy, as callers mostly pass a temporary.
template <class T>
T Require(const Checked<T>& checked, const std::string& option) {
    if (!checked.value) throw BadArguments{option + ": " + checked.error};
    return *checked.value;
}

// An option's default as the command line types it.
std::string DefaultText(Option option) { return std::to_string(OptionOf(option).fallback); }

// The number option's value, checked against its range in the table.
long long Number(const std::string& text, Option option) {
    return Require(CheckOption(option, text), "--" + std::string(OptionOf(option).name));
}

// Everything the command line gave, as typed; checked by Settle().
struct CommandLine {
    std::string port = DefaultText(Option::Port);
    std::string replyPort = DefaultText(Option::ReplyPort);
    std::string bind = FormatAddress(FleetOptions().bindAddress);
    std::string timeout = DefaultText(Option::Timeout);
    std::string retries = DefaultText(Option::Retries);
    std::string rate = DefaultText(Option::Rate);
    std::string format = "text";
    bool noProgress = false;
    bool quiet = false;
    bool noEcho = false;

    std::vector<std::string> targets;
    std::string targetsFrom;
    bool targetsFromGiven = false;
    std::string helpTopic;
    std::string columns;
    CLI::Option* columnsOption = nullptr;
    std::string file;
    std::string jobs = DefaultText(Option::Jobs);
    std::string time;
    CLI::Option* timeOption = nullptr;
    std::optional<std::string> journal;
    std::array<std::string, 7> fields;
    std::array<CLI::Option*, 7> fieldOptions{};
    bool noClock = false;
    bool noVerify = false;
    bool force = false;
    bool dryRun = false;
    bool always = false;
    bool noRevert = false;
    std::string canary = DefaultText(Option::Canary);
    std::string maxFailures = DefaultText(Option::MaxFailures);
    std::string since;
    std::optional<std::string> rollbackHost;
    bool skipBadRecords = false;
    bool keepChanged = false;
};

// The checked form of CommandLine. An empty optional or an unset field of the change means that
// the option was not given.
struct Settled {
    FleetOptions fleet;
    Format format = Format::Text;
    WriteOptions write;
    SettingsChange change;
    JobLimits limits;
    std::optional<std::tm> time;
    std::vector<std::size_t> columns;  // of the text table; all when empty
    std::optional<std::time_t> since;
};

Settled Settle(const CommandLine& line) {
    Settled settled;
    FleetOptions& fleet = settled.fleet;
    fleet.devicePort = static_cast<std::uint16_t>(Number(line.port, Option::Port));
    fleet.replyPort = static_cast<std::uint16_t>(Number(line.replyPort, Option::ReplyPort));
    fleet.bindAddress = Require(CheckAddress(line.bind), "--bind");
    fleet.timeout = std::chrono::milliseconds(Number(line.timeout, Option::Timeout));
    fleet.retries = static_cast<int>(Number(line.retries, Option::Retries));
    fleet.rate = Number(line.rate, Option::Rate);
    fleet.echo = !line.noEcho;
    const std::map<std::string, Format> formats = {
        {"text", Format::Text}, {"csv", Format::Csv}, {"json", Format::Json}, {"jsonl", Format::Jsonl}};
    const auto format = formats.find(line.format);
    if (format == formats.end()) {
        throw BadArguments{"--format: " + Quote(line.format) + " is not text, csv, json or jsonl"};
    }
    settled.format = format->second;
    if (line.columnsOption != nullptr && line.columnsOption->count() > 0) {
        if (settled.format != Format::Text) {
            throw BadArguments{"--columns: only the text table takes it; csv and json always carry every column"};
        }
        settled.columns = Require(CheckColumns(line.columns), "--columns");
    }
    settled.limits.jobs = static_cast<std::size_t>(Number(line.jobs, Option::Jobs));
    settled.limits.slotFreeInPauses = true;
    settled.limits.canary = static_cast<std::size_t>(Number(line.canary, Option::Canary));
    settled.limits.maxFailures = static_cast<std::size_t>(Number(line.maxFailures, Option::MaxFailures));
    if (line.journal && line.journal->empty()) throw BadArguments{"--journal: '' is no file name"};
    if (!line.since.empty()) {
        settled.since = ParseJournalTime(line.since);
        if (!settled.since) {
            throw BadArguments{"--since: " + Quote(line.since) +
                               " is not a time of the journal's form 'YYYY-MM-DDThh:mm:ss+hh:mm'"};
        }
    }
    for (const Field field : kFields) {
        const auto i = static_cast<std::size_t>(field);
        if (line.fieldOptions[i] != nullptr && line.fieldOptions[i]->count() > 0) {
            settled.change[field] = Require(CheckFieldValue(field, line.fields[i]), OptionName(field));
        }
    }
    if (line.timeOption != nullptr && line.timeOption->count() > 0) settled.time = Require(CheckClockTime(line.time), "--time");
    settled.write = WriteOptions{line.force, !line.noClock, !line.noVerify, line.dryRun, line.always, !line.noRevert};
    return settled;
}

// Expands all texts in one call, which may look up host names. A lone "-" is caught beforehand to
// point to --targets-from, where it does mean standard input.
std::vector<Target> CheckTargets(const std::vector<std::string>& texts) {
    for (const auto& text : texts) {
        if (text == "-") throw BadArguments{"TARGET '-' is no address; for targets on standard input give --targets-from -"};
    }
    auto targets = ExpandTargets(texts, SystemLookup);
    if (!targets.value) throw BadArguments{targets.error};
    return std::move(*targets.value);
}

// A file as a whole (standard input for "-"), refused when it holds more than
// kMaxApplyBytes, which is more than any file of a run's devices.
std::string ReadInput(const std::string& file, const std::string& option) {
    // Declared outside the branch because the stream reference below may refer to it for the rest
    // of the function. The file is opened in binary mode, so its bytes arrive unchanged.
    std::ifstream opened;
    if (file != "-") {
        opened.open(file, std::ios::binary);
        if (!opened) throw BadArguments{option + ": cannot open " + Quote(file) + ": " + std::strerror(errno)};
    }
    std::istream& in = file == "-" ? std::cin : opened;
    std::string text;
    char chunk[65536];
    // The last read usually comes up short and fails, yet its bytes count, hence the gcount()
    // test. A file of 100000 bytes gives 65536, then 34464 from a failed read, then 0, which ends
    // the loop.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
        // Tested after each chunk, so an endless input stops at most one chunk past the limit. A
        // file of exactly the limit is accepted.
        if (text.size() > kMaxApplyBytes) {
            throw BadArguments{option + ": " + (file == "-" ? std::string("standard input") : Quote(file)) +
                               " holds more than " + std::to_string(kMaxApplyBytes >> 20) + " MiB; split it"};
        }
    }
    // Reaching the end sets the eof and fail bits, which is the normal way out of the loop. The
    // bad bit alone marks a real read error.
    if (in.bad()) throw BadArguments{option + ": cannot read " + Quote(file) + ": " + std::strerror(errno)};
    return text;
}

// The TARGET arguments, then the lines of --targets-from.
std::vector<Target> CheckTargets(const CommandLine& line) {
    // Arguments and file lines are joined before the expansion, so its checks see the whole run at
    // once. A file that yields no target is refused even when arguments were given, and so is a
    // run without either.
    std::vector<std::string> texts = line.targets;
    if (line.targetsFromGiven) {
        const auto lines = TargetLines(ReadInput(line.targetsFrom, "--targets-from"));
        if (!lines.value) throw BadArguments{"--targets-from " + Quote(line.targetsFrom) + ": " + lines.error};
        if (lines.value->empty()) throw BadArguments{"--targets-from " + Quote(line.targetsFrom) + " holds no target"};
        texts.insert(texts.end(), lines.value->begin(), lines.value->end());
    }
    if (texts.empty()) {
        throw BadArguments{"no TARGET: give addresses, ranges, networks or host names, or --targets-from FILE"};
    }
    return CheckTargets(texts);
}

// Names the address and port that were tried, then adds advice for the causes a user can act on.
// An errno not listed keeps the system's text alone.
std::string BindFailureMessage(const FleetOptions& options, const BindError& error) {
    const std::string where = FormatAddress(options.bindAddress) + ":" + std::to_string(options.replyPort);
    std::string message = "cannot bind UDP " + where + " for the devices' replies: " + error.message();
    switch (error.errnoValue()) {
        case EADDRINUSE:
            message += ". Another program holds that port: the setup window's listener binds the device command port "
                       "(" + std::to_string(kCommandPort) + ") on all addresses once it has read a device, and another tirvctl holds it while it "
                       "runs. Close it, or give --bind an address of this computer that nothing holds";
            break;
        case EACCES: message += ". Ports below 1024 need root"; break;
        case EADDRNOTAVAIL: message += ". --bind " + FormatAddress(options.bindAddress) + " is no address of this computer"; break;
        default: break;
    }
    return message;
}

class Runner {
public:
    Runner(const Settled& settled, Console& console)
        : settled_(settled), console_(console), started_(std::chrono::steady_clock::now()) {}

    // CSV, JSON and JSON lines go out row by row as each is final, in the
    // targets' order, each row flagged with the earlier rows that share its
    // MAC or IP address. The text table, and every format to a terminal,
    // where the progress line is, at the end, every holder flagged; their
    // rows are held compact meanwhile. SIGINT or SIGTERM stops the reads at
    // once; the output still ends whole.
    int Read(const std::vector<Target>& targets, bool scan) {
        auto fleet = std::make_unique<Fleet>(settled_.fleet);
        StopSignals signals;
        const std::string command = scan ? "scan" : "read";
        console_.StartProgress(command, targets.size());
        std::vector<Status> statuses;
        statuses.reserve(targets.size());
        bool failed = false;
        const bool atEnd = settled_.format == Format::Text || isatty(STDOUT_FILENO) == 1;
        HeldTable held(settled_.format, settled_.columns);
        DuplicateMarks marks;
        if (!atEnd) marks.Reserve(targets.size());
        RowWriter writer(settled_.format);
        std::string piece;
        if (!atEnd) writer.Start(piece);
        const auto hostOf = [&targets](std::size_t i) -> const std::string& { return targets[i].host; };
        const auto sink = [&](std::size_t i, Row row) {
            statuses.push_back(row.status);
            failed = failed || Fails(row.status, scan);
            if (!Listed(row.status, scan)) return;
            if (atEnd) return held.Add(row);
            marks.Mark(row, i, hostOf);
            writer.Add(piece, row);
            if (piece.size() >= kOutputPiece) {
                PutOutput(piece);
                piece.clear();
            }
        };
        int signal = 0;
        StreamReadJob(*fleet, targets, scan, console_, sink, [&signal] { return Interrupted(signal); });
        fleet.reset();  // its buffers go before the rows held are written
        console_.EndProgress();
        if (atEnd) {
            held.FlagShared();
            held.Write(PutOutput);
        } else {
            writer.End(piece);
            PutOutput(piece);
        }
        const int status = Summarize(command, targets.size(), statuses, failed);
        if (signal == 0) return status;
        console_.Error(std::string("stopped by ") + SignalName(signal) + ": the reads not sent were left out");
        return 128 + signal;
    }

    // Shows no progress line. Without --time the settled time is empty, and the job gets it as
    // such.
    int Clock(const std::vector<Target>& targets) {
        Fleet fleet(settled_.fleet);
        return Print(RunClockJob(fleet, targets, settled_.time), "clock", targets.size());
    }

    int Write(const Target& target, const std::string& journalPath) {
        const ApplyRow row{target.host, target, settled_.change, {}};
        return Writes(journalPath, "write", [&](Journal&) { return JobRows{{row}, {}, {}, {}}; });
    }

    // The rows of a job, and those it reports without writing (rollback's
    // devices found nowhere or refused); notes[i], when there, goes before the
    // detail of input row i's first result row; rows of one device (rollback's
    // steps back) share a number in deviceOf.
    struct JobRows {
        std::vector<ApplyRow> input;
        std::vector<Row> unwritten;
        std::vector<std::string> notes;
        std::vector<std::size_t> deviceOf;
    };

    // The rows of apply or rollback, or the one of write; the journal is
    // checked before anything is sent, and gather() may read devices (and
    // journal what it sends).
    int Writes(const std::string& journalPath, const std::string& command,
               const std::function<JobRows(Journal&)>& gather) {
        // A reply port another program holds ends the run (exit 3) before it
        // makes a journal. Never removed afterwards: another run may share it.
        { const Fleet probe(settled_.fleet); }
        Journal journal(journalPath, JobName(std::time(nullptr), static_cast<long>(getpid())), settled_.write.dryRun);
        for (const std::string& warning : journal.Warnings()) console_.Warning(warning);
        StopSignals signals;
        const auto [input, unwritten, notes, deviceOf] = gather(journal);
        Fleet fleet(settled_.fleet);
        PacketArpProbe arp;  // for the free address a ring of moves goes through
        const bool progress = command != "write";
        if (progress) console_.StartProgress(command, input.size());
        int signal = 0;  // the SIGINT or SIGTERM that stopped the job
        const JobResult result = RunWriteJob(fleet, input, settled_.write, settled_.limits, journal, console_,
                                             [&signal] { return Interrupted(signal); }, JobMoves{deviceOf, &arp});
        console_.EndProgress();

        std::vector<Row> rows;
        for (std::size_t i = 0; i < result.outcomes.size(); ++i) {
            const std::size_t first = rows.size();
            rows.insert(rows.end(), result.outcomes[i].rows.begin(), result.outcomes[i].rows.end());
            if (i < notes.size() && first < rows.size()) rows[first].detail = NoteBefore(notes[i], rows[first].detail);
        }
        rows.insert(rows.end(), unwritten.begin(), unwritten.end());
        int status = Print(rows, command, input.size() + unwritten.size());
        if (!journal.Failure().empty()) {
            console_.Error(journal.Failure());
            status = kExitTargetFailed;
        }
        if (signal != 0) {
            console_.Error(std::string("stopped by ") + SignalName(signal) +
                           ": the devices in flight were finished, the rest not started");
            status = 128 + signal;
        }
        return status;
    }

private:
    // The rows on standard output, the summary on standard error; the exit
    // status. A scan lists only the devices that answered and fails only for
    // an error: silence is no answer and no error.
    int Print(const std::vector<Row>& rows, const std::string& command, std::size_t targets, bool scan = false) {
        std::vector<Row> listed;
        std::vector<Status> statuses;
        bool failed = false;
        for (const Row& row : rows) {
            statuses.push_back(row.status);
            failed = failed || Fails(row.status, scan);
            if (Listed(row.status, scan)) listed.push_back(row);
        }
        PutOutput(FormatRows(listed, settled_.format, settled_.columns));
        return Summarize(command, targets, statuses, failed);
    }

    static bool Fails(Status status, bool scan) { return scan ? status == Status::Error : !IsSuccess(status); }
    // A scan lists the devices that answered, and errors.
    static bool Listed(Status status, bool scan) {
        return !scan || (status != Status::NoReply && status != Status::Skipped);
    }
    // The stop a job asks for: "interrupted by SIGINT" once a signal came, noted in signal.
    static std::string Interrupted(int& signal) {
        signal = StopSignals::Received();
        return signal != 0 ? std::string("interrupted by ") + SignalName(signal) : std::string();
    }

    int Summarize(const std::string& command, std::size_t targets, const std::vector<Status>& statuses, bool failed) {
        console_.Note(Summary(command, targets, statuses, std::chrono::steady_clock::now() - started_));
        return failed ? kExitTargetFailed : kExitOk;
    }

    // A reference, not a copy: the object in RunTirvctl is declared before the Runner and so
    // destroyed after it.
    const Settled& settled_;
    Console& console_;
    // Taken when the Runner is made, before targets are expanded or files read, so the summary's
    // duration includes name lookups. The steady clock keeps it right when the system time is
    // changed.
    std::chrono::steady_clock::time_point started_;
};

constexpr const char* kFooter = R"(TARGET is an address (10.0.0.5), a host name, a range of the last octet
(10.0.0.10-20) or of whole addresses (10.0.0.250-10.0.1.5), or a network
(10.0.0.0/24, without its network and broadcast addresses up to /30); at most
1048576 addresses in one run. --targets-from FILE (- for standard input) reads
more, one a line; blank lines and # comments are left out.

Exit status: 0 every target succeeded (scan: every request went out),
1 a target failed or the job could not go on, 2 bad arguments or a bad
input file (nothing sent), 3 the reply port cannot be bound.
See tirvctl(1).)";

// Reads the journal, plans each device's way back, finds the devices and
// writes them (or, with --dry-run, shows the plan).
// The journal's text and records go once the chains are planned: the job
// holds no more than an apply of the same rows.
int Rollback(const CommandLine& line, const Settled& settled, Runner& runner, Console& console, std::string input,
             const std::string& name) {
    std::vector<std::string> warnings;
    auto entries = ReadJournal(input, &warnings, line.skipBadRecords);
    for (const auto& warning : warnings) console.Warning("journal " + name + ": " + warning);
    if (!entries.value) {
        throw BadArguments{name + ": " + entries.error +
                           (IsJournal(input) ? "; --skip-bad-records leaves out the records that cannot be read" : "")};
    }
    std::string().swap(input);
    std::vector<Chain> chains =
        PlanRollback(*entries.value, RollbackScope{settled.since, std::nullopt, line.rollbackHost});
    if (line.rollbackHost && chains.empty()) {
        throw BadArguments{"--host " + Quote(*line.rollbackHost) + ": no device written in the journal" +
                           (settled.since ? " from --since on" : "") + " passed through it"};
    }
    return runner.Writes(line.journal.value_or(""), "rollback", [&](Journal& journal) {
        WayBack way;
        {
            Fleet finder(settled.fleet);  // gone before the job binds the reply port again
            way = FindWayBack(finder, std::move(chains), *entries.value, journal, line.keepChanged,
                              settled.write.dryRun);
        }
        auto& [located, rows] = way;
        for (const std::string& warning : rows.warnings) console.Warning(warning);
        std::vector<JournalEntry>().swap(*entries.value);
        Runner::JobRows job{std::move(rows.rows), std::move(rows.unwritten), std::move(rows.notes), rows.chainOf};
        if (settled.write.dryRun) {
            std::set<std::size_t> planned;  // a chain's plan goes with its first row
            for (std::size_t k = 0; k < rows.chainOf.size(); ++k) {
                if (!planned.insert(rows.chainOf[k]).second) continue;
                job.notes[k] = NoteBefore(PlanText(located[rows.chainOf[k]]), job.notes[k]);
            }
            for (std::size_t k = 0; k < rows.unwrittenOf.size(); ++k) {
                job.unwritten[k].detail += "; " + PlanText(located[rows.unwrittenOf[k]]);
            }
        }
        std::vector<LocatedChain>().swap(located);
        malloc_trim(0);  // the journal's records and chains are gone: their pages go back before the job's own
        return job;
    });
}

// What ends a run before its job is done, by kind: the exit status, and what
// follows the message on standard error. The rows' statuses have their table
// in fleet/Status; this is the run's.
enum class FailureKind {
    BadArguments,         // an option, argument or input file: nothing sent
    BadProvisionOptions,  // provision's options: nothing sent
    Refused,              // the record file or the journal, before anything is sent
    ReplyPortTaken,
    CannotGoOn,           // any other failure to run
};

struct FailureExit {
    FailureKind kind;
    int status;
    std::string_view hint;
};

constexpr std::array<FailureExit, 5> kFailureExits = {{
    {FailureKind::BadArguments, kExitBadArguments, "\nRun 'tirvctl --help' for the commands and options."},
    {FailureKind::BadProvisionOptions, kExitBadArguments, "\nRun 'tirvctl help provision' for its options."},
    {FailureKind::Refused, kExitBadArguments, ""},
    {FailureKind::ReplyPortTaken, kExitReplyPortTaken, ""},
    {FailureKind::CannotGoOn, kExitTargetFailed, ""},
}};

struct Caught {
    FailureKind kind;
    std::string message;
};

// The exception being handled, by its kind.
Caught Classify(const CommandLine& line) {
    try {
        throw;
    } catch (const BadArguments& bad) {
        return {FailureKind::BadArguments, bad.message};
    } catch (const BadOptions& bad) {
        return {FailureKind::BadProvisionOptions, bad.message};
    } catch (const RecordRefused& refused) {
        return {FailureKind::Refused, refused.message};
    } catch (const JournalRefused& refused) {
        return {FailureKind::Refused, refused.message};
    } catch (const BindError& error) {
        // The command's settled options name the address; Settle() ran.
        return {FailureKind::ReplyPortTaken, BindFailureMessage(Settle(line).fleet, error)};
    } catch (const Failure& failure) {
        return {FailureKind::CannotGoOn, failure.message()};
    } catch (const std::exception& error) {
        return {FailureKind::CannotGoOn, std::string("cannot go on: ") + error.what()};
    }
}

int End(Console& console, const Caught& caught) {
    const FailureExit& exit = kFailureExits[static_cast<std::size_t>(caught.kind)];
    console.Error(caught.message + std::string(exit.hint));
    return exit.status;
}

// A number option of the table: its range and default in the help.
CLI::Option* AddNumber(CLI::App* command, Option option, std::string& text) {
    const NumberOption& number = OptionOf(option);
    const std::string help = std::string(number.meaning) + " (" + std::to_string(number.fallback) + "; " +
                             std::to_string(number.low) + " to " + std::to_string(number.high) + ")";
    return command->add_option("--" + std::string(number.name), text, help)->type_name(std::string(number.value));
}

struct Commands {
    CLI::App* read;
    CLI::App* scan;
    CLI::App* write;
    CLI::App* clock;
    CLI::App* apply;
    CLI::App* rollback;
    CLI::App* provision;
    CLI::App* help;
    std::vector<CLI::App*> all;  // but help, in the help's order
    std::string names;           // "read, scan, ... or provision"
};

// Every command and option, into line and provisionLine.
Commands Declare(CLI::App& app, CommandLine& line, ProvisionLine& provisionLine) {
    app.set_version_flag("--version", std::string("tirvctl ") + TIRV_VERSION);
    app.require_subcommand(1);
    app.fallthrough();
    app.footer(kFooter);
    // An option given twice takes its last value, so a later one overrides an alias's.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    AddNumber(&app, Option::Port, line.port);
    AddNumber(&app, Option::ReplyPort, line.replyPort);
    app.add_option("--bind", line.bind, "the local address (all)")->type_name("ADDR");
    AddNumber(&app, Option::Timeout, line.timeout);
    AddNumber(&app, Option::Retries, line.retries);
    AddNumber(&app, Option::Rate, line.rate);
    app.add_option("--format", line.format, "text, csv, json or jsonl (text)")->type_name("FORMAT");
    line.columnsOption =
        app.add_option("--columns", line.columns, "the text table's columns, joined by ',' (all)")->type_name("LIST");
    app.add_flag("--no-progress", line.noProgress, "no progress line on a terminal");
    app.add_flag("--quiet", line.quiet, "no warnings, progress or summary on standard error");
    app.add_flag("--no-echo", line.noEcho, "do not answer replies with the echo text");

    const auto addTargets = [&](CLI::App* command) {
        command->add_option("TARGET", line.targets, "addresses, host names, ranges or networks");
        command->add_option("--targets-from", line.targetsFrom, "targets one a line from FILE (- for standard input)")
            ->type_name("FILE")
            ->each([&](const std::string&) { line.targetsFromGiven = true; });
    };
    const auto addWriteOptions = [&](CLI::App* command) {
        command->add_flag("--no-clock", line.noClock, "do not send the clock command after the write");
        command->add_flag("--no-verify", line.noVerify, "do not read the device back");
        command->add_flag("--force", line.force, "write despite the subnet checks (never despite a conflict)");
        command->add_flag("--dry-run", line.dryRun, "read and check, print what would be sent, send nothing");
        command->add_option("--journal", line.journal, "record each device in FILE before and after its write")
            ->type_name("FILE");
        command->add_flag("--always", line.always, "send the write even when the device holds the settings already");
        command->add_flag("--no-revert", line.noRevert, "leave a device that moved and does not answer as it is");
    };
    const auto addJobOptions = [&](CLI::App* command) {
        AddNumber(command, Option::Jobs, line.jobs);
        AddNumber(command, Option::Canary, line.canary);
        AddNumber(command, Option::MaxFailures, line.maxFailures);
    };

    Commands commands{};
    commands.read = app.add_subcommand("read", "read the settings of each target");
    addTargets(commands.read);
    commands.scan = app.add_subcommand("scan", "read every address of the targets, list those that answer");
    addTargets(commands.scan);
    commands.write = app.add_subcommand("write", "write settings to one device and read them back");
    commands.write->add_option("TARGET", line.targets, "the device");
    for (const Field field : kFields) {
        const auto i = static_cast<std::size_t>(field);
        const Setting::Kind kind = SettingOf(field).kind;
        line.fieldOptions[i] =
            commands.write->add_option(OptionName(field), line.fields[i], "new " + std::string(ColumnName(field)))
                ->type_name(kind == Setting::Text ? "TEXT" : kind == Setting::Port ? "N" : "A");
    }
    addWriteOptions(commands.write);
    commands.clock = app.add_subcommand("clock", "set the clock of each target");
    addTargets(commands.clock);
    line.timeOption = commands.clock->add_option("--time", line.time, "this time instead of the local time")
                          ->type_name("'YYYY-MM-DD hh:mm:ss'");
    commands.apply = app.add_subcommand("apply", "write every row of a CSV file (- for standard input)");
    commands.apply->add_option("FILE", line.file, "the CSV file")->required();
    addJobOptions(commands.apply);
    addWriteOptions(commands.apply);
    commands.rollback = app.add_subcommand("rollback", "write back the settings a journal recorded before each write");
    commands.rollback->add_option("JOURNAL", line.file, "the journal")->required();
    commands.rollback->add_option("--since", line.since, "only the records from this journal time on")
        ->type_name("'YYYY-MM-DDThh:mm:ss+hh:mm'");
    commands.rollback->add_option("--host", line.rollbackHost, "only the devices whose way through the journal passed ADDR")
        ->type_name("ADDR");
    commands.rollback->add_flag("--skip-bad-records", line.skipBadRecords,
                                "leave out the journal's records that cannot be read, each with a warning");
    commands.rollback->add_flag(
        "--keep-changed", line.keepChanged,
        "leave as they are the devices changed since the journal (skipped), instead of writing them back");
    addJobOptions(commands.rollback);
    addWriteOptions(commands.rollback);
    commands.provision = AddProvisionCommand(app, provisionLine);

    commands.all = {commands.read,  commands.scan,     commands.write,    commands.clock,
                    commands.apply, commands.rollback, commands.provision};
    for (std::size_t i = 0; i < commands.all.size(); ++i) {
        commands.names += (i == 0 ? "" : i + 1 == commands.all.size() ? " or " : ", ") + commands.all[i]->get_name();
    }
    commands.help = app.add_subcommand("help", "show the commands, or one command's options");
    commands.help->add_option("COMMAND", line.helpTopic, commands.names);
    return commands;
}

// The help of tirvctl help [COMMAND].
std::string HelpText(CLI::App& app, const Commands& commands, const std::string& topic) {
    if (topic.empty()) {
        app.clear();  // else the help of the help command
        return app.help();
    }
    for (CLI::App* command : commands.all) {
        if (command->get_name() == topic) return command->help("tirvctl");
    }
    throw BadArguments{"help: " + Quote(topic) + " is no command; give " + commands.names};
}

// The command given, run; throws what Classify() sorts.
int Dispatch(const Commands& commands, CommandLine& line, const ProvisionLine& provisionLine, const CLI::App& app,
             Console& console) {
    const Settled settled = Settle(line);
    Runner runner(settled, console);
    if (commands.read->parsed()) return runner.Read(CheckTargets(line), false);
    if (commands.scan->parsed()) return runner.Read(CheckTargets(line), true);
    if (commands.clock->parsed()) return runner.Clock(CheckTargets(line));
    if (commands.provision->parsed()) {
        return RunProvisionCommand(provisionLine, settled.fleet, app.count("--timeout") > 0, settled.format, console,
                                   isatty(STDERR_FILENO) == 1 && !line.quiet);
    }
    if (commands.write->parsed()) {
        if (line.targets.empty()) throw BadArguments{"write: no TARGET; give the one device to write"};
        if (line.targets.size() != 1) {
            throw BadArguments{"write takes one TARGET, not " + std::to_string(line.targets.size()) +
                               ": give the one device to write (apply writes many)"};
        }
        const auto targets = CheckTargets(line.targets);
        if (targets.size() != 1) {
            throw BadArguments{"TARGET " + Quote(line.targets[0]) + ": write takes one device, not " +
                               std::to_string(targets.size()) + " (apply writes many)"};
        }
        return runner.Write(targets[0], line.journal.value_or(""));
    }
    std::string input = ReadInput(line.file, "FILE");
    const std::string name = line.file == "-" ? std::string("standard input") : line.file;
    if (commands.rollback->parsed()) return Rollback(line, settled, runner, console, std::move(input), name);
    if (IsJournal(input)) {
        throw BadArguments{name + " is a tirvctl journal, which names each device twice (before and after its "
                                  "write); 'tirvctl rollback " + line.file + "' writes its settings before back"};
    }
    const auto rows = ReadApplyFile(input, SystemLookup);
    if (!rows.value) throw BadArguments{name + ": " + rows.error};
    return runner.Writes(line.journal.value_or(""), "apply",
                         [&](Journal&) { return Runner::JobRows{*rows.value, {}, {}, {}}; });
}

// CLI11's message of a parse error in tirvctl's words.
std::string ParseErrorMessage(const CLI::App& app, const CLI::ParseError& error, const Commands& commands) {
    std::string message = error.what();
    if (app.get_subcommands().empty() && dynamic_cast<const CLI::RequiredError*>(&error)) {
        return "no command: give one of " + commands.names + ", or help";
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) && message.ends_with(" missing")) {
        // "--port: 1 required N missing"
        return message.substr(0, message.find(':')) + " needs a value after it";
    }
    return message;
}

}  // namespace

int RunTirvctl(int argc, char** argv) {
    // A reader that goes away (a journal FIFO, a pipe on standard output) is an
    // error of that write, never the end of a job that has written devices.
    std::signal(SIGPIPE, SIG_IGN);
    CommandLine line;
    ProvisionLine provisionLine;
    CLI::App app{"Reads, scans, writes and sets the clock of many TIRV devices at once.", "tirvctl"};
    const Commands commands = Declare(app, line, provisionLine);

    Console console(isatty(STDERR_FILENO) == 1, false);
    try {
        app.parse(ArgumentsKeepingEmptyValues(app, argc, argv));
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) {  // --help, --version
            std::ostringstream out;
            app.exit(error, out);
            PutOutput(out.str());
            return kExitOk;
        }
        return End(console, {FailureKind::BadArguments, ParseErrorMessage(app, error, commands)});
    }
    try {
        if (const auto empty = EmptyValue(app)) throw BadArguments{*empty};
        if (commands.help->parsed()) {
            PutOutput(HelpText(app, commands, line.helpTopic));
            return kExitOk;
        }
    } catch (...) {
        return End(console, Classify(line));
    }

    Console quietable(isatty(STDERR_FILENO) == 1 && !line.noProgress, line.quiet);
    try {
        return Dispatch(commands, line, provisionLine, app, quietable);
    } catch (...) {
        return End(quietable, Classify(line));
    }
}

}  // namespace tirv::cli
