/*
 * Mounts a small tmpfs or an ext4 image for a test and undoes it in the destructor. A failed mount
 * only leaves mounted_ false, and the directory is removed either way.
 */
#include "support/Tmpfs.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "support/Process.h"

namespace tirv::test {

SmallTmpfs::SmallTmpfs(const std::string& path) : path_(path) {
    mkdir(path.c_str(), 0700);
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
}

SmallTmpfs::~SmallTmpfs() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    rmdir(path_.c_str());
}

void SmallTmpfs::Fill(std::size_t leave) const {
    std::ofstream fill(path_ + "/fill", std::ios::binary);
    const std::string block(4096, 'x');
    const auto free = [&] {
        struct statvfs info {};
        return statvfs(path_.c_str(), &info) == 0 ? std::size_t{info.f_bavail} * info.f_bsize : 0;
    };
    // Each block is flushed so that free() sees it taken. With 12288 bytes free and leave at 8192,
    // one block is written. The 64 rounds, 256 KiB, exceed the 64 KiB mount.
    for (int i = 0; i < 64 && free() > leave && fill.write(block.data(), block.size()).flush(); ++i) {
    }
}

void SmallTmpfs::Unfill() const { std::remove((path_ + "/fill").c_str()); }

LoopDisk::LoopDisk(const std::string& path) : path_(path), image_(path + ".img") {
    mkdir(path.c_str(), 0700);
    // mount(8) sets up the loop device and lets it go again at the unmount.
    std::ofstream(image_, std::ios::binary | std::ios::trunc).flush();
    mounted_ = truncate(image_.c_str(), 64 << 20) == 0 && Succeeds({"mkfs.ext4", "-q", "-F", image_}) &&
               Succeeds({"mount", "-o", "loop", image_, path});
}

LoopDisk::~LoopDisk() {
    // The unmount comes first, since the mounted directory cannot be removed and the loop device
    // still uses the image.
    if (mounted_) umount2(path_.c_str(), 0);
    rmdir(path_.c_str());
    std::remove(image_.c_str());
}

}  // namespace tirv::test
