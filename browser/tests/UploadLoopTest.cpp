// The upload loop against a loopback picture host that speaks the TwitPic
// interface, through the real web-services library: re-encoded copies for
// services with size limits, errors with the choice to go on, cancel, album
// creation, and the temporary copies and unconvertible pictures.
#include <mutex>

#include "base/testing/ShellServicesDouble.h"
#include "browser/UploadLoop.h"
#include "browser/testing/NetPostDevice.h"
#include "browser/testing/ServiceSites.h"
#include "library/FolderScanner.h"
#include "library/ImageItem.h"
#include "library/ImageNotes.h"

namespace {

using platform::testing::PeerAnswer;
using platform::testing::PeerRequest;

// The pixel size of the first JPEG in bytes (its frame header), 0 x 0 without one.
std::pair<int, int> JpegSize(const std::string& bytes) {
    // FF D8 opens a JPEG. Searching for it lets the caller pass bytes that have something else in
    // front of the picture.
    size_t i = bytes.find("\xFF\xD8");
    if (i == std::string::npos) return {0, 0};
    i += 2;
    // The frame header is read up to offset i + 8, so at least one byte more than that must be
    // there.
    while (i + 9 < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) != 0xFF) return {0, 0};
        const unsigned char marker = static_cast<unsigned char>(bytes[i + 1]);
        // Segment lengths are big-endian and count their own two bytes but not the two of the
        // marker, hence the step of 2 + length below.
        const size_t length = (static_cast<unsigned char>(bytes[i + 2]) << 8) | static_cast<unsigned char>(bytes[i + 3]);
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            // Height comes before width, after the marker, the length and one precision byte. FF
            // C0 00 11 08 00 F0 01 40 gives h = 0x00F0 = 240 and w = 0x0140 = 320.
            const int h = (static_cast<unsigned char>(bytes[i + 5]) << 8) | static_cast<unsigned char>(bytes[i + 6]);
            const int w = (static_cast<unsigned char>(bytes[i + 7]) << 8) | static_cast<unsigned char>(bytes[i + 8]);
            return {w, h};
        }
        i += 2 + length;
    }
    return {0, 0};
}

// The host: the user "ann" with the password "secret"; pictures whose file
// name is in refused are turned down with an error of the host.
class PictureHost {
public:
    PictureHost() : m_peer(platform::testing::HttpTestPeer::Security::Plain, [this](const PeerRequest& r) {
                        return Handle(r);
                    }) {}
    struct Post {
        std::string fileName, message, picture;
    };
    // Returns a copy made under the lock that Handle takes to add a post, so the result stays
    // unchanged while the host goes on serving.
    std::vector<Post> Posts() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_posts;
    }
    platform::testing::HttpTestPeer& Http() { return m_peer; }
    std::vector<std::string> refused;

private:
    static PeerAnswer Reply(const std::string& body) { return ServiceSites::Xml(body); }
    static std::string Field(const std::string& body, const std::string& name) {
        return ServiceSites::Field(body, name);
    }
    // Checks the method, the login, the presence of a file and the refused names, in that order,
    // and records a post only after all of them. Posts() therefore counts accepted pictures, not
    // attempts.
    PeerAnswer Handle(const PeerRequest& r) {
        if (r.method != "POST") return Reply("");
        if (Field(r.body, "username") != "ann" || Field(r.body, "password") != "secret")
            return Reply("<rsp stat=\"fail\"><err code=\"1001\" msg=\"Invalid twitter username or password\" /></rsp>");
        const size_t file = r.body.find("filename=\"");
        if (file == std::string::npos)
            return Reply("<rsp stat=\"fail\"><err code=\"1002\" msg=\"Image not found\" /></rsp>");
        // filename=" is 10 characters long; the name runs from there to the next quote.
        const size_t nameStart = file + 10;
        const std::string name = r.body.substr(nameStart, r.body.find('"', nameStart) - nameStart);
        for (const std::string& bad : refused)
            if (bad == name) return Reply("<rsp stat=\"fail\"><err code=\"1003\" msg=\"Invalid image type\" /></rsp>");
        // The part's headers end at an empty line, and the 4 skips its two line breaks. The rest
        // of the body is kept whole, so the closing multipart boundary follows the picture's
        // bytes.
        const size_t data = r.body.find("\r\n\r\n", nameStart) + 4;
        std::lock_guard<std::mutex> lock(m_lock);
        m_posts.push_back({name, Field(r.body, "message"), r.body.substr(data)});
        return Reply("<rsp stat=\"ok\"><mediaid>p1</mediaid><mediaurl>http://host/p1</mediaurl></rsp>");
    }

    std::mutex m_lock;
    std::vector<Post> m_posts;
    // Declared last: it is built after the lock and the lists that Handle uses, and destroyed
    // before them.
    platform::testing::HttpTestPeer m_peer;
};

