// The messaging stand-in: the message stores of the accounts setting and the
// messages composed into an account's outbox, read back as a mail program
// would read them.
#include <gtest/gtest.h>

#include "DeviceFixture.h"
#include "platform/messaging.h"
#include "platform/registry.h"
#include "platform/testing/MailMessage.h"

namespace {

// Helpers that go through the same calls a client would use: StoreNames lists the accounts,
// Compose sends a message, and Outbox tells where its file should appear.
class Messaging : public DeviceTest {
protected:
    std::filesystem::path Outbox(const char* account) {
        return std::filesystem::path(m_root) / "Messaging" / account / "Outbox";
    }
    // The display names of the store table, read row by row as callers do.
    std::vector<std::u16string> StoreNames() {
        std::vector<std::u16string> names;
        EXPECT_EQ(MAPIInitialize(nullptr), S_OK);
        IMAPISession* session = nullptr;
        EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, 0, &session), S_OK);
        IMAPITable* table = nullptr;
        EXPECT_EQ(session->GetMsgStoresTable(MAPI_UNICODE, &table), S_OK);
        for (;;) {
            SRowSet* rows = nullptr;
            // Asks for one row at a time. The end of the table is not an error: the call still
            // returns S_OK but delivers no row.
            EXPECT_EQ(table->QueryRows(1, 0, &rows), S_OK);
            if (!rows || rows->cRows != 1) {
                FreeProws(rows);
                break;
            }
            IMsgStore* store = nullptr;
            // The first property of a row holds the entry id. The pointer leads into the row set,
            // so the rows may be freed only after the store is open.
            EXPECT_EQ(session->OpenMsgStore(0, rows->aRow[0].lpProps[0].Value.bin.cb,
                                            reinterpret_cast<ENTRYID*>(rows->aRow[0].lpProps[0].Value.bin.lpb),
                                            nullptr, 0, &store),
                      S_OK);
            FreeProws(rows);
            SPropTagArray tags{1, {PR_DISPLAY_NAME_W}};
            ULONG count = 0;
            SPropValue* props = nullptr;
            EXPECT_EQ(store->GetProps(&tags, MAPI_UNICODE, &count, &props), S_OK);
            EXPECT_EQ(count, 1u);
            // Copies the name into the vector before MAPIFreeBuffer releases the memory it lies
            // in.
            names.push_back(props[0].Value.lpszW);
            MAPIFreeBuffer(props);
            store->Release();
        }
        // What came from the session is released first, then the session, and MAPIUninitialize
        // closes the call made at the top.
        table->Release();
        session->Release();
        MAPIUninitialize();
        return names;
    }
    // The caller ends each path in the list with a null, and c_str adds the one that closes the
    // list. The count is passed separately, so that a test can make it disagree with the list.
    HRESULT Compose(const WCHAR* account, const WCHAR* body, const std::u16string& list, DWORD count) {
        MAILCOMPOSEFIELDS fields{};
        fields.cbSize = sizeof fields;
        fields.dwFlags = 1;
        fields.pszBody = body;
        fields.pszAttachments = list.empty() ? nullptr : list.c_str();
        fields.cAttachments = count;
        fields.pszAccount = account;
        fields.pszMsgClass = u"IPM.Note";
        return MailComposeMessage(&fields);
    }
};

}  // namespace

TEST_F(Messaging, StoresComeFromTheSettingInItsOrder) {
    EXPECT_EQ(StoreNames(), (std::vector<std::u16string>{u"ActiveSync", u"SMS", u"MMS"}));   // a fresh device
    ASSERT_TRUE(platform::SetMessageAccounts({u"SMS", u"Work", u"..", u"a\\b", u"work", u"Home"}));
    // Names that cannot be a folder, and a second spelling of one, are passed over.
    EXPECT_EQ(StoreNames(), (std::vector<std::u16string>{u"SMS", u"Work", u"Home"}));
    // An empty setting means no stores; it does not bring back the three of a fresh device.
    ASSERT_TRUE(platform::SetMessageAccounts({}));
    EXPECT_TRUE(StoreNames().empty());
    // Without MAPIInitialize there is no session
    IMAPISession* session = nullptr;
    EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, 0, &session), MAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(session, nullptr);
}

TEST_F(Messaging, ParsingTheSettingIsBounded) {
    const char16_t block[] = u"One\0Two\0\0Three";
    // The empty string after "Two" ends the list, so "Three" is not read although it lies within
    // the size given.
    auto names = platform::ParseAccountNames(reinterpret_cast<const BYTE*>(block), sizeof block);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"One", u"Two"}));
    // Not terminated, and an odd byte count.
    names = platform::ParseAccountNames(reinterpret_cast<const BYTE*>(u"Solo"), 7);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Sol"}));
    // A trailing dot is refused, and the longest name allowed is 63 characters.
    EXPECT_FALSE(platform::IsValidAccountName(u"Work.", 5));
    EXPECT_FALSE(platform::IsValidAccountName(std::u16string(64, u'x').c_str(), 64));
    EXPECT_TRUE(platform::IsValidAccountName(std::u16string(63, u'x').c_str(), 63));
}

