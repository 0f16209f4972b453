// The ".znt" notes reader (also the notes block of album entries): whatever
// it accepts writes back to a form that reads as the same title and text.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/MemoryStream.h"
#include "fuzz/support/Fuzz.h"
#include "library/ImageNotes.h"
#include "platform/wstring.h"

namespace {

std::u16string Value(const WCHAR* s) { return s ? std::u16string(s) : std::u16string(u"(none)"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16)) return -1;
    std::vector<BYTE> bytes(data, data + size);
    MemoryStream stream(bytes.data(), static_cast<DWORD>(bytes.size()));
    ImageNotes notes;
    if (!notes.ReadStream(&stream)) return 0;
    std::vector<BYTE> again(static_cast<size_t>(notes.FormatLength()) * 2 + 16);
    MemoryStream out(again.data(), static_cast<DWORD>(again.size()));
    DWORD written = notes.WriteStream(&out);
    // One more byte: the reader leaves the last character of a file out.
    MemoryStream in(again.data(), written + 1);
    ImageNotes back;
    if (!back.ReadStream(&in)) __builtin_trap();
    if (Value(back.GetTitle()) != Value(notes.GetTitle()) || Value(back.GetText()) != Value(notes.GetText()))
        __builtin_trap();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds)
{
    ImageNotes notes;
    notes.SetString(u"Title </b> <\\", ImageNotes::kTitle);
    notes.SetString(u"Some text\r\nover lines", ImageNotes::kText);
    double position[2] = {47.5, -8.25};
    notes.SetPosition(position);
    std::vector<BYTE> file(4096);
    MemoryStream out(file.data(), static_cast<DWORD>(file.size()));
    DWORD n = notes.WriteStream(&out);
    seeds.Add("notes", file.data(), n);
}
