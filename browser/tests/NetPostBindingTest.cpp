// The binding of the web-services library: loaded from the program's own
// folder, one record per service starting from the profile's defaults,
// service objects made and released, profiles stored at exit.
#include "browser/testing/NetPostDevice.h"

namespace {

class NetPostBindingTest : public NetPostDevice {};

// Runs through the life of the module: absent, loaded, asked for bad indexes, and unloaded. While
// the library is absent, preparing a service returns null and tells the user, and a later load
// still succeeds.
TEST_F(NetPostBindingTest, LoadsOnlyTheLibraryBesideTheProgram) {
    // A copy in "\Windows", where a search by bare name would also look, is
    // never taken.
    InstallLibrary("Windows");
    EXPECT_FALSE(LoadNetPostModule());
    PhotoStoreList* list = GetPhotoStoreList();
    EXPECT_EQ(PreparePhotoStore(list, 0), nullptr);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, u"Not implemented yet");

    InstallLibrary();
    ASSERT_TRUE(LoadNetPostModule());
    const NetPostBinding& b = GetNetPostBinding();
    EXPECT_EQ(b.libVersion, 104);
    EXPECT_NE(GetModuleHandleW(u"\\Program Files\\Marovel\\NetPost.dll"), nullptr);
    EXPECT_TRUE(LoadNetPostModule());   // once loaded, stays the one module

    // An index outside the table says so too.
    m_boxes.clear();
    // The table has 8 services, so valid indexes run from 0 to 7; 8 and -1 are the nearest values
    // outside. Each refusal shows its own message, hence two boxes.
    EXPECT_EQ(PreparePhotoStore(list, 8), nullptr);
    EXPECT_EQ(PreparePhotoStore(list, -1), nullptr);
    EXPECT_EQ(b.storeCount, 8);
    EXPECT_EQ(m_boxes.size(), 2u);

    UnloadNetPostModule();
    EXPECT_EQ(GetModuleHandleW(u"\\Program Files\\Marovel\\NetPost.dll"), nullptr);
    // The list and table pointers must be null once the module is gone, so that nothing can reach
    // them through the binding after the unload.
    EXPECT_EQ(GetNetPostBinding().storeList, nullptr);
    EXPECT_EQ(GetNetPostBinding().storeTable, nullptr);
}

TEST_F(NetPostBindingTest, NewRecordsStartFromTheProfileDefaultsAndStoredValues) {
    InstallLibrary();
    // Picasa's profile was stored earlier with another size and quality.
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\ZUVEX\\Zuvex Marovel\\SaveUpload\\Picasa", 0, nullptr,
                                  0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const DWORD resize = 4, quality = 70;
        RegSetValueExW(key, u"Resize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&resize), 4);
        // The two trailing spaces belong to the value's name. Registry names are matched exactly
        // apart from case, so without them this would be a different value and the quality would
        // stay at its default of 90.
        RegSetValueExW(key, u"JpegQ  ", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&quality), 4);
        RegCloseKey(key);
    }
    PhotoStoreList* list = GetPhotoStoreList();
    struct Row {
        const char16_t* service;
        DWORD resize, flags;
        int quality;
    };
    // The third row mixes sources: size 4 and quality 70 come from the values stored above, while
    // flags 22 is the default because none were stored. The second row shows that defaults differ
    // between services: 18 is 22 without the bit of value 4.
    const Row rows[] = {{u"Facebook", 7, 22, 90}, {u"Twitter", 7, 18, 90}, {u"Picasa", 4, 22, 70}};
    ASSERT_TRUE(LoadNetPostModule());
    // Filling the table and count here makes the services available before any has been prepared;
    // the loop then compares each record with its table entry.
    GetNetPostBinding().storeCount = GetNetPostBinding().EnumPhotoStores(&GetNetPostBinding().storeTable);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.service, row.service + std::char_traits<char16_t>::length(row.service)));
        PhotoStoreRecord* record = PreparePhotoStore(list, IndexOf(row.service));
        ASSERT_NE(record, nullptr);
        ASSERT_NE(record->iface, nullptr);
        EXPECT_EQ(std::u16string(record->profile.name), row.service);
        // The addresses are compared, not the contents: a record points into the binding's table,
        // so it depends on that table staying in place.
        EXPECT_EQ(record->service, &GetNetPostBinding().storeTable[IndexOf(row.service)]);
        const ImageExportOptions& o = record->profile.options;
        EXPECT_EQ(o.scale, 1.0);
        EXPECT_EQ(o.opacity, -1);
        EXPECT_EQ(o.jpegQuality, row.quality);
        EXPECT_EQ(o.resizeMode, row.resize);
        EXPECT_EQ(o.flags, row.flags);
        EXPECT_TRUE(record->profile.loaded);
        EXPECT_EQ(PreparePhotoStore(list, IndexOf(row.service)), record);   // the object is kept
    }
    // A service never chosen has no object.
    EXPECT_EQ(list->records[IndexOf(u"Flickr")].iface, nullptr);
    // The record already holds default options although no service object was made for it.
    EXPECT_EQ(list->records[IndexOf(u"Flickr")].profile.options.jpegQuality, 90);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(NetPostBindingTest, AServiceObjectThatCannotBeMadeSaysSo) {
    InstallLibrary();
    ASSERT_TRUE(LoadNetPostModule());
    NetPostBinding& b = GetNetPostBinding();
    b.storeCount = b.EnumPhotoStores(&b.storeTable);
    const CreatePhotostoreInterfaceFn real = b.CreatePhotostoreInterface;
    // The replacement fails in both ways a caller could look at, a null out pointer and a null
    // result. A lambda without captures converts to the plain function pointer that the binding
    // holds.
    b.CreatePhotostoreInterface = [](PhotostoreInterface** out, DWORD, const void*, DWORD, const WCHAR*, int,
                                     const WCHAR*) -> PhotostoreInterface* {
        *out = nullptr;
        return nullptr;
    };
    PhotoStoreList* list = GetPhotoStoreList();
    EXPECT_EQ(PreparePhotoStore(list, IndexOf(u"Fotki")), nullptr);
    ASSERT_EQ(m_boxes.size(), 1u);
    // The text must name the service, so the user knows which one failed.
    EXPECT_NE(m_boxes[0].text.find(u"Fotki"), std::u16string::npos);
    EXPECT_EQ(m_boxes[0].flags, static_cast<UINT>(MB_ICONHAND));
    EXPECT_EQ(list->records[IndexOf(u"Fotki")].profile.name, nullptr);   // nothing to store at exit

    b.CreatePhotostoreInterface = real;   // the next choice tries again
    EXPECT_NE(PreparePhotoStore(list, IndexOf(u"Fotki")), nullptr);
}

