// The library as the photo program sees it: loaded by name, its six
// exports bound, its services listed and created, its errors read as texts.

#include <filesystem>

#include "NetPostFixture.h"
#include "netpost/PhotostoreInterface.h"
#include "netpost/SocialNetInterface.h"
#include "platform/modules.h"

namespace {

// GetProcAddress returns an untyped pointer, so these types have to match the exports exactly. A
// difference would show up as a bad call at run time, not as a compile error.
typedef PhotostoreInterface* (*CreatePhotostoreFn)(PhotostoreInterface**, DWORD, const void*, DWORD, LPCWSTR, int,
                                                   LPCWSTR);
typedef SocialNetInterface* (*CreateSocialFn)(SocialNetInterface**, DWORD, const void*, DWORD, LPCWSTR, int, LPCWSTR);
typedef int (*EnumFn)(const PhotoStoreInfo**);
typedef LPCWSTR (*ErrorFn)(int);
typedef int (*VersionFn)();
typedef HINSTANCE (*InitLanguageFn)(WORD, MessageBoxCallback);

// Built files are taken from the build tree and copied into each test's device, so tests can add
// or remove neighbours without touching the build.
const std::string kLibrary = std::string(SUITE_BINARY_DIR) + "/netpost/module/NetPost.so";
const std::string kGerman = std::string(SUITE_BINARY_DIR) + "/netpost/modules/NetPost.0407.mui";
const char16_t kProduct[] = u"Marovel";

int g_boxes = 0;
int CountingBox(const WCHAR*, const WCHAR*, UINT) {
    ++g_boxes;
    return 1;
}

// Places the library in a fresh program folder and binds its exports by name. Loading is left to
// each test, because some have to arrange the language modules beside the library first.
class NetPostModule : public NetPostTest {
protected:
    void SetUp() override {
        NetPostTest::SetUp();
        // The library is loaded by its bare name and is found beside the program. The path is
        // given in device form, and the copies below put the same folder under the test's root.
        platform::SetProgramPath(u"\\Program Files\\Marovel\\marovel.exe");
        std::filesystem::create_directories(m_root + "/Program Files/Marovel");
        std::filesystem::copy_file(kLibrary, m_root + "/Program Files/Marovel/NetPost.so");
    }
    void TearDown() override {
        // The library is released while the device and its files still exist. The base TearDown
        // deletes them.
        Unload();
        platform::SetProgramPath(nullptr);
        NetPostTest::TearDown();
    }
    void Load() {
        m_module = LoadLibraryW(u"NetPost.dll");
        ASSERT_NE(m_module, nullptr);
        m_create = reinterpret_cast<CreatePhotostoreFn>(GetProcAddress(m_module, "CreatePhotostoreInterface"));
        m_social = reinterpret_cast<CreateSocialFn>(GetProcAddress(m_module, "CreateSocialNetInterface"));
        m_enum = reinterpret_cast<EnumFn>(GetProcAddress(m_module, "EnumPhotoStores"));
        m_error = reinterpret_cast<ErrorFn>(GetProcAddress(m_module, "GetErrorString"));
        m_version = reinterpret_cast<VersionFn>(GetProcAddress(m_module, "GetLibVersion"));
        m_init = reinterpret_cast<InitLanguageFn>(GetProcAddress(m_module, "InitLanguageModule"));
        ASSERT_TRUE(m_create && m_social && m_enum && m_error && m_version && m_init);
    }
    // Clearing the handle makes a second call harmless. TearDown calls this again after tests that
    // have already unloaded the library themselves.
    void Unload() {
        if (m_module) FreeLibrary(m_module);
        m_module = nullptr;
    }
    PhotostoreInterface* Create(DWORD type, PhotostoreInterface** out) {
        // The array has eight characters with its terminator, so 16 - 2 gives the 14 bytes of the
        // name alone.
        return m_create(out, type, kProduct, sizeof kProduct - 2, u"11", 711, nullptr);
    }

