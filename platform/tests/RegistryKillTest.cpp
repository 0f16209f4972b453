// The registry file written by two programs at once, a burst of values each,
// both killed at a random moment. After every kill the file reads whole (it
// is never found damaged and set aside), and every value a program had seen
// flushed (RegFlushKey returned) is there with its data; a store that keeps
// values in memory between flushes may lose only values after the last one.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "platform/registry.h"
#include "platform/testing/KillRuns.h"

namespace {

using platform::testing::KillRuns;

constexpr int kValues = 8;

class RegistryKillTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // Each write of the registry syncs its file to the disk; on a memory
        // file system where there is one the runs are not held up by it (a
        // kill never reaches what the disk has).
        char pattern[] = "/dev/shm/suite-registry-XXXXXX";
        if (::mkdtemp(pattern)) {
            std::error_code ec;
            std::filesystem::remove_all(m_root, ec);
            m_root = pattern;
            platform::SetDeviceRoot(m_root);
            platform::DeviceRoot();
        }
        platform::ReloadRegistry();
    }
    void TearDown() override {
        for (int (&pipe)[2] : m_progress)
            for (int& fd : pipe)
                if (fd >= 0) ::close(fd);
        platform::ReloadRegistry();
        DeviceTest::TearDown();
    }

    static std::u16string Name(const char16_t* stem, int i) { return stem + platform::FromUtf8(std::to_string(i)); }
    static std::u16string Text(int program, int i) {
        return platform::FromUtf8("program " + std::to_string(program) + " value " + std::to_string(i) + " " +
                                  std::string(static_cast<size_t>(i % 40), 'x'));
    }

    // The burst of one program: values under a key of its own and a value
    // both programs write, each flushed and then told to the test.
    int Burst() {
        const int program = KillRuns::Child();
        platform::ReloadRegistry();   // a program of its own, not the test's copy of the store
        HKEY key = nullptr;
        const std::u16string path = u"Software\\Burst\\P" + platform::FromUtf8(std::to_string(program));
        if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return 2;
        HKEY shared = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Burst", 0, nullptr, 0, KEY_WRITE, nullptr, &shared,
                            nullptr) != ERROR_SUCCESS)
            return 2;
        KillRuns::Ready();
        for (int i = 1; i <= kValues; ++i) {
            const DWORD number = static_cast<DWORD>(i * 7 + program);
            const std::u16string text = Text(program, i);
            if (RegSetValueExW(key, Name(u"n", i).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4) ||
                RegSetValueExW(key, Name(u"s", i).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>((text.size() + 1) * 2)) ||
                RegSetValueExW(shared, u"Last", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4))
                return 3;
            if (i % 2 == 0 || i == kValues) {
                if (RegFlushKey(key) != ERROR_SUCCESS) return 4;
                const int flushed = i;
                if (::write(m_progress[program][1], &flushed, sizeof flushed) != sizeof flushed) return 5;
            }
        }
        RegCloseKey(shared);
        RegCloseKey(key);
        return 0;
    }

    void OpenPipes() {
        for (int (&pipe)[2] : m_progress) {
            for (int& fd : pipe)
                if (fd >= 0) ::close(fd);
            ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        }
    }
    // The last count each program told of (the programs have ended).
    int Flushed(int program) {
        ::close(m_progress[program][1]);
        m_progress[program][1] = -1;
        int last = 0, value = 0;
        while (::read(m_progress[program][0], &value, sizeof value) == sizeof value) last = value;
        return last;
    }

    void Check(KillRuns& kills, const KillRuns::Run& run) {
        const int flushed[2] = {Flushed(0), Flushed(1)};
        bool temporary = false;
        for (const auto& entry : std::filesystem::directory_iterator(m_root)) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name.find(".registry.damaged"), std::string::npos) << "the registry was found damaged";
            if (name.rfind(".registry.", 0) == 0) temporary = true;
        }
        platform::ReloadRegistry();   // as a new program finds it
        int present[2] = {0, 0};
        for (int program = 0; program < 2; ++program) {
            SCOPED_TRACE("program " + std::to_string(program));
            HKEY key = nullptr;
            const std::u16string path = u"Software\\Burst\\P" + platform::FromUtf8(std::to_string(program));
            const LONG opened = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key);
            EXPECT_NE(opened, ERROR_REGISTRY_CORRUPT);
            if (opened != ERROR_SUCCESS) {
                EXPECT_EQ(flushed[program], 0) << "flushed values are gone";
                continue;
            }
            for (int i = 1; i <= kValues; ++i) {
                DWORD number = 0, type = 0, size = 4;
                const bool there =
                    RegQueryValueExW(key, Name(u"n", i).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&number),
                                     &size) == ERROR_SUCCESS;
                WCHAR text[128] = {};
                DWORD textSize = sizeof text;
                const bool textThere = RegQueryValueExW(key, Name(u"s", i).c_str(), nullptr, &type,
                                                        reinterpret_cast<BYTE*>(text), &textSize) == ERROR_SUCCESS;
                if (there) {
                    EXPECT_EQ(number, static_cast<DWORD>(i * 7 + program)) << i;
                    ++present[program];
                }
                if (textThere) {
                    EXPECT_EQ(std::u16string(text), Text(program, i)) << i;
                }
                if (i <= flushed[program]) {
                    EXPECT_TRUE(there && textThere) << "value " << i << " was flushed, and is gone";
                }
            }
            RegCloseKey(key);
        }
        if (!run.killed) {
            EXPECT_EQ(present[0], kValues);
            EXPECT_EQ(present[1], kValues);
            kills.Saw("finished");
            return;
        }
        // How far the programs got, in quarters of the burst.
        std::string state = "killed at " + std::to_string(present[0] * 4 / (kValues + 1)) + "/4 and " +
                            std::to_string(present[1] * 4 / (kValues + 1)) + "/4";
        if (temporary) state += ", temporary left";
        kills.Saw(state);
    }

    int m_progress[2][2] = {{-1, -1}, {-1, -1}};
};

TEST_F(RegistryKillTest, TwoProgramsKilledInABurstOfWritesLeaveAWholeFileWithEveryFlushedValue) {
    KillRuns kills;
    kills.SetChildren(2);
    kills.AimFromReady(true);
    kills.Loop(
        200,
        [&] {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(m_root))
                if (entry.path().filename().string().rfind(".registry", 0) == 0)
                    std::filesystem::remove(entry.path(), ec);
            platform::ReloadRegistry();
            OpenPipes();
        },
        [&] { return Burst(); }, [&](const KillRuns::Run& run) { Check(kills, run); });
    std::cout << "registry: " << kills.Report() << std::endl;
}

}  // namespace
