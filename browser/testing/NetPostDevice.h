/*
 * Gathers what a web-services test needs and puts the process-wide state back afterwards. SetUp
 * points the program path, the simulated network, the connection probe and the message-box handler
 * at the test's own; a test then writes settings, copies the library in and looks up stores
 * through the binding. Boxes raised meanwhile reach the running fixture through a static pointer,
 * are recorded in order and take their answers from a queue. TearDown unloads the library before
 * it takes away what SetUp provided.
 */
#pragma once
// A device with the imaging engine started and the web-services library installed beside the program (or
// only elsewhere), on a simulated network whose port 80 is a loopback peer,
// and message boxes answered by the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/HttpConnection.h"
#include "base/ResourceStrings.h"
#include "base/ShowMessage.h"
#include "browser/NetPostBinding.h"
#include "platform/connmgr.h"
#include "platform/internet.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "library/testing/LibraryDevice.h"
#include "platform/testing/HttpTestPeer.h"
#include "platform/wstring.h"

class NetPostDevice : public LibraryDeviceTest {
protected:
    void SetUp() override {
        LibraryDeviceTest::SetUp();
        platform::ReloadRegistry();
        LoadLanguageModule(reinterpret_cast<HINSTANCE>(0x400000), nullptr, LANGUAGE_MODULE_NONE);
        platform::SetProgramPath(u"\\Program Files\\Marovel\\marovel.exe");
        std::filesystem::create_directories(L("Program Files/Marovel"));
        platform::SimulateNetwork(platform::NetworkKind::Network, u"Test LAN");
        m_probe = std::make_unique<platform::testing::HttpTestPeer>();
        // Kept in a member so that the pointer handed to SetProbeAddress stays valid until
        // TearDown replaces it with null.
        m_probeUrl = m_probe->WideUrl("/probe");
        HttpConnection::SetProbeAddress(m_probeUrl.c_str());
        // Set before the handler is installed, and cleared only after it is removed, because Box
        // uses the pointer without a null check.
        s_current = this;
        SetShowMessageHandler(&NetPostDevice::Box);
    }
    void TearDown() override {
        UnloadNetPostModule();
        SetShowMessageHandler(nullptr);
        s_current = nullptr;
        platform::ServePortAt(80, 0);
        HttpConnection::ReleaseProcessConnection();
        HttpConnection::SetProbeAddress(nullptr);
        platform::SimulateNetwork(platform::NetworkKind::Host);
        // The peer goes only after the process connection is released and the probe address no
        // longer names it.
        m_probe.reset();
        platform::SetProgramPath(nullptr);
        ResetLanguageForTests();
        platform::ReloadRegistry();
        LibraryDeviceTest::TearDown();
    }

    // A setting of the library (its hosts, for one).
    static void SetNetPostSetting(const char16_t* name, const std::u16string& value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Zuvex\\NetPost Settings", 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size is in bytes and counts the terminator: a value of 3 characters is stored as (3
        // + 1) * 2 = 8 bytes.
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * 2));
        RegCloseKey(key);
    }
    // The built library, copied into a folder of the device.
    void InstallLibrary(const std::string& folder = "Program Files/Marovel") const {
        // SetUp makes only the program folder, so a test must call this itself to have the library
        // there; another folder gives the "only elsewhere" case.
        std::filesystem::create_directories(L(folder));
        std::filesystem::copy_file(std::string(SUITE_BINARY_DIR) + "/netpost/module/NetPost.so", L(folder) + "/NetPost.so",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    static std::u16string Text(UINT id) {
        WCHAR buffer[512];
        // The text is copied into the returned string before the local buffer goes.
        return LoadResString(id, buffer, 512, nullptr);
    }
    int IndexOf(const char16_t* name) {
        const NetPostBinding& b = GetNetPostBinding();
        // Compares contents exactly, case included; the first match wins, and an empty table gives
        // -1.
        for (int i = 0; i < b.storeCount; ++i)
            if (std::u16string(b.storeTable[i].name) == name) return i;
        return -1;
    }

    struct Box {
        std::u16string text;
        UINT flags;
    };
    std::vector<Box> m_boxes;
    std::vector<int> m_answers;   // answers of the next boxes, else IDOK (IDYES for a question)

private:
    static int Box(const WCHAR* text, const WCHAR*, UINT flags) {
        NetPostDevice* self = s_current;
        self->m_boxes.push_back({text ? text : u"", flags});
        if (!self->m_answers.empty()) {
            const int answer = self->m_answers.front();
            self->m_answers.erase(self->m_answers.begin());
            return answer;
        }
        // The low four bits hold the button set, so an icon does not matter: MB_YESNO |
        // MB_ICONQUESTION is 0x24, and masked gives 4, MB_YESNO.
        return (flags & 0xF) == MB_YESNO ? IDYES : IDOK;
    }
    // The handler is a plain function without a context argument, so this is its way to the
    // fixture; it serves one fixture at a time.
    static inline NetPostDevice* s_current = nullptr;
    std::unique_ptr<platform::testing::HttpTestPeer> m_probe;
    std::u16string m_probeUrl;
};
