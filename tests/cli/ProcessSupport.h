#pragma once
// Programs run by the tests: tirvctl to its end, with its outputs and exit
// status, and the device simulator kept running with its output in a file.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace tirv::cli::test {

// Only against a hung program; nothing here measures time.
constexpr int kPatienceMs = 60000;

struct Ended {
    int exitCode = -1;  // -1: killed by a signal or hung
    std::string out;
    std::string err;
};

class Child {
public:
    // argv[0] is a path, or a name found on PATH; input, when given, is written
    // to its standard input, which is then closed.
    explicit Child(const std::vector<std::string>& argv, bool withInput = false) {
        int out[2], err[2], in[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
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
        close(out[1]);
        close(err[1]);
        close(in[0]);
        out_ = out[0];
        err_ = err[0];
        in_ = in[1];
        for (const int fd : {out_, err_}) fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (const int fd : {out_, err_, in_}) {
            if (fd >= 0) close(fd);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Running() {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return pid_ > 0;
        pid_ = -1;
        return false;
    }
    void Signal(int signal) const { kill(pid_, signal); }

    void Input(const std::string& text) {
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = write(in_, text.data() + at, text.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        close(in_);
        in_ = -1;
    }

    Ended Finish() {
        Ended ended;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (std::chrono::steady_clock::now() < until) {
            Pump(100);
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                while (Pump(0)) {
                }
                ended.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
        }
        ended.out = out_text_;
        ended.err = err_text_;
        return ended;
    }

private:
    // Reads what is waiting on both outputs; false when nothing came.
    bool Pump(int waitMs) {
        pollfd waits[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (poll(waits, 2, waitMs) <= 0) return false;
        bool got = false;
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            ssize_t n;
            while ((n = read(waits[i].fd, buffer, sizeof buffer)) > 0) {
                (i == 0 ? out_text_ : err_text_).append(buffer, static_cast<std::size_t>(n));
                got = true;
            }
        }
        return got;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    int in_ = -1;
    std::string out_text_;
    std::string err_text_;
};

inline Ended Run(const std::vector<std::string>& argv, const std::string* input = nullptr) {
    Child child(argv, input != nullptr);
    if (input != nullptr) child.Input(*input);
    return child.Finish();
}

// The simulator with its output in a file, so it never waits for a reader
// however much it prints; started when every device has its state line.
class Simulator {
public:
    Simulator(const std::vector<std::string>& argv, std::size_t devices = 1)
        : path_(testing::TempDir() + "/tirvctl-sim-" + std::to_string(getpid()) + "-" + std::to_string(++count_) +
                ".log") {
        std::vector<std::string> shell = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >" + path_};
        shell.insert(shell.end(), argv.begin(), argv.end());
        child_.emplace(shell);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (std::chrono::steady_clock::now() < until) {
            if (Matching("state ").size() >= devices) {
                started_ = true;
                break;
            }
            if (!child_->Running()) break;
            usleep(10000);
        }
        startLines_ = ReadAll().size();
    }
    ~Simulator() {
        child_->Signal(SIGTERM);
        child_.reset();
        std::remove(path_.c_str());
    }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    bool Started() const { return started_; }

    // Waits until the simulator has logged what came before a marker that
    // sendMarker sends now to one of its devices: a datagram sent just before
    // may still be on its way. Lines about the marker are left out of Lines().
    void Settle(const std::function<void(const std::string& marker)>& sendMarker) {
        const std::string marker = kMarker + std::to_string(++markers_);
        sendMarker(marker);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (std::chrono::steady_clock::now() < until) {
            for (const auto& line : ReadAll()) {
                if (line.find(marker) != std::string::npos) return;
            }
            usleep(5000);
        }
        ADD_FAILURE() << "the simulator never logged the marker " << marker;
    }

    // Every line after the start lines.
    std::vector<std::string> Lines() const {
        auto all = ReadAll();
        all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(startLines_, all.size())));
        std::erase_if(all, [](const std::string& line) { return line.find(kMarker) != std::string::npos; });
        return all;
    }
    // The lines after the start lines that start with prefix and hold text.
    std::vector<std::string> Matching(const std::string& prefix, const std::string& text = "") const {
        std::vector<std::string> found;
        for (const auto& line : Lines()) {
            if (line.starts_with(prefix) && line.find(text) != std::string::npos) found.push_back(line);
        }
        return found;
    }

private:
    std::vector<std::string> ReadAll() const {
        std::ifstream in(path_, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        std::vector<std::string> lines;
        // What follows the last line break is a line still being written.
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            lines.push_back(text.substr(at, end - at));
        }
        return lines;
    }

    static constexpr const char* kMarker = "tirvctl-test-marker-";
    static inline int count_ = 0;
    int markers_ = 0;
    std::string path_;
    std::optional<Child> child_;
    bool started_ = false;
    std::size_t startLines_ = 0;
};

}  // namespace tirv::cli::test
