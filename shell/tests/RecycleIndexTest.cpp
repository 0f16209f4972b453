// The recycle-bin index file, byte for byte: a new file, adding, growing,
// removing, the older layout converted, oldest-first trimming, damaged
// records dropped one by one, damaged headers, the stored total and hash.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "base/Numbers.h"
#include "platform/files.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/wstring.h"
#include "shell/RecycleIndex.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Le32(Bytes* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Text(Bytes* out, const std::u16string& text) {
    for (char16_t c : text) {
        out->push_back(static_cast<uint8_t>(c));
        out->push_back(static_cast<uint8_t>(c >> 8));
    }
    out->push_back(0);
    out->push_back(0);
}
uint32_t Hash(const std::u16string& lowerName) {
    Bytes bytes;
    for (char16_t c : lowerName) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return Crc32(bytes.data(), bytes.size(), 0);
}

struct Entry {
    std::u16string path;
    uint32_t size;
    std::u16string lowerName;
};

// The index as the format lays it out: header, slots, zeros up to the string
// area, the paths; the older layout with absolute slot positions.
Bytes Expected(const std::vector<Entry>& entries, uint32_t capacity, bool old = false) {
    Bytes out;
    out.insert(out.end(), old ? std::initializer_list<uint8_t>{0xAA, 0xCC, 0xBB, 0xEE}
                              : std::initializer_list<uint8_t>{0xBB, 0xCC, 0xEE, 0xAA});
    uint32_t total = 0;
    for (const Entry& e : entries) total += e.size;
    Le32(&out, static_cast<uint32_t>(entries.size()));
    Le32(&out, capacity);
    Le32(&out, total);
    const uint32_t area = 16 + capacity * 12;
    Bytes strings;
    for (const Entry& e : entries) {
        Le32(&out, Hash(e.lowerName));
        Le32(&out, e.size);
        Le32(&out, static_cast<uint32_t>(strings.size()) + (old ? area : 0));
        Text(&strings, e.path);
    }
    out.resize(area, 0);
    out.insert(out.end(), strings.begin(), strings.end());
    return out;
}

