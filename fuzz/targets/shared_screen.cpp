// A program's screen in shared memory as the device display maps it: the
// memory's header (size, stride, owner, damage) is whatever the program
// wrote. Input: one byte of options (bit 0: the memory is left unsealed),
// then the memory's bytes. A screen that opens has every row of its height inside the
// memory, and its damage lies within the screen; the damaged rows are read
// as the display copies them.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/Fuzz.h"
#include "platform/src/SharedSurface.h"

namespace {

constexpr size_t kHeader = platform::SharedSurface::kHeader;

std::string Header(uint32_t width, uint32_t height, uint32_t stride, uint64_t damage) {
    std::string h(kHeader, '\0');
    auto put32 = [&h](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) h[at + i] = static_cast<char>(v >> (8 * i));
    };
    put32(0, 0x52435353);
    put32(4, 1);
    put32(8, width);
    put32(12, height);
    put32(16, stride);
    put32(20, 100);
    for (int i = 0; i < 8; ++i) h[32 + i] = static_cast<char>(damage >> (8 * i));
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 22)) return -1;
    const uint8_t options = data[0];
    const int fd = ::memfd_create("fuzz-screen", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) __builtin_trap();
    const size_t length = size - 1;
    if (length && ::ftruncate(fd, static_cast<off_t>(length)) != 0) __builtin_trap();
    if (length && ::pwrite(fd, data + 1, length, 0) != static_cast<ssize_t>(length)) __builtin_trap();
    if (!(options & 1) && ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) __builtin_trap();
    const std::string line = std::to_string(::getpid()) + " " + std::to_string(fd) + "\n";

    const std::string path = fuzz::ScratchDirectory() + "/screen";
    {
        const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0 || ::write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) __builtin_trap();
        ::close(out);
    }
    {
        auto screen = platform::SharedSurface::Open(path);
        if (screen) {
            const int w = screen->Width(), h = screen->Height(), stride = screen->Stride();
            if (w < 1 || h < 1 || w > platform::SharedSurface::kLargest || h > platform::SharedSurface::kLargest ||
                stride < 2 * w || (options & 1))
                __builtin_trap();
            if (kHeader + static_cast<size_t>(stride) * static_cast<size_t>(h) > length) __builtin_trap();
            RECT damage{};
            if (screen->TakeDamage(&damage)) {
                if (damage.left < 0 || damage.top < 0 || damage.right > w || damage.bottom > h ||
                    damage.left >= damage.right || damage.top >= damage.bottom)
                    __builtin_trap();
                std::vector<uint8_t> row(static_cast<size_t>(w) * 2);
                const size_t bytes = static_cast<size_t>(damage.right - damage.left) * 2;
                for (LONG y = damage.top; y < damage.bottom; ++y)
                    std::memcpy(row.data(), screen->Row(y) + damage.left * 2, bytes);
            }
            if (screen->TakeDamage(nullptr)) __builtin_trap();   // taken once
            if (!screen->Whole()) __builtin_trap();
        }
    }
    ::close(fd);
    ::unlink(path.c_str());
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    const uint64_t damage = 2ull | 3ull << 16 | 10ull << 32 | 7ull << 48;
    const std::string pixels(16 * 8, '\x55');
    seeds.Add("screen", std::string(1, '\0') + Header(8, 8, 16, damage) + pixels);
    seeds.Add("wide-stride", std::string(1, '\0') + Header(8, 4, 40, ~0ull) + std::string(40 * 4, '\x11'));
    seeds.Add("unsealed", std::string(1, '\1') + Header(8, 8, 16, damage) + pixels);
}