TEST_F(NetPostBindingTest, ExitStoresTheProfilesOfCreatedServicesOnly) {
    InstallLibrary();
    PhotoStoreList* list = GetPhotoStoreList();
    ASSERT_TRUE(LoadNetPostModule());
    NetPostBinding& b = GetNetPostBinding();
    b.storeCount = b.EnumPhotoStores(&b.storeTable);
    PhotoStoreRecord* record = PreparePhotoStore(list, IndexOf(u"Buzznet"));
    ASSERT_NE(record, nullptr);
    // One changed option shows that current values are stored rather than defaults. The flags were
    // 22 and gain two high bits, yet 22 is what must be read back below.
    record->profile.options.jpegQuality = 60;
    record->profile.options.flags |= 0x30000000;   // run-time bits are never stored

    // Unloading is what writes the profiles, so the registry is read only after this call.
    UnloadNetPostModule();
    EXPECT_EQ(GetModuleHandleW(u"\\Program Files\\Marovel\\NetPost.dll"), nullptr);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\ZUVEX\\Zuvex Marovel\\SaveUpload\\Buzznet", 0, KEY_READ,
                            &key),
              ERROR_SUCCESS);
    DWORD quality = 0, flags = 0, size = 4;
    EXPECT_EQ(RegQueryValueExW(key, u"JpegQ  ", nullptr, nullptr, reinterpret_cast<BYTE*>(&quality), &size),
              ERROR_SUCCESS);
    // The query overwrites the size with the number of bytes it returned, so it is set back to the
    // buffer's size before the next call.
    size = 4;
    RegQueryValueExW(key, u"Flags", nullptr, nullptr, reinterpret_cast<BYTE*>(&flags), &size);
    RegCloseKey(key);
    EXPECT_EQ(quality, 60u);
    EXPECT_EQ(flags, 22u);
    // This service was not prepared, so unloading must not have created a key for it, and opening
    // the key has to fail.
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\ZUVEX\\Zuvex Marovel\\SaveUpload\\Flickr", 0, KEY_READ,
                            &key),
              ERROR_SUCCESS);
}

TEST_F(NetPostBindingTest, ErrorTextsComeFromTheObjectThenTheLibrary) {
    InstallLibrary();
    ASSERT_TRUE(LoadNetPostModule());
    const NetPostBinding& b = GetNetPostBinding();
    // With no service object to ask, the text must equal the library's own for the same code.
    EXPECT_EQ(GetUploadErrorText(nullptr, -4), std::u16string(b.GetErrorString(-4)));
    ShowUploadError(nullptr, -4, 1216);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, std::u16string(b.GetErrorString(-4)));
    EXPECT_EQ(m_boxes[0].flags, static_cast<UINT>(MB_ICONHAND));
}

}  // namespace
