#pragma once
// A device for the viewer's tests: the default skin as built on a headless
// host over a 240 x 320 screen, the browser's settings, a page standing in
// for the browser's command handler, and pictures written as PNG files into
// the device and loaded into items of a collection.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/ResourceStrings.h"
#include "browser/AppSettings.h"
#include "browser/ImageViewer.h"
#include "browser/testing/BrowserPageElements.h"
#include "gui/ButtonElement.h"
#include "gui/Dialog.h"
#include "gui/ImageView.h"
#include "gui/SliderElement.h"
#include "gui/TextElement.h"
#include "gui/testing/BrowserSourceDoubles.h"
#include "gui/testing/HostTestDevice.h"
#include "imaging/ImageSurface.h"
#include "library/ImageFileItem.h"
#include "library/ImageNotes.h"
#include "library/ItemCollection.h"
#include "library/ItemFactory.h"
#include "platform/testing/ClockPusher.h"
#include "platform/testing/PngImage.h"
#include "platform/wstring.h"

// The program's elements (the browser page's factory) and the viewer's sliders.
class ViewerElementFactory : public BrowserPageFactory {
public:
    Element* CreateElement(UINT type, UINT stringId, LayoutNode* node) override {
        if (type == SliderElement::kType) return new SliderElement(nullptr, type, node);
        return BrowserPageFactory::CreateElement(type, stringId, node);
    }
};

// The browser page as the viewer sees it: the WM_COMMANDs it gets.
class CommandPage : public Dialog {
public:
    explicit CommandPage(LayoutNode* node) : Dialog(nullptr, 0, node) {}
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        commands.push_back({wParam, lParam});
        return 1;
    }
    std::vector<std::pair<WPARAM, LPARAM>> commands;
};

// The browser's side of the viewer, recording what the viewer asks.
class RecordingViewerOwner : public ViewerOwner {
public:
    int GetSlideShowState() override { return slideShowState; }
    BOOL SetSlideShowState(int state, BOOL) override {
        states.push_back(state);
        slideShowState = state == 3 ? 1 : state;
        return 1;
    }
    void ShowSlideShowMenu() override { ++slideShowMenus; }
    void OnMusicStateChange(int) override {}
    BOOL IsCommandLinePicture() override { return commandLine; }
    int ExecuteItemCommand(UINT id, ImageItem* item) override {
        itemCommands.push_back({id, item});
        return 1;
    }
    int ExecuteImageCommand(UINT id) override {
        imageCommands.push_back(id);
        return 1;
    }
    BOOL BuildItemMenu(PopupMenu*, ImageItem*) override { return 0; }
    BOOL EditItemNotes(ImageItem*) override { return 0; }
    BOOL RunViewerOptions(DWORD*) override { return 0; }

    int slideShowState = -1;
    int slideShowMenus = 0;
    BOOL commandLine = 0;
    std::vector<int> states;
    std::vector<std::pair<UINT, ImageItem*>> itemCommands;
    std::vector<UINT> imageCommands;
};

class ViewerDevice : public HostTestDevice {
protected:
    void SetUp() override {
        HostTestDevice::SetUp();
        delete skin;
        skin = nullptr;
        std::filesystem::copy_file(std::string(SUITE_BINARY_DIR) + "/skins/Default.zpk", Skins() + "/Default.zpk",
                                   std::filesystem::copy_options::overwrite_existing);
        skin = new Skin;
        ASSERT_TRUE(skin->Load(u"Default", &m_factory));
        LoadLanguageModule(reinterpret_cast<HINSTANCE>(0x400000), nullptr, LANGUAGE_MODULE_NONE);
        settings = new AppSettings;
        MakeHost();
        LayoutNode* node = FindSkinLayout(skin, "MainWnd");
        ASSERT_NE(node, nullptr);
        browserPage = new CommandPage(node);
        ASSERT_TRUE(browserPage->AttachToHost(host, nullptr, node, nullptr, 1));
        page = browserPage;
        // Animations run to their end on the manual clock.
        pusher = std::make_unique<platform::testing::ClockPusher>();
    }
    void TearDown() override {
        pusher.reset();
        delete viewer;
        viewer = nullptr;
        collection.Clear();
        for (ImageSurface* s : m_surfaces) delete s;
        HostTestDevice::TearDown();
        delete settings;
        settings = nullptr;
        ResetLanguageForTests();
    }

    // Builds the viewer over the browser page and brings it in front.
    void OpenViewer() {
        viewer = CreateImageViewerFor(browserPage, &owner, ID_VIEWER, 1);
        ASSERT_NE(viewer, nullptr);
        ASSERT_NE(viewer->GetControl(), nullptr);
        viewer->SetItemSource(&source);
        host->GetFocusManager().SetActiveElement(viewer, 1, 1);
    }

    // A picture of one colour as a PNG file in "\My Documents" and its item,
    // loaded, lent to the picture source as entry index.
    ImageItem* AddPicture(int index, int w, int h, uint32_t rgb, const char16_t* name = nullptr) {
        std::u16string file = name ? name : (u"pic" + std::u16string(1, static_cast<char16_t>(u'0' + index)) + u".png");
        std::filesystem::create_directories(root + "/My Documents");
        WriteFile(root + "/My Documents/" + std::string(file.begin(), file.end()),
                  Picture(w, h, 24, [rgb](int, int) { return rgb; }));
        const std::u16string path = u"\\My Documents\\" + file;
        FileItem* item = AddItemForPath(path.c_str(), &collection);
        EXPECT_NE(item, nullptr);
        if (!item) return nullptr;
        EXPECT_EQ(item->m_image->LoadFromFile(path.c_str(), nullptr), 0u);
        PictureSourceDouble::Picture& p = source.pictures[index];
        p.record.bitmap = *item->m_image->GetBitmap();
        p.info.width = w;
        p.info.height = h;
        p.info.zoom = -1.0;
        return item;
    }
    // Runs what waits in the queue, twice (posted commands post again).
    void Settle() {
        Pump();
        Pump();
    }
    WPARAM LastBrowserCommand() const {
        return browserPage->commands.empty() ? 0 : browserPage->commands.back().first;
    }
    platform::testing::PngImage SaveScreen(const std::string& name) {
        UpdateWindow(window);
        const std::string path = root + "/" + name;
        platform::testing::PngImage png;
        EXPECT_TRUE(platform::SaveScreenPng(path.c_str()));
        EXPECT_TRUE(platform::testing::ReadPng(path, &png));
        if (const char* keep = getenv("VIEWER_TEST_SCREENS"))
            std::filesystem::copy_file(path, std::string(keep) + "/" + name,
                                       std::filesystem::copy_options::overwrite_existing);
        return png;
    }

    ViewerElementFactory m_factory;
    AppSettings* settings = nullptr;
    CommandPage* browserPage = nullptr;
    RecordingViewerOwner owner;
    PictureSourceDouble source;
    ItemCollection collection;
    ImageViewer* viewer = nullptr;
    std::vector<ImageSurface*> m_surfaces;
    std::unique_ptr<platform::testing::ClockPusher> pusher;
};
