// bench_peak_memory: runs a program and tells its peak resident memory. A
// child's ru_maxrss counts the pages it had before exec too, so a program
// started straight from a large process (the load generator, holding every
// row it read) shows the parent's size; started from this small one it shows
// its own.
//   bench_peak_memory PROGRAM [ARGS...]   the program's output, then
//   "peak_resident_kb=N" on standard error; its exit status
//   bench_peak_memory --smoke             the same of /bin/true

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    char* smoke[] = {argv[0], const_cast<char*>("/bin/true"), nullptr};
    if (argc == 2 && std::string_view(argv[1]) == "--smoke") {
        argc = 2;
        argv = smoke;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 127;
    std::fprintf(stderr, "peak_resident_kb=%ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