int AcceptAll(void*, UINT, const WIN32_FIND_DATAW*) { return 1; }

// A test makes pictures, scans them into m_items in name order with their mark set, and runs
// Upload(). It then judges the run by the host's posts, the message boxes, the marks that are left
// and the folder of temporary copies.
class UploadLoopTest : public NetPostDevice {
protected:
    void SetUp() override {
        NetPostDevice::SetUp();
        InstallLibrary();
        // Connections to port 80 are led to the port the test host really has, so the host setting
        // below can be a bare address.
        platform::ServePortAt(80, m_host.Http().Port());
        SetNetPostSetting(u"TwitPicHost", u"127.0.0.1");
        SetShellServices(&m_shell);
        ASSERT_TRUE(LoadNetPostModule());
        NetPostBinding& b = GetNetPostBinding();
        b.storeCount = b.EnumPhotoStores(&b.storeTable);
        m_record = PreparePhotoStore(GetPhotoStoreList(), IndexOf(u"Twitter"));
        ASSERT_NE(m_record, nullptr);
        ASSERT_EQ(m_record->iface->Login(u"ann", u"secret"), 1);
        // The record is pointed at a copy of the service's description, so a test can set size
        // limits without changing the one the library supplied.
        m_service = *m_record->service;
        m_record->service = &m_service;
        m_record->profile.options.resizeMode = 0;   // sent as they are unless a limit says otherwise
        std::filesystem::create_directories(L("Photos"));
    }
    void TearDown() override {
        // m_items holds bare pointers to items of m_collection, so it is emptied before the
        // collection.
        m_items.RemoveAll();
        m_collection.Clear();
        SetShellServices(nullptr);
        NetPostDevice::TearDown();
    }
    // Scans "\Photos" (sorted by name) with every picture marked.
    void Scan() {
        ASSERT_EQ(ScanFolder(&m_collection, 8, u"\\Photos", nullptr, AcceptAll, nullptr), 0u);
        m_collection.Sort(ItemCollection::kSortByName);
        // Several tests clear the collection and scan again; pointers from the earlier scan must
        // not stay in the list.
        m_items.RemoveAll();
        // Folders stand first in the collection, so the pictures begin at GetFolderCount().
        for (int i = m_collection.GetFolderCount(); i < m_collection.GetCount(); ++i) {
            ImageItem* item = m_collection.GetItem(i);
            // Bit 0x8 is the mark. The upload clears it for a picture that was sent and leaves it
            // on one that was not, which is how the tests tell them apart.
            item->m_flags |= 0x8;
            m_items.AddValue(&item);
        }
    }
    // Each slot holds the pointer's value, stored by AddValue in Scan(), and is cast back here.
    ImageItem* Item(int i) { return reinterpret_cast<ImageItem*>(*m_items.GetSlot(i)); }
    int Upload() { return UploadFiles(nullptr, m_record->iface, &m_items, m_record, u"Twitter"); }
    bool SendFolderEmpty() {
        std::error_code ec;
        // A folder that was never created counts as empty; the error_code forms report trouble
        // without throwing.
        return !std::filesystem::exists(L("Temp/Send"), ec) || std::filesystem::is_empty(L("Temp/Send"), ec);
    }

    PictureHost m_host;
    TestShellServices m_shell;
    PhotoStoreRecord* m_record = nullptr;
    PhotoStoreInfo m_service{};
    ItemCollection m_collection;
    DynArray m_items;
};

