// The recycle bin worked on by a process that is killed at random moments:
// files deleted into the bin, restored from it, and the bin emptied. After
// every kill each file is whole in its place or whole in the bin with a
// record that restores it (or gone, once emptying began), nothing else
// stands in the bin, and the bin's index opens.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/testing/KillRuns.h"
#include "shell/RecycleBin.h"
#include "shell/RecycleIndex.h"
#include "shell/tests/FileOpFixture.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::KillRuns;

class RecycleKillTest : public FileOpTest {
protected:
    void SetUp() override {
        FileOpTest::SetUp();
        DWORD enabled = 0, percent = 10;
        ReadRecycleSettings(&enabled, &percent, TRUE);
        // Two files of one name, so that the second gets a name of its own in the bin.
        for (int i = 0; i < 16; ++i) {
            const std::string name = i == 15 ? "Docs/Sub/f3.txt" : (i >= 12 ? "Docs/Sub/f" : "Docs/f") + std::to_string(i) + ".txt";
            std::string bytes(6000 + 500 * i, '\0');
            std::mt19937 generator(static_cast<unsigned>(i + 1));
            for (char& c : bytes) c = static_cast<char>(generator());
            m_files[name] = bytes;
        }
    }

    void PutFiles() {
        std::error_code ec;
        fs::remove_all(L("Docs"), ec);
        fs::remove_all(L("~Recycled"), ec);
        for (const auto& [name, bytes] : m_files) Put(name, bytes);
    }
    static std::u16string Device(const std::string& relative) {
        std::string path = "\\" + relative;
        for (char& c : path)
            if (c == '/') c = '\\';
        return platform::FromUtf8(path);
    }
    int DeleteAll() {
        KillRuns::Ready();
        for (const auto& [name, bytes] : m_files)
            if (DeleteToRecycleBin(Device(name).c_str(), 10) != 0) return 1;
        return 0;
    }
    // Every file of the bin restored through the file engine.
    int RestoreAll() {
        std::vector<ShellItem*> items;
        for (const auto& entry : fs::directory_iterator(L("~Recycled"))) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("~Recycle.zrb", 0) == 0) continue;
            ShellItem* item = Item(Device("~Recycled/" + name).c_str());
            if (!item) return 2;
            item->attributes |= SHELL_ATTR_IN_RECYCLE_BIN;
            items.push_back(item);
        }
        KillRuns::Ready();
        return Run(FILEOP_RESTORE, items, nullptr) == 0 ? 0 : 1;
    }

    // The device after a run. emptying: files may be gone from the bin.
    void Check(KillRuns& kills, const KillRuns::Run& run, bool emptying) {
        std::map<std::string, std::string> inBin;   // bytes -> name in the bin
        bool rewriteLeft = false;
        const bool binThere = fs::exists(L("~Recycled"));
        if (binThere) {
            for (const auto& entry : fs::directory_iterator(L("~Recycled"))) {
                const std::string name = entry.path().filename().string();
                if (name == "~Recycle.zrb") continue;
                if (name == "~Recycle.zrb2") {
                    rewriteLeft = true;
                    continue;
                }
                inBin[Get("~Recycled/" + name)] = name;
            }
        }
        RecycleIndex* index = binThere ? OpenRecycleIndex(u"\\~Recycled", FALSE) : nullptr;
        if (!inBin.empty()) {
            ASSERT_TRUE(index && index->IsOpen()) << "the bin holds files but its index does not open";
        }
        int inPlace = 0, recycled = 0, gone = 0;
        for (const auto& [name, bytes] : m_files) {
            SCOPED_TRACE(name);
            const bool there = Exists(name);
            if (there) {
                EXPECT_EQ(Get(name), bytes) << "a file in its place is not whole";
                ++inPlace;
            }
            const auto binned = inBin.find(bytes);
            if (binned != inBin.end()) {
                EXPECT_FALSE(there) << "a file is both in its place and in the bin";
                WCHAR original[MAX_PATH] = {};
                const std::u16string binName = platform::FromUtf8(binned->second);
                const int record = index ? index->Find(binName.c_str(), original, MAX_PATH) : -1;
                EXPECT_GE(record, 0) << "a file in the bin has no record: " << binned->second;
                if (record >= 0) {
                    EXPECT_EQ(std::u16string(original), Device(name));
                }
                inBin.erase(binned);
                ++recycled;
            } else if (!there) {
                EXPECT_TRUE(emptying) << "a file is neither in its place nor in the bin";
                ++gone;
            }
        }
        for (const auto& [bytes, name] : inBin) ADD_FAILURE() << "a file in the bin that is none of the files: " << name;
        // Records of files no longer in the bin restore nothing, and cost nothing.
        int stale = 0;
        for (int i = 0; index && i < index->GetCount(); ++i) {
            WCHAR binName[MAX_PATH];
            if (index->GetBinName(i, binName, MAX_PATH) &&
                !Exists("~Recycled/" + platform::ToUtf8(binName)))
                ++stale;
        }
        if (index) index->Release();
        if (!run.killed) {
            EXPECT_EQ(stale, 0);
            EXPECT_FALSE(rewriteLeft);
        }
        std::string state = run.killed ? "killed:" : "finished:";
        state += " " + std::to_string(inPlace) + " in place, " + std::to_string(recycled) + " in the bin";
        if (gone) state += ", " + std::to_string(gone) + " gone";
        if (stale) state += ", stale records";
        if (rewriteLeft) state += ", index rewrite left";
        kills.Saw(state);
    }

    std::map<std::string, std::string> m_files;
};

TEST_F(RecycleKillTest, AKilledBinLosesNoFileAndItsIndexListsWhatIsInIt) {
    KillRuns kills;
    kills.AimFromReady(true);
    {
        SCOPED_TRACE("delete into the bin");
        kills.Loop(
            70, [&] { PutFiles(); }, [&] { return DeleteAll(); },
            [&](const KillRuns::Run& run) { Check(kills, run, false); });
    }
    if (HasFailure()) return;
    {
        SCOPED_TRACE("restore");
        kills.Loop(
            70, [&] { PutFiles(); ASSERT_EQ(DeleteAll(), 0); }, [&] { return RestoreAll(); },
            [&](const KillRuns::Run& run) { Check(kills, run, false); });
    }
    if (HasFailure()) return;
    {
        SCOPED_TRACE("empty");
        kills.Loop(
            70, [&] { PutFiles(); ASSERT_EQ(DeleteAll(), 0); }, [] {
                KillRuns::Ready();
                return EmptyAllBins() ? 0 : 1;
            },
            [&](const KillRuns::Run& run) { Check(kills, run, true); });
    }
    // The breakdown by state is long; the note keeps the totals.
    std::cout << "recycle bin: " << kills.Report() << std::endl;
}

}  // namespace
