#pragma once
// A screen in shared memory, mapped by the program that draws on it and by
// the device display that shows it, so that frames pass between them without
// a copy through a socket. The memory is sealed at its size (nobody can cut
// it short under another's map); a file of the device's runtime directory
// names it ("<pid> <descriptor>\n": the others open /proc/<pid>/fd/<n>).
// The memory, little-endian:
//   0 magic "SSCR" (u32), 4 version 1 (u32), 8 width (u32), 12 height (u32),
//   16 stride (u32), 20 pid (u32), 24 the owner's start time (u64),
//   32 damage (u64: left, top, right, bottom as u16 from the low bits, 0 for
//   none; only ever changed as a whole), 40 frames (u64, bumped with each
//   damage), 48 zero up to 64, then the RGB565 rows bottom-up.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/types.h"

namespace platform {

class SharedSurface {
public:
    static constexpr size_t kHeader = 64;
    static constexpr int kLargest = 4096;

    // Makes a screen of this process, all black, named by the file at path
    // (replacing any); null when it cannot be made.
    static std::shared_ptr<SharedSurface> Create(const std::string& path, int width, int height);
    // Maps the screen the file at path names; null unless the file and the
    // memory are this user's, the memory sealed against shrinking, whole and
    // well-formed.
    static std::shared_ptr<SharedSurface> Open(const std::string& path);
    ~SharedSurface();
    SharedSurface(const SharedSurface&) = delete;
    SharedSurface& operator=(const SharedSurface&) = delete;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Stride() const { return m_stride; }
    pid_t Owner() const { return m_pid; }
    uint64_t OwnerStart() const { return m_start; }
    const std::string& Path() const { return m_path; }
    uint8_t* Pixels() const { return m_data + kHeader; }
    // Row y counted from the top.
    uint8_t* Row(int y) const { return Pixels() + static_cast<ptrdiff_t>(m_height - 1 - y) * m_stride; }
    // Still whole: the memory has not been cut short since it was mapped (it
    // cannot be: its size is sealed).
    bool Whole() const;
    // The file at the path names another screen now (its program made its screen anew).
    bool Replaced() const;

    // The drawing side: adds an area to the damage the other side takes.
    void AddDamage(const RECT& area);
    // The showing side: the damage so far, emptied; false when none.
    bool TakeDamage(RECT* area);
    uint64_t Frames() const;

private:
    SharedSurface() = default;

    std::string m_path;
    int m_fd = -1;
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    int m_width = 0, m_height = 0, m_stride = 0;
    pid_t m_pid = 0;
    uint64_t m_start = 0;
    ino_t m_nameIno = 0;     // the naming file as it was when opened
    dev_t m_nameDev = 0;
};

}  // namespace platform
