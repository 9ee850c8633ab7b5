#pragma once
// Programs run by the tests: a child with its outputs on pipes (run to its
// end, or read line by line while it runs), and a long-running one with its
// output in a file, waited for up to a marker line.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/Wait.h"

namespace tirv::test {

struct Ended {
    int exitCode = -1;  // -1: killed by a signal or hung
    std::string out;    // what was not read line by line before
    std::string err;
    long maxResidentKb = 0;  // the child's peak resident set size, when it ended
};

class Child {
public:
    // argv[0] is a path, or a name found on PATH. With withInput, Input()
    // writes its standard input; otherwise it reads /dev/null. With an
    // outputFd, standard output goes there instead of to ReadLine().
    explicit Child(const std::vector<std::string>& argv, bool withInput = false, int outputFd = -1);
    // Kills the child if it still runs.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return pid_ > 0 || ended_; }
    bool Running();
    void Signal(int signal) const;
    // Writes text to the standard input, then closes it.
    void Input(const std::string& text);

    // The next standard output line without its "\n"; none at the end of the
    // output or when nothing comes for waitMs.
    std::optional<std::string> ReadLine(int waitMs = kPatienceMs);
    // Every whole standard output line that has arrived by now, without waiting.
    std::vector<std::string> ArrivedLines();
    // For a poll() on the standard output beside other descriptors.
    int OutputFd() const { return out_; }

    // Waits for the end (patienceMs at most, then kills), reading both outputs.
    Ended Finish(int patienceMs = kPatienceMs);

private:
    // Reads what is waiting on the outputs, waiting up to waitMs for
    // something; false when nothing came.
    bool Pump(int waitMs);
    std::optional<std::string> TakeLine();

    pid_t pid_ = -1;
    bool ended_ = false;
    int out_ = -1;
    int err_ = -1;
    int in_ = -1;
    std::string outText_;
    std::string errText_;
};

// Runs a program to its end, with input on its standard input when given;
// one that runs longer than patienceMs is killed.
Ended Run(const std::vector<std::string>& argv, const std::string* input = nullptr, int patienceMs = kPatienceMs);
// Runs a program to its end with its standard output on outputFd (a full
// device, a pipe nobody reads); Ended::out stays empty.
Ended RunWithOutputTo(const std::vector<std::string>& argv, int outputFd, int patienceMs = kPatienceMs);
// Runs a program to its end; true when it exits with 0.
bool Succeeds(const std::vector<std::string>& argv);

// A program with its standard output in a file, so it never waits for a
// reader however much it prints. Started once `ready` lines start with
// readyPrefix (none: at once).
class LoggedProcess {
public:
    LoggedProcess(const std::vector<std::string>& argv, const std::string& readyPrefix, std::size_t ready = 1);
    // Ends the program with SIGTERM (SIGKILL when it still runs) and removes the file.
    ~LoggedProcess();
    LoggedProcess(const LoggedProcess&) = delete;
    LoggedProcess& operator=(const LoggedProcess&) = delete;

    bool Started() const { return started_; }

    // Waits until the program has logged what came before a marker that
    // sendMarker makes it log now (a datagram sent just before may still be
    // on its way). Lines holding a marker are left out of Lines().
    void Settle(const std::function<void(const std::string& marker)>& sendMarker);

    // Every line after the ready lines.
    std::vector<std::string> Lines() const;
    // The lines after the ready lines that start with prefix and hold text.
    std::vector<std::string> Matching(const std::string& prefix, const std::string& text = "") const;

private:
    std::vector<std::string> ReadAll() const;

    static constexpr const char* kMarker = "tirv-test-marker-";
    static inline int count_ = 0;
    int markers_ = 0;
    std::string path_;
    std::optional<Child> child_;
    bool started_ = false;
    std::size_t startLines_ = 0;
};

}  // namespace tirv::test
