#pragma once
// A device for tests of the browser's dialogs and commands: the program's
// frame and browser page up on a 240 x 320 screen with the program's own
// texts, a manual clock pushed along, the messages shown recorded, and a
// modal run that sends one command once the dialog shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/ResourceStrings.h"
#include "base/ScreenInfo.h"
#include "base/ShowMessage.h"
#include "browser/AppFrame.h"
#include "browser/testing/BrowserDevice.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/testing/ModalScript.h"
#include "library/ItemCollection.h"
#include "library/ItemFactory.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/testing/ClockPusher.h"
#include "platform/testing/PngFile.h"
#include "platform/windows.h"

class FrameDialogDevice : public BrowserDevice {
protected:
    void SetUp() override {
        BrowserDevice::SetUp();
        platform::SetScreenSize(240, 320);
        ResetScreenInfoCache();
        platform::UseManualClock(100000);
        pusher = std::make_unique<platform::testing::ClockPusher>();
        Messages().clear();
        Icons().clear();
        SetShowMessageHandler(&RecordMessage);
        LoadLanguageModule(GetModuleHandleW(nullptr), nullptr, LANGUAGE_MODULE_NONE);
        frame = new AppFrame;
        ASSERT_TRUE(frame->CreateFrame(GetModuleHandleW(nullptr)));
        ASSERT_TRUE(frame->GetBrowser().AttachLayout(frame));
        host = Framework().GetCurrentHostWindow();
    }
    void TearDown() override {
        BeforeFrameGoes();
        delete frame;
        frame = nullptr;
        pusher.reset();
        ResetLanguageForTests();
        SetShowMessageHandler(nullptr);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {}
        ResetScreenInfoCache();
        BrowserDevice::TearDown();
    }
    // What must go while the program's allocator is still there.
    virtual void BeforeFrameGoes() {}

    // Ends a dialog opened without a modal loop and gives the browser page the focus back.
    void CloseOpened() {
        host->SetModalEndCode(0);
        host->GetFocusManager().SetActiveElement(&frame->GetBrowser(), 1, 0);
    }
    // Runs run() (which enters a modal loop) and posts command to the frame once it shows.
    template <typename Run>
    auto WithCommand(UINT command, Run run) {
        ModalScript script(frame->GetHandle(), L("modal.png"), [&](int, const platform::testing::PngImage&) {
            PostMessageW(frame->GetHandle(), WM_COMMAND, command, 0);
        });
        return run();
    }
    // A picture file of one colour in "\My Documents" and its item in the browser's collection.
    int AddPicture(const char* name, int w, int h) {
        std::vector<DWORD> pixels(static_cast<size_t>(w) * h, 0xFF3366CC);
        EXPECT_TRUE(platform::testing::WritePngFile(L(std::string("My Documents/") + name), w, h, pixels.data(), false));
        const std::string n(name);
        const std::u16string path = u"\\My Documents\\" + std::u16string(n.begin(), n.end());
        ItemCollection* collection = frame->GetBrowser().GetCollection();
        EXPECT_NE(AddItemForPath(path.c_str(), collection), nullptr);
        return collection->GetCount() - 1;
    }

    static std::vector<std::u16string>& Messages() {
        static std::vector<std::u16string> messages;
        return messages;
    }
    static std::vector<UINT>& Icons() {
        static std::vector<UINT> icons;
        return icons;
    }

    std::unique_ptr<platform::testing::ClockPusher> pusher;
    AppFrame* frame = nullptr;
    HostWindow* host = nullptr;

private:
    static int RecordMessage(const WCHAR* text, const WCHAR*, UINT flags) {
        Messages().push_back(text ? text : u"");
        Icons().push_back(flags & 0xF0);
        return IDOK;
    }
};
