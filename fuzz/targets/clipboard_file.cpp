// The device's clipboard file (ClipboardFile): whatever another program of
// the device left there. What reads writes back to the same bytes.
#include <string>

#include "fuzz/support/Fuzz.h"
#include "platform/src/ClipboardFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024 * 1024) return -1;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    platform::ClipboardFile file;
    if (!platform::ClipboardFile::Read(bytes, &file)) return 0;
    if (file.Write() != bytes) __builtin_trap();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds)
{
    platform::ClipboardFile file;
    file.generation = 3;
    platform::ClipboardItem text;
    text.format = 13;
    text.bytes = std::string("c\0o\0p\0y\0\0\0", 10);
    file.items.push_back(text);
    seeds.Add("text", file.Write());
    platform::ClipboardItem picture;
    picture.format = 2;
    picture.bitmap = true;
    picture.width = 2;
    picture.height = 2;
    picture.bytes = std::string(16, '\x7f');
    file.items.push_back(picture);
    seeds.Add("text_and_bitmap", file.Write());
    seeds.Add("empty", platform::ClipboardFile{}.Write());
}