TEST_F(UploadLoopTest, PicturesWithinTheLimitsGoAsTheyAreAndLoseTheirMark) {
    MakeJpeg(u"\\Photos\\a.jpg", 160, 120);
    MakeJpeg(u"\\Photos\\b.jpg", 90, 200);
    Scan();
    ASSERT_EQ(m_items.GetCount(), 2);
    EXPECT_EQ(Upload(), 2);
    const auto posts = m_host.Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].fileName, "a.jpg");
    // Only the start is compared, because the recorded picture still has the end of the multipart
    // body behind it.
    EXPECT_EQ(posts[0].picture.substr(0, Get("Photos/a.jpg").size()), Get("Photos/a.jpg"));   // the file itself
    EXPECT_EQ(JpegSize(posts[1].picture), std::make_pair(90, 200));
    EXPECT_EQ(Item(0)->m_flags & 0x8, 0u);
    EXPECT_EQ(Item(1)->m_flags & 0x8, 0u);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_TRUE(SendFolderEmpty());
    // The progress window had two bars, the service in its title, and closed.
    ASSERT_FALSE(m_shell.openedTwoBars.empty());
    EXPECT_TRUE(m_shell.openedTwoBars[0]);
    bool titled = false;
    for (const auto& call : m_shell.calls)
        if (call.kind == RecordingProgressDialog::Call::kSetText && call.control == kProgressTitle &&
            call.text == Text(1358) + u" Twitter")
            titled = true;
    EXPECT_TRUE(titled);
    EXPECT_EQ(m_shell.calls.back().kind, RecordingProgressDialog::Call::kClose);
}

TEST_F(UploadLoopTest, AServiceSizeLimitReencodesIntoATemporaryCopyThatIsDeleted) {
    MakeJpeg(u"\\Photos\\big.jpg", 1600, 1200);
    MakeJpeg(u"\\Photos\\small.jpg", 320, 240);
    struct Row {
        DWORD resize;
        std::pair<int, int> sent;
    };
    // 720 x 720: the smaller of 720/1600 and 720/1200 (0.45); a preset of
    // 240 x 320 fits the limits and stays (the picture then covers its box).
    const Row rows[] = {{0, {720, 540}}, {4, {427, 320}}};
    // The preset covers its box by taking the larger factor: for a 1600 x 1200 picture and the
    // sides 240 and 320 these are 0.15 and 0.267, and 0.267 gives 427 x 320. That is within 720,
    // so the limit changes nothing.
    m_service.maxWidth = m_service.maxHeight = 720;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.resize);
        Scan();
        m_record->profile.options.resizeMode = row.resize;
        m_record->profile.options.scale = 1.0;
        // The host keeps its posts across the rows, so each row counts from here.
        const size_t before = m_host.Posts().size();
        EXPECT_EQ(Upload(), 2);
        const auto posts = m_host.Posts();
        ASSERT_EQ(posts.size(), before + 2);
        EXPECT_EQ(posts[before].fileName, "big.jpg");
        const auto size = JpegSize(posts[before].picture);
        // The longer and the shorter sides are compared, so the check does not depend on which way
        // round the picture was sent.
        EXPECT_EQ(std::max(size.first, size.second), std::max(row.sent.first, row.sent.second));
        EXPECT_EQ(std::min(size.first, size.second), std::min(row.sent.first, row.sent.second));
        EXPECT_EQ(m_record->profile.options.resizeMode, row.resize);   // the profile is as before
        // The limit needs a scale of its own for the upload (0.45 in the first row); the profile
        // must not keep it.
        EXPECT_EQ(m_record->profile.options.scale, 1.0);
        EXPECT_TRUE(SendFolderEmpty());
        EXPECT_TRUE(Exists(u"\\Photos\\big.jpg"));
        m_collection.Clear();
    }
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(UploadLoopTest, AnErrorAsksWhetherToGoOnExceptOnTheLastPicture) {
    MakeJpeg(u"\\Photos\\a.jpg", 64, 48);
    MakeJpeg(u"\\Photos\\b.jpg", 64, 48);
    MakeJpeg(u"\\Photos\\c.jpg", 64, 48);
    m_host.refused = {"b.jpg"};
    m_service.maxWidth = m_service.maxHeight = 32;   // every picture goes as a copy
    struct Row {
        int answer;
        size_t posts;
    };
    // b.jpg is refused and never recorded. Going on sends a.jpg and c.jpg, 2 posts; stopping
    // leaves a.jpg alone, 1 post.
    for (const Row row : {Row{IDYES, 2}, Row{IDNO, 1}}) {
        SCOPED_TRACE(row.answer);
        Scan();
        m_boxes.clear();
        m_answers = {row.answer};
        const size_t before = m_host.Posts().size();
        Upload();
        EXPECT_EQ(m_host.Posts().size() - before, row.posts);
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].flags, static_cast<UINT>(MB_YESNO | MB_ICONHAND));
        EXPECT_NE(m_boxes[0].text.find(Text(1217)), std::u16string::npos);
        EXPECT_LE(m_boxes[0].text.size(), 383u);
        EXPECT_EQ(Item(0)->m_flags & 0x8, 0u);
        EXPECT_EQ(Item(1)->m_flags & 0x8, 0x8u);                         // not sent: stays marked
        EXPECT_EQ(Item(2)->m_flags & 0x8, row.answer == IDYES ? 0u : 0x8u);
        EXPECT_TRUE(SendFolderEmpty());                                   // the failed copy too
        m_collection.Clear();
    }

    // On the only (last) picture the error is just reported.
    std::filesystem::remove(L("Photos/a.jpg"));
    std::filesystem::remove(L("Photos/c.jpg"));
    // Only b.jpg is left and the host still refuses it, so the first error is also the last
    // picture's.
    Scan();
    m_boxes.clear();
    EXPECT_EQ(Upload(), 0);
    ASSERT_EQ(m_boxes.size(), 1u);
    // No MB_YESNO here: with nothing left to send there is no question to ask.
    EXPECT_EQ(m_boxes[0].flags, static_cast<UINT>(MB_ICONHAND));
    EXPECT_EQ(Item(0)->m_flags & 0x8, 0x8u);
}

