/*
 * SetUp builds the folders, the message recorder, the frame and its page in that order, and
 * TearDown stops the loader before it deletes the frame. A test shows a folder with Open, names
 * its files to Run, and then looks at the recorded messages, the list and the disk. The message
 * handler is a plain function with no context argument, so its record and its answer are namespace
 * variables that SetUp resets for each test.
 */
#pragma once
// The program's frame with the browser page over a folder of pictures, for
// the tests of the file work on the selection and of its dialogs: messages
// are recorded and answered by the test, the engine deletes without its own
// question, and the shell's handlers are up.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/DynArray.h"
#include "base/ResourceStrings.h"
#include "base/ShowMessage.h"
#include "base/Stream.h"
#include "browser/AppFrame.h"
#include "browser/CommandEntries.h"
#include "browser/ThumbListView.h"
#include "browser/testing/BrowserDevice.h"
#include "browser/testing/ScriptedSteps.h"
#include "imaging/ImageSurface.h"
#include "library/ImageItem.h"
#include "library/ItemCollection.h"
#include "platform/shellnotify.h"
#include "platform/testing/Eventually.h"
#include "platform/windows.h"
#include "platform/wstring.h"
#include "shell/ShellStartup.h"

namespace selection_testing {

// Bit 14, the value 0x4000. SetUp clears this bit alone and leaves the other flags as they were
// read.
inline constexpr DWORD kAskToDelete = 1u << 14;

inline std::vector<std::u16string> g_messages;
// Given to every message until the test changes it; set it before the command that asks.
inline int g_answer = IDYES;

// A null text is recorded as an empty string, so the number of entries still equals the number of
// calls.
inline int RecordMessage(const WCHAR* text, const WCHAR*, UINT) {
    g_messages.push_back(text ? text : u"");
    return g_answer;
}

// The limit of 256 includes the terminator. The buffer starts zeroed, so a load that writes
// nothing gives an empty string.
inline std::u16string Text(UINT id) {
    WCHAR text[256] = {};
    LoadResString(id, text, 256, nullptr);
    return text;
}

class SelectionDevice : public BrowserDevice {
protected:
    void SetUp() override {
        // As in the engine binding's tests: the plug-in's libraries stay loaded.
        [[maybe_unused]] static void* keep = dlopen(SUITE_BINARY_DIR "/plugins/ZImgFmts.so", RTLD_NOW | RTLD_NODELETE);
                BrowserDevice::SetUp();
        std::filesystem::create_directories(L("Pics/Sub"));
        std::filesystem::create_directories(L("Out"));
        LoadLanguageModule(reinterpret_cast<HINSTANCE>(0x400000), nullptr, LANGUAGE_MODULE_NONE);
        g_messages.clear();
        g_answer = IDYES;
        // Installed before the frame is created, so a message shown during its creation is
        // recorded and cannot wait for a user.
        SetShowMessageHandler(&RecordMessage);
        InitShellHandlers(nullptr, nullptr, nullptr);
        frame = new AppFrame;
        ASSERT_TRUE(frame->CreateFrame(GetModuleHandleW(nullptr)));
        BrowserSettings& settings = Browser().GetSettings().browser;
        settings.OpenBrowser = 1;
        // The engine deletes without its own question (its prompts have tests of their own).
        settings.WriteFlags(settings.ReadFlags() & ~kAskToDelete);
        ASSERT_TRUE(Browser().AttachLayout(frame));
        for (const WCHAR* path : {u"\\Pics\\a.jpg", u"\\Pics\\b.jpg", u"\\Pics\\c.jpg", u"\\Pics\\Sub\\inner.jpg"})
            MakePicture(path);
    }
    // The loader is cancelled and the queue pumped while the frame still exists, because the
    // messages dispatched here may be meant for its windows.
    void TearDown() override {
        Browser().GetLoader()->Cancel(TRUE, TRUE);
        Pump();
        delete frame;
        frame = nullptr;
        // Change notices that came after the frame went are freed here.
        MSG m;
        // Messages are only removed here, not dispatched: the frame that would have handled them
        // is gone.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            if (m.message == WM_FILECHANGEINFO) SHChangeNotifyFree(reinterpret_cast<FILECHANGENOTIFY*>(m.lParam));
        ShutdownShell(FALSE);
        SetShowMessageHandler(nullptr);
        ResetLanguageForTests();
        BrowserDevice::TearDown();
    }
    void MakePicture(const WCHAR* path) {
        ImageSurface s;
        ASSERT_TRUE(s.Create(64, 48, 24, nullptr, 0, nullptr, FALSE));
        Stream* stream = nullptr;
        ASSERT_EQ(OpenStream(&stream, path, FALSE, 0), 0);
        ASSERT_EQ(s.Save(stream, u"x.jpg", nullptr, 90), 0u);
        ReleaseStream(stream);
    }
    void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // Loading goes on while this thread waits, so each poll pumps the queue before it asks the
    // loader whether anything is left.
    void Open(int kind, const WCHAR* path) {
        ASSERT_EQ(Browser().Navigate(kind, path, TRUE, nullptr), 1);
        ASSERT_TRUE(platform::testing::Eventually([&] {
            Pump();
            return Browser().GetLoader()->GetInfo(5) == 0;
        }));
    }
    MainBrowserWnd& Browser() { return frame->GetBrowser(); }
    ItemCollection* Items() { return Browser().GetCollection(); }
    int Row(const WCHAR* name) { return Items()->FindItemByName(name); }
    // Rows are stored in the order of the names. The one array is refilled on each call, so an
    // earlier result changes with the next call.
    DynArray* Selection(std::initializer_list<const WCHAR*> names) {
        m_selection.RemoveAll();
        for (const WCHAR* name : names) {
            const int row = Row(name);
            EXPECT_GE(row, 0) << platform::ToUtf8(name);
            const DynSlot slot = static_cast<DynSlot>(row);
            m_selection.AddValue(&slot);
        }
        return &m_selection;
    }
    // The names are looked up in the collection now shown, so Open must have loaded their folder
    // first.
    BOOL Run(UINT command, std::initializer_list<const WCHAR*> names, const WCHAR* argument) {
        return RunSelectionOperation(&Browser(), &Browser(), Selection(names), command, argument);
    }
    // The qualified call takes ListControl's own count, without virtual dispatch.
    int ListRows() { return Browser().GetList()->ListControl::GetItemCount(); }

    AppFrame* frame = nullptr;
    DynArray m_selection;
};

}  // namespace selection_testing
