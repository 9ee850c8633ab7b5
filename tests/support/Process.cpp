/*
 * Starts programs for the tests and gathers what they print. Bytes go from the child's pipes
 * through Pump() into two text buffers; lines are cut from the standard output one, and Finish()
 * hands over what is left in both. pid_ is positive only until the child is reaped, and every wait
 * and signal checks that first. A long-running program has its standard output sent to a log file
 * instead, which is read anew from the start at each query, and lines up to startLines_ are
 * skipped.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

extern char** environ;

namespace tirv::test {

Child::Child(const std::vector<std::string>& argv, bool withInput, int outputFd) {
    int out[2], err[2], in[2];
    // O_CLOEXEC keeps these descriptors from staying open in the program; dup2 onto 0, 1 and 2
    // makes copies without that flag. When a pipe fails, pid_ stays -1 and Started() is false.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outputFd >= 0 ? outputFd : out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (withInput) {
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copies of the write ends, or read() would never report the end of
    // the output. With an outputFd the child has no copy of out[1] either, so out_ ends at once.
    close(out[1]);
    close(err[1]);
    close(in[0]);
    out_ = out[0];
    err_ = err[0];
    in_ = in[1];
    // Pump() reads until read() finds nothing more; on a blocking descriptor it would hang there.
    for (const int fd : {out_, err_}) fcntl(fd, F_SETFL, O_NONBLOCK);
    if (pid_ <= 0) ADD_FAILURE() << "cannot start " << argv.front();
}

Child::~Child() {
    // Running() and Finish() set pid_ to -1 once they reap, so a number the system may have reused
    // is not killed here.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (const int fd : {out_, err_, in_}) {
        if (fd >= 0) close(fd);
    }
}

bool Child::Running() {
    int status = 0;
    // waitpid() gives 0 while the child runs, and the answer is then true. A match reaps the
    // child, and its exit status is not kept.
    if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return pid_ > 0;
    pid_ = -1;
    ended_ = true;
    return false;
}

void Child::Signal(int signal) const {
    if (pid_ > 0) kill(pid_, signal);
}

void Child::Input(const std::string& text) {
    // A child that ends before reading (a refused argument) closes the pipe:
    // the write then fails with EPIPE, and the SIGPIPE it raises is taken
    // here instead of ending the test program.
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t n = write(in_, text.data() + at, text.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    // A zero timeout takes a pending SIGPIPE without waiting; left pending, it would be delivered
    // once the old mask is restored.
    const timespec now{};
    while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    close(in_);
    in_ = -1;
}

std::optional<std::string> Child::TakeLine() {
    const auto end = outText_.find('\n');
    if (end == std::string::npos) return std::nullopt;
    std::string line = outText_.substr(0, end);
    outText_.erase(0, end + 1);
    return line;
}

// waitMs starts afresh after each Pump() that brought something, standard error included, so the
// whole call may last longer. A last line without a line break stays in outText_ for Finish().
std::optional<std::string> Child::ReadLine(int waitMs) {
    for (;;) {
        if (auto line = TakeLine()) return line;
        if (!Pump(waitMs)) return std::nullopt;
    }
}

std::vector<std::string> Child::ArrivedLines() {
    while (Pump(0)) {
    }
    std::vector<std::string> lines;
    while (auto line = TakeLine()) lines.push_back(*line);
    return lines;
}

// Reading while waiting keeps the child from blocking on a full pipe. One still running at the
// deadline keeps its pid_ and gets exitCode -1; the destructor kills it.
Ended Child::Finish(int patienceMs) {
    Ended ended;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
        Pump(100);
        int status = 0;
        rusage usage{};
        if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
            pid_ = -1;
            ended_ = true;
            // The child may have written between the last Pump() and its exit, so the pipes are
            // emptied once more.
            while (Pump(0)) {
            }
            ended.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            ended.maxResidentKb = usage.ru_maxrss;
        }
    }
    ended.out = std::move(outText_);
    ended.err = std::move(errText_);
    outText_.clear();
    errText_.clear();
    return ended;
}

bool Child::Pump(int waitMs) {
    pollfd waits[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (out_ < 0 && err_ < 0) return false;
    if (poll(waits, 2, waitMs) <= 0) return false;
    bool got = false;
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
        if (waits[i].revents == 0) continue;
        int& fd = i == 0 ? out_ : err_;
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) {
            (i == 0 ? outText_ : errText_).append(buffer, static_cast<std::size_t>(n));
            got = true;
        }
        // The end of that output: poll() passes over a closed descriptor.
        if (n == 0) {
            close(fd);
            fd = -1;
        }
    }
    return got;
}

Ended Run(const std::vector<std::string>& argv, const std::string* input, int patienceMs) {
    Child child(argv, input != nullptr);
    if (input != nullptr) child.Input(*input);
    return child.Finish(patienceMs);
}

Ended RunWithOutputTo(const std::vector<std::string>& argv, int outputFd, int patienceMs) {
    Child child(argv, false, outputFd);
    return child.Finish(patienceMs);
}

bool Succeeds(const std::vector<std::string>& argv) { return Run(argv).exitCode == 0; }

LoggedProcess::LoggedProcess(const std::vector<std::string>& argv, const std::string& readyPrefix,
                             std::size_t ready)
    : path_(testing::TempDir() + "/tirv-test-" + std::to_string(getpid()) + "-" + std::to_string(++count_) +
            ".log") {
    // The shell gets argv[0] as $0 and the rest as $@: {sim, --queue, 3} runs sim --queue 3. exec
    // puts the program in the shell's place, so pid_ is the program's own and Signal() reaches it.
    std::vector<std::string> shell = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >" + path_};
    shell.insert(shell.end(), argv.begin(), argv.end());
    child_.emplace(shell);
    const auto isReady = [&] {
        std::size_t found = 0;
        for (const auto& line : ReadAll()) found += line.starts_with(readyPrefix) ? 1 : 0;
        return found >= ready;
    };
    WaitUntil([&] { return (started_ = isReady()) || !child_->Running(); }, kPatienceMs, 10);
    startLines_ = ReadAll().size();
}

LoggedProcess::~LoggedProcess() {
    child_->Signal(SIGTERM);
    WaitUntil([&] { return !child_->Running(); }, 5000);
    // Must come before the removal: it kills a program that outlasted the 5 seconds after SIGTERM,
    // so nothing writes to the file any more.
    child_.reset();
    std::remove(path_.c_str());
}

void LoggedProcess::Settle(const std::function<void(const std::string& marker)>& sendMarker) {
    // A new number each time, so a marker already in the log cannot end a later wait.
    const std::string marker = kMarker + std::to_string(++markers_);
    sendMarker(marker);
    const bool logged = WaitUntil([&] {
        const auto all = ReadAll();
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& line) { return line.find(marker) != std::string::npos; });
    });
    if (!logged) ADD_FAILURE() << "the program never logged the marker " << marker;
}

std::vector<std::string> LoggedProcess::Lines() const {
    auto all = ReadAll();
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(startLines_, all.size())));
    std::erase_if(all, [](const std::string& line) { return line.find(kMarker) != std::string::npos; });
    return all;
}

std::vector<std::string> LoggedProcess::Matching(const std::string& prefix, const std::string& text) const {
    std::vector<std::string> found;
    for (const auto& line : Lines()) {
        if (line.starts_with(prefix) && line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
}

// For "a\nb\nc" the result is a and b; c is returned by a later call, once its line break is
// written.
std::vector<std::string> LoggedProcess::ReadAll() const {
    std::ifstream in(path_, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> lines;
    // What follows the last line break is a line still being written.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

}  // namespace tirv::test
