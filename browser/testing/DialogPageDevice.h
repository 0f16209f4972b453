#pragma once
// The browser page on a test host (BrowserPageDevice) with a skin whose
// element factory also makes the edit fields, lists and pictures of the
// program's dialogs, and a folder of pictures shown by the browser.
#include <filesystem>
#include <fstream>
#include <string>

#include "base/ShowMessage.h"
#include "browser/testing/BrowserPageDevice.h"
#include "gui/EditElement.h"
#include "gui/ListControl.h"
#include "gui/PictureElement.h"
#include "library/AlbumWriter.h"
#include "library/FileItem.h"
#include "library/ImageItem.h"
#include "library/ItemCollection.h"
#include "library/ItemFactory.h"
#include "platform/files.h"
#include "platform/shellnotify.h"
#include "platform/testing/WavFile.h"

class DialogElementFactory : public BrowserPageFactory {
public:
    Element* CreateElement(UINT type, UINT stringId, LayoutNode* node) override {
        switch (type) {
        case EditElement::kType: return new EditElement(nullptr, type, node, stringId);
        case 2052: return new ListControl(nullptr, nullptr, type, node);
        case PictureElement::kType: return new PictureElement(nullptr, type, node);
        default: return BrowserPageFactory::CreateElement(type, stringId, node);
        }
    }
};

class DialogPageDevice : public BrowserPageDevice {
protected:
    void SetUp() override {
        platform::testing::UseDummyAudio();
        BrowserPageDevice::SetUp();
        delete skin;
        skin = new Skin;
        ASSERT_TRUE(skin->Load(SkinName(), &dialogFactory));
        messages().clear();
        answer() = IDYES;
        SetShowMessageHandler(&RecordMessage);
    }
    void TearDown() override {
        platform::ClearFileFaults();
        SetShowMessageHandler(nullptr);
        BrowserPageDevice::TearDown();
    }
    // The browser showing a folder whose thumbnails are loaded; the folder's
    // change notices are not watched (a dialog's modal loop would hand them to
    // the test host, which does not free them).
    void ShowFolder(const WCHAR* folder) {
        MakeBrowser();
        ASSERT_EQ(browser->Navigate(kPageFolder, folder, TRUE, nullptr), 1);
        ASSERT_TRUE(AllThumbnailsLoaded());
        WatchFolderChanges(nullptr, 0, nullptr, 0);
        Pump();
    }
    // An album at target holding the one picture (its voice note beside it goes in too).
    void MakeAlbum(const WCHAR* target, const WCHAR* picturePath) {
        ItemCollection pictures;
        DynArray list;
        ImageItem* picture = AddItemForPath(picturePath, &pictures);
        ASSERT_NE(picture, nullptr);
        list.AddValue(&picture);
        AlbumSettings settings;
        ASSERT_EQ(BuildAlbum(target, &list, &settings, nullptr, 0, nullptr, nullptr), 0u);
    }
    bool Exists(const std::string& relative) const { return std::filesystem::exists(root + "/" + relative); }
    std::string Get(const std::string& relative) const {
        std::ifstream in(root + "/" + relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // What message boxes said, and the answer they get.
    static std::vector<std::u16string>& messages() {
        static std::vector<std::u16string> texts;
        return texts;
    }
    static int& answer() {
        static int value = IDYES;
        return value;
    }
    static int RecordMessage(const WCHAR* text, const WCHAR*, UINT) {
        messages().push_back(text ? text : u"");
        return answer();
    }

    DialogElementFactory dialogFactory;
};