// A progress window whose Cancel is pressed once a picture is partly sent.
class CancelMidTransfer : public ProgressDialog {
public:
    explicit CancelMidTransfer(BOOL twoBars) : ProgressDialog(twoBars) {}
    BOOL Update(UINT control, DWORD a, DWORD b) override {
        // Trips only strictly inside a transfer: 0 of b and b of b do not count. Once set it stays
        // set, so Pump() reports the cancel as well.
        if (control == kProgressItemBar && a > 0 && a < b) m_cancelled = TRUE;
        return m_cancelled;
    }
    void SetText(UINT, const WCHAR*) override {}
    BOOL Pump() override { return m_cancelled; }

private:
    BOOL m_cancelled = FALSE;
};
class CancellingShell : public TestShellServices {
public:
    ProgressDialog* OpenProgressDialog(HWND, DWORD, BOOL twoBars) override { return new CancelMidTransfer(twoBars); }
};

TEST_F(UploadLoopTest, ACancelledUploadKeepsTheMarkAndEndsTheRun) {
    MakeJpeg(u"\\Photos\\a.jpg", 1600, 1200);
    MakeJpeg(u"\\Photos\\b.jpg", 64, 48);
    // Without a progress report between the first byte and the last, Cancel would never be
    // pressed. The picture must therefore be larger than two pieces, 65536 bytes.
    ASSERT_GT(Get("Photos/a.jpg").size(), 2u * 32768);   // sent in several pieces
    Scan();
    CancellingShell shell;
    SetShellServices(&shell);
    EXPECT_EQ(Upload(), 0);
    EXPECT_TRUE(m_host.Posts().empty());
    EXPECT_EQ(Item(0)->m_flags & 0x8, 0x8u);
    EXPECT_EQ(Item(1)->m_flags & 0x8, 0x8u);
    // Cancelling is not an error, so no box may appear; if one does, its text is printed.
    EXPECT_TRUE(m_boxes.empty()) << (m_boxes.empty() ? std::string() : platform::ToUtf8(m_boxes[0].text.c_str())) << m_boxes.size();
    EXPECT_TRUE(SendFolderEmpty());
}

