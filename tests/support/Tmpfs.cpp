#include "support/Tmpfs.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace tirv::test {

SmallTmpfs::SmallTmpfs(const std::string& path) : path_(path) {
    mkdir(path.c_str(), 0700);
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
}

SmallTmpfs::~SmallTmpfs() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    rmdir(path_.c_str());
}

void SmallTmpfs::Fill() const {
    std::ofstream fill(path_ + "/fill", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && fill.write(block.data(), block.size()).flush(); ++i) {
    }
}

}  // namespace tirv::test