class RecycleIndexFile : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        std::filesystem::create_directories(L("~Recycled"));
    }
    Bytes Index() const {
        std::ifstream in(L("~Recycled/~Recycle.zrb"), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void WriteIndex(const Bytes& bytes) const {
        std::ofstream(L("~Recycled/~Recycle.zrb"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static RecycleIndex* Open(BOOL create = TRUE) { return OpenRecycleIndex(u"\\~Recycled", create); }
};

TEST_F(RecycleIndexFile, ANewIndexAndItsFirstRecords) {
    RecycleIndex* index = Open(FALSE);
    ASSERT_NE(index, nullptr);
    EXPECT_FALSE(index->IsOpen());   // none made without create
    index->Release();
    index = Open();
    ASSERT_TRUE(index->IsOpen());
    index->Release();
    EXPECT_EQ(Index(), Expected({}, 256));
    EXPECT_EQ(Index().size(), 3088u);
    EXPECT_TRUE(GetFileAttributesW(u"\\~Recycled\\~Recycle.zrb") & FILE_ATTRIBUTE_HIDDEN);

    index = Open();
    ASSERT_TRUE(index->Add(1000, u"\\My Documents\\Photo.JPG"));
    ASSERT_TRUE(index->Add(20, u"\\a\\b.txt"));
    index->Release();
    const std::vector<Entry> two = {{u"\\My Documents\\Photo.JPG", 1000, u"photo.jpg"}, {u"\\a\\b.txt", 20, u"b.txt"}};
    EXPECT_EQ(Index(), Expected(two, 256));
    // The path of the first record lies at the start of the string area.
    EXPECT_EQ(Index()[3088], '\\');

    index = Open();
    WCHAR path[MAX_PATH];
    EXPECT_EQ(index->GetEntry(0, path, MAX_PATH), 1000u);
    EXPECT_EQ(std::u16string(path), u"\\My Documents\\Photo.JPG");
    EXPECT_EQ(index->GetEntry(2, path, MAX_PATH), 0u);
    EXPECT_EQ(index->Find(u"PHOTO.jpg", path, MAX_PATH), 0);
    EXPECT_EQ(index->Find(u"c.txt", nullptr, 0), -1);
    EXPECT_FALSE(index->Add(1, u"\\no\\"));   // no name
    index->Release();
}

TEST_F(RecycleIndexFile, TwoRecordsOfOneNameFindTheLaterOne) {
    RecycleIndex* index = Open();
    index->Add(1, u"\\One\\a.jpg");
    index->Add(2, u"\\Two\\a.jpg", u"a (2).jpg");
    WCHAR path[MAX_PATH];
    // The second file lies in the bin under its own name, recorded behind its path.
    EXPECT_EQ(index->Find(u"a.jpg", path, MAX_PATH), 0);
    EXPECT_EQ(index->Find(u"a (2).jpg", path, MAX_PATH), 1);
    EXPECT_EQ(std::u16string(path), u"\\Two\\a.jpg");
    index->Release();
    Bytes expected = Expected({{u"\\One\\a.jpg", 1, u"a.jpg"}}, 256);
    Bytes second;
    Text(&second, u"\\Two\\a.jpg");
    Text(&second, u"a (2).jpg");
    // Slot 1: the hash of the bin name, the size, behind the first path.
    Bytes slot;
    Le32(&slot, Hash(u"a (2).jpg"));
    Le32(&slot, 2);
    Le32(&slot, 22);
    std::copy(slot.begin(), slot.end(), expected.begin() + 28);
    expected[4] = 2;
    expected[12] = 3;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Index(), expected);
    // A plain record of the same name is found before the older one.
    index = Open();
    index->Add(3, u"\\Three\\a.jpg");
    EXPECT_EQ(index->Find(u"a.jpg", path, MAX_PATH), 2);
    EXPECT_EQ(std::u16string(path), u"\\Three\\a.jpg");
    index->Release();
}

TEST_F(RecycleIndexFile, The257thRecordGrowsTheSlotsByAStep) {
    std::vector<Entry> entries;
    RecycleIndex* index = Open();
    for (int i = 0; i < 257; ++i) {
        const std::u16string name = platform::FromUtf8("f" + std::to_string(i) + ".txt");
        entries.push_back({u"\\D\\" + name, static_cast<uint32_t>(i), name});
        ASSERT_TRUE(index->Add(static_cast<DWORD>(i), entries.back().path.c_str())) << i;
    }
    index->Release();
    const Bytes grown = Index();
    EXPECT_EQ(grown, Expected(entries, 512));
    // The string area moved by 256 slots; the positions stayed as they were.
    entries.pop_back();
    const Bytes before = Expected(entries, 256);
    EXPECT_EQ(std::vector<uint8_t>(grown.begin() + 16 + 512 * 12, grown.begin() + 16 + 512 * 12 + 100),
              std::vector<uint8_t>(before.begin() + 16 + 256 * 12, before.begin() + 16 + 256 * 12 + 100));
    EXPECT_EQ(std::vector<uint8_t>(grown.begin() + 16, grown.begin() + 16 + 256 * 12),
              std::vector<uint8_t>(before.begin() + 16, before.begin() + 16 + 256 * 12));
}

TEST_F(RecycleIndexFile, RemovingRecordsShiftsTheLaterPaths) {
    const std::vector<Entry> three = {
        {u"\\First\\one.txt", 10, u"one.txt"}, {u"\\2\\two.txt", 20, u"two.txt"}, {u"\\3\\three.txt", 30, u"three.txt"}};
    RecycleIndex* index = Open();
    for (const Entry& e : three) index->Add(e.size, e.path.c_str());
    EXPECT_EQ(index->RemoveRange(0, 0), 0u);
    EXPECT_EQ(index->GetCount(), 2);
    index->Release();
    EXPECT_EQ(Index(), Expected({three[1], three[2]}, 256));
    index = Open();
    index->RemoveRange(1, 1);
    index->RemoveRange(5, 9);   // beyond the count: nothing
    index->Release();
    EXPECT_EQ(Index(), Expected({three[1]}, 256));
    // A removal whose rewrite cannot be made leaves the index as it was.
    platform::InjectFileFault(platform::kFileOpenWrite, u"\\~Recycled\\~Recycle.zrb2", ERROR_ACCESS_DENIED);
    index = Open();
    index->RemoveRange(0, 0);
    index->Release();
    platform::ClearFileFaults();
    EXPECT_EQ(Index(), Expected({three[1]}, 256));
    EXPECT_FALSE(Exists("~Recycled/~Recycle.zrb2"));
}

TEST_F(RecycleIndexFile, TheOlderLayoutIsConvertedOnOpen) {
    const std::vector<Entry> three = {
        {u"\\A\\x.jpg", 1, u"x.jpg"}, {u"\\B\\y.jpg", 2, u"y.jpg"}, {u"\\C\\z.jpg", 3, u"z.jpg"}};
    WriteIndex(Expected(three, 256, true));
    RecycleIndex* index = Open(FALSE);
    ASSERT_TRUE(index->IsOpen());
    EXPECT_EQ(index->GetCount(), 3);
    index->Release();
    EXPECT_EQ(Index(), Expected(three, 256));
    EXPECT_FALSE(Exists("~Recycled/~Recycle.zrb2"));
}

TEST_F(RecycleIndexFile, ADamagedHeaderDeletesTheIndexOrSetsItAsideForANewOne) {
    Bytes bad = Expected({{u"\\A\\x.jpg", 1, u"x.jpg"}, {u"\\B\\y.jpg", 2, u"y.jpg"}}, 256);
    struct Damage {
        const char* what;
        size_t at;
        uint8_t value;
        size_t cut;   // length to keep, 0 = all
    };
    const Damage damages[] = {
        {"foreign magic", 0, 0x12, 0},
        {"count above capacity", 5, 0x01, 0},
        {"capacity beyond the file", 9, 0x10, 0},
        {"short header", 0, 0xBB, 10},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        Bytes damaged = bad;
        damaged[d.at] = d.value;
        if (d.cut) damaged.resize(d.cut);
        // Without create: the index goes and stays closed; so does a bin it leaves empty.
        WriteIndex(damaged);
        RecycleIndex* index = Open(FALSE);
        EXPECT_FALSE(index->IsOpen());
        EXPECT_EQ(index->Find(u"x.jpg", nullptr, 0), -1);
        index->Release();
        EXPECT_FALSE(Exists("~Recycled"));
        std::filesystem::create_directories(L("~Recycled"));
        Put("~Recycled/kept.jpg", "picture");
        WriteIndex(damaged);
        Open(FALSE)->Release();
        EXPECT_FALSE(Exists("~Recycled/~Recycle.zrb"));
        EXPECT_EQ(Get("~Recycled/kept.jpg"), "picture");   // files in the bin stay
        // With create: kept aside for the user, and a new index begun.
        WriteIndex(damaged);
        index = Open(TRUE);
        ASSERT_TRUE(index->IsOpen());
        EXPECT_EQ(index->GetCount(), 0);
        index->Release();
        EXPECT_EQ(Index(), Expected({}, 256));
        EXPECT_EQ(Get("~Recycled/~Recycle.zrb.bad").size(), damaged.size());
        EXPECT_EQ(Get("~Recycled/kept.jpg"), "picture");
        std::filesystem::remove_all(L("~Recycled"));
    }
}

TEST_F(RecycleIndexFile, ADamagedRecordIsDroppedAndTheOthersStay) {
    const std::vector<Entry> three = {
        {u"\\A\\x.jpg", 1, u"x.jpg"}, {u"\\Bb\\y.jpg", 2, u"y.jpg"}, {u"\\C\\z.jpg", 4, u"z.jpg"}};
    const Bytes good = Expected(three, 256);
    const size_t slot1 = 16 + 12, area = 16 + 256 * 12;
    auto setPosition = [](Bytes* bytes, size_t slot, uint32_t position) {
        for (int i = 0; i < 4; ++i) (*bytes)[slot + 8 + i] = static_cast<uint8_t>(position >> (8 * i));
    };
    auto overwrite = [](Bytes* bytes, size_t at, const std::u16string& text) {
        for (size_t i = 0; i < text.size(); ++i) {
            (*bytes)[at + 2 * i] = static_cast<uint8_t>(text[i]);
            (*bytes)[at + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
        }
    };
    struct Damage {
        const char* what;
        std::function<void(Bytes*)> apply;
        size_t lost;   // the record that goes
    };
    const Damage damages[] = {
        {"odd position", [&](Bytes* b) { setPosition(b, slot1, 19); }, 1},
        {"position beyond the file", [&](Bytes* b) { setPosition(b, slot1, 0x7FFFFFF0); }, 1},
        {"position inside another path", [&](Bytes* b) { setPosition(b, slot1, 4); }, 1},
        {"position of an earlier record", [&](Bytes* b) { setPosition(b, slot1, 0); }, 1},
        {"path without a name", [&](Bytes* b) { overwrite(b, area + 18, std::u16string(u"\\Bb\\\0", 5)); }, 1},
        {"path that is no full path", [&](Bytes* b) { overwrite(b, area + 18, u"B"); }, 1},
        {"last path without terminator", [&](Bytes* b) { b->resize(b->size() - 2); }, 2},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        Bytes damaged = good;
        d.apply(&damaged);
        WriteIndex(damaged);
        RecycleIndex* index = Open(FALSE);
        ASSERT_TRUE(index->IsOpen());
        std::vector<Entry> kept = three;
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(d.lost));
        ASSERT_EQ(index->GetCount(), 2);
        WCHAR path[MAX_PATH];
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(index->GetEntry(i, path, MAX_PATH), kept[i].size);
            EXPECT_EQ(std::u16string(path), kept[i].path);
            EXPECT_EQ(index->Find(kept[i].lowerName.c_str(), path, MAX_PATH), i);
        }
        EXPECT_EQ(index->GetTotal(), 7u - three[d.lost].size);
        index->Release();
        // Written again without it, so that the next writer finds a sound index.
        EXPECT_EQ(Index(), Expected(kept, 256));
    }
    // The same for the older layout: a slot position before the string area.
    Bytes old = Expected(three, 256, true);
    setPosition(&old, slot1, 100);
    WriteIndex(old);
    RecycleIndex* index = Open(FALSE);
    EXPECT_EQ(index->GetCount(), 2);
    index->Release();
    EXPECT_EQ(Index(), Expected({three[0], three[2]}, 256));
    // When it cannot be written again now, the next change writes it whole.
    Bytes damaged = good;
    setPosition(&damaged, slot1, 19);
    WriteIndex(damaged);
    platform::InjectFileFault(platform::kFileOpenWrite, u"\\~Recycled\\~Recycle.zrb2", ERROR_ACCESS_DENIED);
    index = Open(FALSE);
    platform::ClearFileFaults();
    EXPECT_EQ(Index(), damaged);
    ASSERT_TRUE(index->Add(8, u"\\D\\w.jpg"));
    index->Release();
    EXPECT_EQ(Index(), Expected({three[0], three[2], {u"\\D\\w.jpg", 8, u"w.jpg"}}, 256));
}

TEST_F(RecycleIndexFile, WhatFollowsARecordIsItsNameInTheBinOnlyWhenItIsAPlainName) {
    // A path written behind the last record whose header was never written
    // (an adding cut short) belongs to no record; the next record replaces it.
    Bytes cut = Expected({{u"\\A\\x.jpg", 1, u"x.jpg"}}, 256);
    Text(&cut, u"\\B\\y.jpg");
    WriteIndex(cut);
    RecycleIndex* index = Open(FALSE);
    ASSERT_EQ(index->GetCount(), 1);
    WCHAR name[MAX_PATH];
    ASSERT_TRUE(index->GetBinName(0, name, MAX_PATH));
    EXPECT_EQ(std::u16string(name), u"x.jpg");
    ASSERT_TRUE(index->Add(2, u"\\C\\z.jpg"));
    index->Release();
    EXPECT_EQ(Index(), Expected({{u"\\A\\x.jpg", 1, u"x.jpg"}, {u"\\C\\z.jpg", 2, u"z.jpg"}}, 256));
    // A bin name that would lead out of the bin is none: trimming deletes the
    // record's own file in the bin, nothing elsewhere.
    Bytes hostile = Expected({{u"\\A\\x.jpg", 1, u"x.jpg"}}, 256);
    Text(&hostile, u"..\\..\\My Documents\\x.jpg");
    Put("My Documents/x.jpg", "mine");
    Put("~Recycled/x.jpg", "recycled");
    WriteIndex(hostile);
    index = Open(FALSE);
    EXPECT_EQ(index->GetCount(), 1);
    index->PurgeToQuota(0);
    EXPECT_EQ(index->GetCount(), 0);
    index->Release();
    EXPECT_EQ(Get("My Documents/x.jpg"), "mine");
    EXPECT_FALSE(Exists("~Recycled/x.jpg"));
}

TEST_F(RecycleIndexFile, AnOlderLayoutBeyondConversionEmptiesEveryBin) {
    platform::SetStorageCards({u"Card"});
    std::filesystem::create_directories(L("Card/~Recycled"));
    Put("Card/~Recycled/card.jpg", "c");
    Put("~Recycled/main.jpg", "m");
    std::vector<Entry> many;
    for (int i = 0; i < 257; ++i) many.push_back({u"\\A\\f.txt", 1, u"f.txt"});
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes shortSlots = Expected({{u"\\A\\x.jpg", 1, u"x.jpg"}}, 256, true);
    shortSlots.resize(20);
    const Case cases[] = {{"more records than it may hold", Expected(many, 512, true)},
                          {"slots beyond the file", shortSlots}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteIndex(c.bytes);
        RecycleIndex* index = Open(FALSE);
        ASSERT_TRUE(index->IsOpen());
        EXPECT_EQ(index->GetCount(), 0);
        index->Release();
        EXPECT_FALSE(Exists("~Recycled/main.jpg"));
        EXPECT_FALSE(Exists("Card/~Recycled"));
        EXPECT_EQ(Index(), Expected({}, 256));   // a new index in its place
        EXPECT_TRUE(GetFileAttributesW(u"\\~Recycled") & FILE_ATTRIBUTE_HIDDEN);
        Put("~Recycled/main.jpg", "m");
        Put("Card/~Recycled/card.jpg", "c");
    }
    // An empty older index converts to an empty index: no bin is emptied.
    WriteIndex(Expected({}, 256, true));
    RecycleIndex* index = Open(FALSE);
    ASSERT_TRUE(index->IsOpen());
    index->Release();
    EXPECT_EQ(Index(), Expected({}, 256));
    EXPECT_EQ(Get("~Recycled/main.jpg"), "m");
    EXPECT_EQ(Get("Card/~Recycled/card.jpg"), "c");
}

TEST_F(RecycleIndexFile, FindGoesByTheStoredHash) {
    // A record whose stored hash is of another name than its path's.
    Bytes bytes = Expected({{u"\\A\\x.jpg", 1, u"other.jpg"}}, 256);
    WriteIndex(bytes);
    RecycleIndex* index = Open(FALSE);
    WCHAR path[MAX_PATH];
    EXPECT_EQ(index->Find(u"x.jpg", nullptr, 0), -1);
    EXPECT_EQ(index->Find(u"x.jpg", path, MAX_PATH), -1);
    EXPECT_EQ(index->Find(u"OTHER.jpg", nullptr, 0), 0);        // the hash alone answers
    EXPECT_EQ(index->Find(u"other.jpg", path, MAX_PATH), -1);   // the path is not of that name
    index->Release();
}

TEST_F(RecycleIndexFile, TheStoredTotalAndAZeroCapacityReadAsTheyStand) {
    // A total that is not the records' sum stays the index's figure.
    Bytes bytes = Expected({{u"\\A\\x.jpg", 1, u"x.jpg"}, {u"\\B\\y.jpg", 2, u"y.jpg"}}, 256);
    bytes[12] = 0x39;   // 12345
    bytes[13] = 0x30;
    WriteIndex(bytes);
    RecycleIndex* index = Open(FALSE);
    EXPECT_EQ(index->GetTotal(), 12345u);
    index->Add(10, u"\\C\\z.jpg");
    EXPECT_EQ(index->GetTotal(), 12355u);
    index->RemoveRange(0, 0);
    EXPECT_EQ(index->GetTotal(), 12354u);
    index->Release();
    EXPECT_EQ(Index()[12] | Index()[13] << 8, 12354);
    // A total below the records' sizes ends at 0, never wrapped.
    bytes[12] = 1;
    bytes[13] = 0;
    WriteIndex(bytes);
    index = Open(FALSE);
    index->RemoveRange(1, 1);
    EXPECT_EQ(index->GetTotal(), 0u);
    index->Release();

    // No slots: an empty index whose string area begins behind the header;
    // the first record grows it by a step.
    Bytes none = Expected({}, 0);
    ASSERT_EQ(none.size(), 16u);
    WriteIndex(none);
    index = Open(FALSE);
    ASSERT_TRUE(index->IsOpen());
    EXPECT_EQ(index->GetCount(), 0);
    ASSERT_TRUE(index->Add(5, u"\\A\\x.jpg"));
    index->Release();
    EXPECT_EQ(Index(), Expected({{u"\\A\\x.jpg", 5, u"x.jpg"}}, 256));
}

TEST_F(RecycleIndexFile, TrimmingDeletesTheOldestFilesFirst) {
    // A volume of 100000 bytes and a limit of 10 %: 10000 bytes.
    platform::SetVolumeSize(u"\\", 100000, 90000);
    RecycleIndex* index = Open();
    const char* names[] = {"old.bin", "middle.bin", "new.bin"};
    const uint32_t sizes[] = {6000, 3000, 4000};
    for (int i = 0; i < 3; ++i) {
        Put(std::string("~Recycled/") + names[i], std::string(sizes[i], 'x'));
        index->Add(sizes[i], (u"\\F\\" + platform::FromUtf8(names[i])).c_str());
    }
    EXPECT_EQ(index->PurgeToQuota(10), 0u);
    EXPECT_EQ(index->GetCount(), 2);
    EXPECT_EQ(index->PurgeToQuota(10), 1u);   // nothing more has to go
    index->Release();
    EXPECT_FALSE(Exists("~Recycled/old.bin"));
    EXPECT_TRUE(Exists("~Recycled/middle.bin"));
    EXPECT_TRUE(Exists("~Recycled/new.bin"));
    EXPECT_EQ(Index(), Expected({{u"\\F\\middle.bin", 3000, u"middle.bin"}, {u"\\F\\new.bin", 4000, u"new.bin"}}, 256));
}

TEST_F(RecycleIndexFile, TotalsSaturateInsteadOfWrapping) {
    RecycleIndex* index = Open();
    index->Add(0xF0000000u, u"\\A\\big1.bin");
    index->Add(0xF0000000u, u"\\A\\big2.bin");
    EXPECT_EQ(index->GetTotal(), 0x1E0000000ull);
    index->Release();
    const Bytes bytes = Index();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 12, bytes.begin() + 16), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    index = Open();
    EXPECT_EQ(index->GetTotal(), 0x1E0000000ull);   // read back from the records, not the saturated word
    index->RemoveRange(0, 0);
    EXPECT_EQ(index->GetTotal(), 0xF0000000ull);
    index->Release();
}

}  // namespace
