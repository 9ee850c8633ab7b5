#include "fleet/TornTail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fleet/Journal.h"

namespace tirv::fleet {

namespace {

constexpr std::size_t kChunk = 65536;

std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + Quote(path) + ": " + std::strerror(errno);
}

// Closes fd when it goes.
struct Closing {
    int fd;
    ~Closing() {
        if (fd >= 0) close(fd);
    }
};

// The offset just after the last line end of the file read as fd (size bytes); 0 for none.
Checked<off_t> TailStart(int fd, off_t size, const std::string& path) {
    std::string chunk(kChunk, '\0');
    for (off_t end = size; end > 0;) {
        const off_t begin = end > static_cast<off_t>(kChunk) ? end - static_cast<off_t>(kChunk) : 0;
        const ssize_t got = pread(fd, chunk.data(), static_cast<std::size_t>(end - begin), begin);
        if (got != end - begin) return {{}, SystemError("cannot read", path)};
        const auto at = std::string_view(chunk.data(), static_cast<std::size_t>(got)).rfind('\n');
        if (at != std::string_view::npos) return {begin + static_cast<off_t>(at) + 1, {}};
        end = begin;
    }
    return {off_t{0}, {}};
}

}  // namespace

Checked<TornTail> CutTornTail(int fd, const std::string& path, bool checkOnly) {
    const int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (reader < 0) return {{}, SystemError("cannot read", path)};
    const Closing closeReader{reader};
    struct stat info {};
    if (fstat(reader, &info) != 0) return {{}, SystemError("cannot examine", path)};
    if (!S_ISREG(info.st_mode) || info.st_size == 0) return {TornTail{}, {}};
    const auto start = TailStart(reader, info.st_size, path);
    if (!start.value) return {{}, start.error};
    if (*start.value == 0 || *start.value == info.st_size) return {TornTail{}, {}};
    TornTail torn{"", static_cast<std::uint64_t>(info.st_size - *start.value)};

    // The first free name; O_EXCL takes it even while another process looks for one.
    for (int n = 1;; ++n) {
        torn.savedAs = path + ".torn-" + std::to_string(n);
        if (checkOnly) {
            if (access(torn.savedAs.c_str(), F_OK) != 0) return {torn, {}};
            continue;
        }
        const int saved = open(torn.savedAs.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
        if (saved < 0 && errno == EEXIST) continue;
        if (saved < 0) return {{}, SystemError("cannot create", torn.savedAs)};
        const Closing closeSaved{saved};
        std::string chunk(kChunk, '\0');
        for (off_t at = *start.value; at < info.st_size;) {
            const auto want = static_cast<std::size_t>(std::min<off_t>(info.st_size - at, kChunk));
            const ssize_t got = pread(reader, chunk.data(), want, at);
            const auto error = got == static_cast<ssize_t>(want) ? PutSynced(saved, std::string_view(chunk.data(), want))
                                                                 : std::optional(std::string(std::strerror(errno)));
            if (error) {
                unlink(torn.savedAs.c_str());
                return {{}, "cannot save the torn record to " + Quote(torn.savedAs) + ": " + *error};
            }
            at += got;
        }
        break;
    }
    int cut = 0;
    while ((cut = ftruncate(fd, *start.value)) != 0 && errno == EINTR) {
    }
    if (cut != 0) {
        const std::string error = SystemError("cannot cut the torn record from", path);
        unlink(torn.savedAs.c_str());  // the file is as it was: nothing to keep aside
        return {{}, error};
    }
    if (fsync(fd) != 0) return {{}, SystemError("cannot sync", path) + " (its torn record is in " + Quote(torn.savedAs) + ")"};
    return {torn, {}};
}

}  // namespace tirv::fleet
