#pragma once
// A 64 KiB tmpfs of a test's own, mounted for it and gone after it: a disk
// that fills. Mounting needs root; Mounted() says whether it worked.

#include <string>

namespace tirv::test {

class SmallTmpfs {
public:
    explicit SmallTmpfs(const std::string& path);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool Mounted() const { return mounted_; }
    // Takes every free block.
    void Fill() const;

private:
    std::string path_;
    bool mounted_ = false;
};

}  // namespace tirv::test