    HMODULE m_module = nullptr;
    CreatePhotostoreFn m_create = nullptr;
    CreateSocialFn m_social = nullptr;
    EnumFn m_enum = nullptr;
    ErrorFn m_error = nullptr;
    VersionFn m_version = nullptr;
    InitLanguageFn m_init = nullptr;
};

TEST_F(NetPostModule, ListsItsEightServicesAndCreatesEachObject) {
    Load();
    EXPECT_EQ(m_version(), 104);
    EXPECT_EQ(m_init(0, nullptr), m_module);

    const PhotoStoreInfo* table = nullptr;
    ASSERT_EQ(m_enum(&table), 8);
    const PhotoStoreInfo* again = nullptr;
    m_enum(&again);
    // Both calls hand out the same address, so callers share one table and do not get copies of
    // their own.
    EXPECT_EQ(table, again);
    struct Row {
        DWORD type;
        const char16_t* name;
        DWORD flags, formats, sizeLimit, width, height;
        bool signUp;
    };
    // Table order is not type order: type 3 stands before type 2. A service has to be created from
    // the serviceType of its row and not from the row's index.
    const Row rows[] = {{0, u"Facebook", 15, 1015, 0, 720, 720, true},   {1, u"Picasa", 7, 15, 0, 0, 0, true},
                        {3, u"Twitter", 18, 7, 4096, 0, 0, true},       {2, u"Flickr", 9, 39, 10240, 500, 500, true},
                        {4, u"MySpace", 15, 47, 5120, 1000, 1000, false}, {5, u"Photobucket", 8, 15, 5120, 4000, 4000, false},
                        {6, u"Fotki", 22, 47, 0, 0, 0, false},          {7, u"Buzznet", 6, 1, 0, 0, 0, false}};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table[i].serviceType, rows[i].type);
        EXPECT_EQ(std::u16string(table[i].name), rows[i].name);
        EXPECT_EQ(table[i].flags, rows[i].flags);
        EXPECT_EQ(table[i].formats, rows[i].formats);
        EXPECT_EQ(table[i].sizeLimitKB, rows[i].sizeLimit);
        EXPECT_EQ(table[i].maxWidth, rows[i].width);
        EXPECT_EQ(table[i].maxHeight, rows[i].height);
        // The sign-up and terms addresses are present or null together, so one flag covers both.
        // Callers have to expect null for four of the eight services.
        EXPECT_EQ(table[i].signUpUrl != nullptr, rows[i].signUp);
        EXPECT_EQ(table[i].termsUrl != nullptr, rows[i].signUp);
    }
    EXPECT_EQ(std::u16string(table[1].signUpUrl).rfind(u"https://", 0), 0u);
    // The address to continue at is itself a query value, so its "://" has to appear
    // percent-encoded.
    EXPECT_NE(std::u16string(table[1].signUpUrl).find(u"accounts/NewAccount?continue=http%3A%2F%2F"), std::u16string::npos);
    EXPECT_EQ(std::u16string(table[2].signUpUrl).rfind(u"https://", 0), 0u);
    EXPECT_EQ(std::u16string(table[0].termsUrl).rfind(u"http://", 0), 0u);

    // Every service of the table makes its object, which answers through
    // its slots and goes with Release. (The OAuth services ask the maker's
    // service for the time as they are made.)
    HttpTestPeer maker(HttpTestPeer::Security::Plain, [](const PeerRequest&) { return Answer(200, "1300000000"); });
    UseMakerService(maker);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        // Starts as a non-null dummy that is not dereferenced, so the comparison with the returned
        // pointer proves that the factory wrote it.
        PhotostoreInterface* object = reinterpret_cast<PhotostoreInterface*>(1);
        PhotostoreInterface* made = Create(table[i].serviceType, &object);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(object, made);
        EXPECT_EQ(made->GetLastErrorText(), nullptr);
        EXPECT_EQ(made->GetLastConnectionError(), 0u);
        // Type 3 answers that the question is not supported, while the others say that nobody is
        // logged in. Code that tests this result for non-zero would take -9998 for a login.
        EXPECT_EQ(made->IsLoggedIn(), table[i].serviceType == 3 ? -9998 : 0);
        EXPECT_EQ(made->GetPhotos(nullptr, nullptr, 0, nullptr), -9999);
        EXPECT_EQ(made->GetFriend(0), nullptr);
        EXPECT_EQ(made->Reserved(), table[i].serviceType == 0 ? -9997 : -9999);
        EXPECT_EQ(made->Release(), 1);
    }
    PhotostoreInterface* flickr = nullptr;
    Create(2, &flickr);
    EXPECT_EQ(flickr->GetAlbums(nullptr, nullptr), -9998);
    flickr->Release();
    PhotostoreInterface* buzznet = nullptr;
    Create(7, &buzznet);
    // Succeeds even with a null buffer of length 0, so a result of 1 from this service does not
    // mean that an address was written.
    EXPECT_EQ(buzznet->GetWebUrl(nullptr, nullptr, 0), 1);
    buzznet->Release();

    SocialNetInterface* social = nullptr;
    ASSERT_NE(m_social(&social, 0, kProduct, 14, u"11", 711, nullptr), nullptr);
    EXPECT_EQ(social->GetFriend(0), nullptr);
    int start = 5;
    EXPECT_EQ(social->FindFriend(1, u"x", &start), nullptr);
    // A search without a match leaves the start index as the caller set it.
    EXPECT_EQ(start, 5);
    social->Release();
    // Type 1 has a photo service but no social one. The factory returns null and also clears the
    // caller's pointer, which still held the released object.
    EXPECT_EQ(m_social(&social, 1, kProduct, 14, u"11", 711, nullptr), nullptr);
    EXPECT_EQ(social, nullptr);

    // The exports are also known by their ordinals.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m_module, MAKEINTRESOURCEA(3))), reinterpret_cast<void*>(m_enum));
}

