#pragma once
// File systems of a test's own. A 64 KiB tmpfs of a test's own, mounted for it and gone after it: a disk
// that fills. Mounting needs root; Mounted() says whether it worked.

#include <cstddef>
#include <string>

namespace tirv::test {

class SmallTmpfs {
public:
    explicit SmallTmpfs(const std::string& path);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool Mounted() const { return mounted_; }
    // Takes every free block but those that hold leave bytes.
    void Fill(std::size_t leave = 0) const;
    // Gives the blocks Fill() took back.
    void Unfill() const;

private:
    std::string path_;
    bool mounted_ = false;
};

// An ext4 file system of a test's own on a loop device (an image file
// beside path), mounted at path and gone after the test: a disk whose sync
// really writes, unlike tmpfs. Mounting needs root; Mounted() says whether it worked.
class LoopDisk {
public:
    explicit LoopDisk(const std::string& path);
    ~LoopDisk();
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    bool Mounted() const { return mounted_; }

private:
    std::string path_;
    std::string image_;
    bool mounted_ = false;
};

}  // namespace tirv::test