TEST_F(UploadLoopTest, AFailedAlbumCreationStopsTheUploadWithAMessage) {
    MakeJpeg(u"\\Photos\\a.jpg", 64, 48);
    Scan();
    // An album name with no album id asks for a new album. It is created before the first picture
    // goes, so a failure posts nothing and leaves the mark.
    wcscpy(m_record->albumName, u"Holiday");
    EXPECT_EQ(RunUpload(m_record, &m_collection, nullptr), 0);
    EXPECT_TRUE(m_host.Posts().empty());
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].flags, static_cast<UINT>(MB_ICONHAND));
    EXPECT_EQ(m_record->albumId[0], 0);
    EXPECT_EQ(Item(0)->m_flags & 0x8, 0x8u);

    // Without a new album the selection is uploaded, in selection order.
    MakeJpeg(u"\\Photos\\b.jpg", 64, 48);
    m_collection.Clear();
    Scan();
    m_record->albumName[0] = 0;
    DynArray selection;
    // The selection holds collection indices, not item pointers. The second picture is put before
    // the first, so the order of the posts shows whether the selection or the sorting decides.
    for (int index : {m_collection.GetFolderCount() + 1, m_collection.GetFolderCount()}) {
        // Widened to the size of a slot, since AddValue is given the address of the value.
        const UINT_PTR slot = static_cast<UINT_PTR>(index);
        selection.AddValue(&slot);
    }
    EXPECT_EQ(RunUpload(m_record, &m_collection, &selection), 2);
    const auto posts = m_host.Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].fileName, "b.jpg");
    EXPECT_EQ(posts[1].fileName, "a.jpg");
}

TEST_F(UploadLoopTest, PicturesThatCannotBeConvertedAreReportedAtTheEnd) {
    MakeJpeg(u"\\Photos\\a.jpg", 64, 48);
    // The name and the first four bytes are those of a JPEG but the rest is text, so the scan
    // lists it and the conversion fails.
    Put("Photos/broken.jpg", std::string("\xFF\xD8\xFF\xE0 not really a picture", 26));
    MakeJpeg(u"\\Photos\\c.jpg", 64, 48);
    m_record->profile.options.jpegQuality = 70;   // every picture goes as a copy
    Scan();
    ASSERT_EQ(m_items.GetCount(), 3);
    EXPECT_EQ(Upload(), 2);
    EXPECT_EQ(m_host.Posts().size(), 2u);
    EXPECT_EQ(Item(1)->m_flags & 0x8, 0x8u);
    // Unlike an error from the host, a failed conversion does not stop to ask: c.jpg is still
    // sent, and one box at the end names the picture left out.
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_NE(m_boxes[0].text.find(u"1 picture"), std::u16string::npos);
    EXPECT_NE(m_boxes[0].text.find(u"broken.jpg"), std::u16string::npos);
    EXPECT_TRUE(SendFolderEmpty());
}

TEST_F(UploadLoopTest, TheNotesBecomeTheDescriptionOnlyWhenTheProfileSaysSo) {
    MakeJpeg(u"\\Photos\\a.jpg", 64, 48);
    {
        ImageNotes notes;
        ASSERT_TRUE(notes.SetString(u"Beach", ImageNotes::kTitle));
        ASSERT_TRUE(notes.SetString(u"Sunny day", ImageNotes::kText));
        // The notes lie beside the picture under the same base name, a.znt for a.jpg.
        ASSERT_GT(notes.SaveFile(u"\\Photos\\a.znt"), 0u);
    }
    struct Row {
        DWORD flags;
        const char* message;
    };
    // The two rows differ only in bit 0x2. With it the notes' title is sent as the message; "Sunny
    // day", their text, is not part of it.
    for (const Row row : {Row{0x10, ""}, Row{0x12, "Beach"}}) {
        SCOPED_TRACE(row.flags);
        Scan();
        m_record->profile.options.flags = row.flags;
        const size_t before = m_host.Posts().size();
        EXPECT_EQ(Upload(), 1);
        // Exactly one new post, so back() below is this row's and not the one before.
        ASSERT_EQ(m_host.Posts().size(), before + 1);
        EXPECT_EQ(m_host.Posts().back().message, row.message);
        m_collection.Clear();
    }
}

}  // namespace