TEST_F(NetPostModule, TheFactoriesCheckTheirArguments) {
    Load();
    // A marker address, compared but not followed. It tells a factory that returned early from one
    // that cleared the result.
    PhotostoreInterface* untouched = reinterpret_cast<PhotostoreInterface*>(0x1234);
    EXPECT_EQ(m_create(&untouched, 0, kProduct, 7, u"11", 711, nullptr), nullptr);
    EXPECT_EQ(untouched, reinterpret_cast<PhotostoreInterface*>(0x1234));
    EXPECT_EQ(m_create(&untouched, 0, nullptr, 14, u"11", 711, nullptr), nullptr);
    EXPECT_EQ(untouched, reinterpret_cast<PhotostoreInterface*>(0x1234));
    // Eight bytes pass the length check that seven failed, so the factory gets as far as the type.
    // Type 8 is unknown, and by then the result pointer has been set to null.
    EXPECT_EQ(m_create(&untouched, 8, kProduct, 8, u"11", 711, nullptr), nullptr);
    EXPECT_EQ(untouched, nullptr);
}

TEST_F(NetPostModule, ErrorCodesReadAsTheLibrarysTexts) {
    Load();
    m_init(1033, nullptr);
    // Codes with a text of their own show it. The connection text ends in the last connection
    // error, 0 here as nothing has failed. Codes such as -7 and -14 share a general text that
    // shows the number without its sign.
    const struct {
        int code;
        const char16_t* text;
    } cases[] = {
        {-9999, u"This functionality is not available yet"},
        {-9998, u"This functionality is not supported by the servise."},
        {-9997, u"This feature is temporarily unavailable. It will be available as soon as the service enables the "
                u"functionality."},
        {-11, u"Not enought memory!\nTerminate any application to release some memory or restart the device."},
        {-9, u"Please log in before performing this action."},
        {-5, u"Unexpected result from the service."},
        {-4, u"Connection error: 0"},
        {-7, u"An error occurred.\nPlease report the error number to our support: 7"},
        {-14, u"An error occurred.\nPlease report the error number to our support: 14"},
    };
    for (const auto& c : cases) EXPECT_EQ(std::u16string(m_error(c.code)), c.text) << c.code;

    // The text is the objects' last-error text too.
    PhotostoreInterface* object = nullptr;
    Create(5, &object);
    const WCHAR* text = m_error(-9);
    // The pointers are equal, not just the texts: the export and the objects hand out one shared
    // text.
    EXPECT_EQ(object->GetLastErrorText(), text);
    EXPECT_EQ(object->CreateAlbum(nullptr, nullptr, 0, nullptr, nullptr), -9999);
    // The call on the line above cleared the shared text, so a caller has to read an error before
    // making the next call.
    EXPECT_EQ(object->GetLastErrorText(), nullptr);
    object->Release();
}

TEST_F(NetPostModule, LanguageModulesComeFromBesideTheLibrary) {
    // Only the English module beside the library: 1031 falls back to it.
    std::filesystem::copy_file(kGerman, m_root + "/Program Files/Marovel/NetPost.0409.mui");
    Load();
    HINSTANCE english = m_init(1031, nullptr);
    EXPECT_NE(english, m_module);
    EXPECT_EQ(std::u16string(m_error(-4)), u"Verbindungsfehler: 0");
    // The text for 14004 is not in that module: empty.
    EXPECT_EQ(std::u16string(m_error(-5)), u"");
    // Unloading drops the chosen language with the library, so the next part starts afresh once
    // the module has been removed.
    Unload();

    std::filesystem::remove(m_root + "/Program Files/Marovel/NetPost.0409.mui");
    Load();
    // With no language module at all, the library returns its own handle and uses its built-in
    // English texts.
    EXPECT_EQ(m_init(1031, nullptr), m_module);
    EXPECT_EQ(std::u16string(m_error(-4)), u"Connection error: 0");
    Unload();

    std::filesystem::copy_file(kGerman, m_root + "/Program Files/Marovel/NetPost.0407.mui");
    Load();
    // Now the module for 1031 itself is present, so no fallback is needed. A handle other than the
    // library's shows that the texts come from it.
    EXPECT_NE(m_init(1031, CountingBox), m_module);
    EXPECT_EQ(std::u16string(m_error(-9999)), u"Diese Funktion ist noch nicht verfügbar");
}

}  // namespace
