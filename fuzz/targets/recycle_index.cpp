// The recycle-bin index "~Recycle.zrb": whatever file lies in a bin, opening
// it keeps the records it can read (a damaged one is dropped), or deletes an
// index whose header is damaged; records read back as they are, a record found
// by name is of that name, and an added record, a removal and a trimming pass
// leave an index that opens again with the counts expected.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/support/Fuzz.h"
#include "platform/files.h"
#include "platform/wstring.h"
#include "shell/RecycleIndex.h"

namespace {

void Start() {
    static bool started = false;
    if (started) return;
    started = true;
    platform::SetDeviceRoot(fuzz::ScratchDirectory() + "/device");
}

void Le32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> Index(bool old, const std::vector<std::u16string>& paths) {
    std::vector<uint8_t> out = old ? std::vector<uint8_t>{0xAA, 0xCC, 0xBB, 0xEE} : std::vector<uint8_t>{0xBB, 0xCC, 0xEE, 0xAA};
    Le32(&out, static_cast<uint32_t>(paths.size()));
    Le32(&out, 256);
    Le32(&out, 0);
    const uint32_t area = 16 + 256 * 12;
    std::vector<uint8_t> strings;
    for (const std::u16string& p : paths) {
        Le32(&out, RecycleNameHash(p.c_str() + p.rfind(u'\\') + 1));
        Le32(&out, 10);
        Le32(&out, static_cast<uint32_t>(strings.size()) + (old ? area : 0));
        for (char16_t c : p) {
            strings.push_back(static_cast<uint8_t>(c));
            strings.push_back(static_cast<uint8_t>(c >> 8));
        }
        strings.push_back(0);
        strings.push_back(0);
    }
    out.resize(area, 0);
    out.insert(out.end(), strings.begin(), strings.end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return -1;
    Start();
    const std::string bin = fuzz::ScratchDirectory() + "/device/~Recycled";
    std::filesystem::remove_all(bin);
    std::filesystem::create_directories(bin);
    std::ofstream(bin + "/~Recycle.zrb", std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
    RecycleIndex* index = OpenRecycleIndex(u"\\~Recycled", FALSE);
    if (!index) __builtin_trap();
    if (!index->IsOpen()) {
        index->Release();
        return 0;
    }
    const int count = index->GetCount();
    WCHAR path[MAX_PATH], name[MAX_PATH];
    for (int i = 0; i < count; ++i) {
        index->GetEntry(i, path, MAX_PATH);
        if (!index->GetBinName(i, name, MAX_PATH)) __builtin_trap();
        // By the stored hash alone, or by hash and name: the newest such record.
        const int byHash = index->Find(name, nullptr, 0);
        const int byName = index->Find(name, path, MAX_PATH);
        if (byName > byHash) __builtin_trap();
        if (byName >= 0) {
            WCHAR other[MAX_PATH];
            if (!index->GetBinName(byName, other, MAX_PATH) || _wcsicmp(other, name) != 0) __builtin_trap();
        }
    }
    const bool added = index->Add(5, u"\\Fuzz\\added.txt") != 0;
    if (count > 0) index->RemoveRange(0, 0);
    index->Release();
    index = OpenRecycleIndex(u"\\~Recycled", FALSE);
    if (!index->IsOpen()) __builtin_trap();
    const int expected = count + (added ? 1 : 0) - (count > 0 ? 1 : 0);
    if (index->GetCount() != expected) __builtin_trap();
    // Trimming to nothing goes on while the index's own total is above 0.
    index->PurgeToQuota(0);
    if (index->GetCount() != 0 && index->GetTotal() != 0) __builtin_trap();
    index->Release();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    seeds.Add("empty", Index(false, {}));
    seeds.Add("three", Index(false, {u"\\A\\x.jpg", u"\\My Documents\\Photo.JPG", u"\\b.txt"}));
    seeds.Add("older", Index(true, {u"\\A\\x.jpg", u"\\B\\y.jpg"}));
}