TEST_F(Messaging, AComposedMessageCarriesBodyAndAttachmentsByteExact) {
    ASSERT_TRUE(platform::SetMessageAccounts({u"SMS", u"Work"}));
    std::string jpeg(70000, '\0');
    // i * 7 runs through all 256 byte values, line ends and nulls included, and i >> 9 shifts the
    // pattern after each 512 bytes. A lost, doubled or swapped block would therefore show in the
    // comparison.
    for (size_t i = 0; i < jpeg.size(); ++i) jpeg[i] = static_cast<char>(i * 7 + (i >> 9));
    Put("My Documents/a.jpg", jpeg);
    Put("My Documents/b\xC3\xA9.png", std::string("\x89PNG\r\n", 6));
    const std::u16string list = std::u16string(u"\\My Documents\\a.jpg") + u'\0' + u"\\My Documents\\b\u00e9.png" + u'\0';
    // Line ends, quotes, an equals sign, a letter outside ASCII and a blank before a line end are
    // what a mail encoding can easily damage; the body must come back unchanged.
    const WCHAR* body = u"File: a.jpg\r\n\"Caf\u00e9 = good\"\r\nA line ending in a blank \r\nend";
    ASSERT_EQ(Compose(u"work", body, list, 2), S_OK);   // accounts by name, any case

    const auto files = mailtest::MessageFiles(Outbox("Work"));
    ASSERT_EQ(files.size(), 1u);   // no temporary file left beside it
    EXPECT_EQ(files[0].extension(), ".eml");
    const mailtest::Message m = mailtest::ReadMessage(files[0]);
    EXPECT_EQ(m.Header("mime-version"), "1.0");
    EXPECT_EQ(m.Header("x-message-class"), "IPM.Note");
    EXPECT_NE(m.Header("from").find("Work"), std::string::npos);
    EXPECT_FALSE(m.Header("date").empty());
    ASSERT_NE(m.Body(), nullptr);
    EXPECT_EQ(m.Body()->data, platform::ToUtf8(body));
    const auto attachments = m.Attachments();
    ASSERT_EQ(attachments.size(), 2u);
    EXPECT_EQ(attachments[0].first, "a.jpg");
    EXPECT_EQ(attachments[0].second, jpeg);
    // The attachments are parts 1 and 2, in the order of the list.
    EXPECT_EQ(m.parts[1].headers.at("content-type").substr(0, 10), "image/jpeg");
    EXPECT_EQ(attachments[1].second, std::string("\x89PNG\r\n", 6));
    // A name outside ASCII is written in the extended form, with the UTF-8 bytes C3 A9 of the
    // letter as percent escapes.
    EXPECT_NE(m.parts[2].headers.at("content-disposition").find("filename*=utf-8''b%C3%A9.png"), std::string::npos);
    // Every line of the file keeps to the RFC's limit.
    std::istringstream lines(m.raw);
    // The limit is 998 characters without the line end. getline removes the LF but leaves the CR,
    // hence 999.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 999u);

    // A second message gets a name of its own.
    ASSERT_EQ(Compose(u"Work", nullptr, {}, 0), S_OK);
    EXPECT_EQ(mailtest::MessageFiles(Outbox("Work")).size(), 2u);
}

TEST_F(Messaging, AFailedComposeLeavesTheOutboxEmpty) {
    ASSERT_TRUE(platform::SetMessageAccounts({u"Work"}));
    Put("My Documents/a.jpg", "data");
    const std::u16string one = std::u16string(u"\\My Documents\\a.jpg") + u'\0';
    const std::u16string missing = one + u"\\My Documents\\gone.jpg" + u'\0';
    EXPECT_EQ(Compose(u"Elsewhere", nullptr, one, 1), MAPI_E_NOT_FOUND);
    // The first attachment exists and only the second is missing, so the failure can come after
    // work has begun. Still no file may remain in the outbox.
    EXPECT_EQ(Compose(u"Work", nullptr, missing, 2), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(Compose(u"Work", nullptr, one, 2), E_INVALIDARG);   // the count says more than the list holds
    EXPECT_EQ(Compose(nullptr, nullptr, one, 1), MAPI_E_NOT_FOUND);
    // The outbox cannot be written: the error, and nothing half-written.
    platform::InjectFileFault(platform::kFileWrite, u"\\Messaging\\Work\\Outbox", ERROR_DISK_FULL);
    EXPECT_EQ(Compose(u"Work", nullptr, one, 1), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    platform::ClearFileFaults();
    // Checked once after all the failed calls, so a file left by any of them would be found.
    EXPECT_TRUE(mailtest::MessageFiles(Outbox("Work")).empty());
    MAILCOMPOSEFIELDS small{};
    // A structure that gives 44 as its size is refused.
    small.cbSize = 44;
    EXPECT_EQ(MailComposeMessage(&small), E_INVALIDARG);
}
