#pragma once
// The fixture of the service tests: a fresh device whose service hosts all
// point at loopback peers (plain port 80 and secure port 443 are served by
// the peers' own ports), with a progress callback that records every step,
// plays the caller's browser pane and can cancel, and a message box that
// records its questions and answers as the test says.

#include <functional>
#include <string>
#include <vector>

#include "../NetPostFixture.h"
#include "base/MemoryStream.h"
#include "base/Stream.h"
#include "netpost/MakerService.h"
#include "netpost/PhotostoreInterface.h"
#include "platform/htmlview.h"
#include "platform/internet.h"

class ServiceTest : public NetPostTest {
protected:
    struct Step {
        int code;
        INT_PTR value;
        int total;
    };

    void SetUp() override {
        NetPostTest::SetUp();
        s_current = this;
        m_savedBox = netpost::CurrentMessageBox();
        netpost::InitLanguage(0, &ServiceTest::MessageBox);
        netpost::SetProgress(&ServiceTest::Progress, this);
        const char16_t app[] = u"Marovel";
        BuildIdentityQuery(app, 14, u"11", 711, nullptr);
    }
    void TearDown() override {
        netpost::SetProgress(nullptr, nullptr);
        netpost::InitLanguage(0, m_savedBox);
        platform::ServePortAt(80, 0);
        platform::ServePortAt(443, 0);
        s_current = nullptr;
        NetPostTest::TearDown();
    }

    // Port 80 (or 443) of every host goes to the peer.
    static void ServePlain(const HttpTestPeer& peer) { platform::ServePortAt(80, peer.Port()); }
    static void ServeSecure(const HttpTestPeer& peer) { platform::ServePortAt(443, peer.Port()); }

    static void SetSetting(const char16_t* name, const std::u16string& value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Zuvex\\NetPost Settings", 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * 2));
        RegCloseKey(key);
    }

    // Tells the object that the pane navigated to an address; its answer.
    static int Navigate(PhotostoreInterface* service, const std::string& address, UINT code = NM_NAVIGATECOMPLETE) {
        NMHTMLVIEW n{};
        n.hdr.code = code;
        n.szTarget = address.c_str();
        return service->OnBrowserUrl(0, &n);
    }

    // A picture to upload from memory.
    struct Picture {
        std::string bytes;
        Stream* stream = nullptr;
        PhotoUploadInfo info{};
        explicit Picture(std::string data, const char16_t* name = u"beach.jpg", const char16_t* description = nullptr,
                         const char16_t* album = nullptr)
            : bytes(std::move(data)) {
            CreateMemoryStream(&stream, bytes.data(), static_cast<DWORD>(bytes.size()));
            info = {stream, name, description, album};
        }
        ~Picture() {
            if (stream) stream->Release();
        }
    };
    static std::string PictureBytes(size_t size) {
        std::string out(size, '\0');
        for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + 3) & 0xFF);
        return out;
    }

    bool Saw(int code) const {
        for (const Step& s : m_steps)
            if (s.code == code) return true;
        return false;
    }
    std::vector<Step> StepsOf(int code) const {
        std::vector<Step> out;
        for (const Step& s : m_steps)
            if (s.code == code) out.push_back(s);
        return out;
    }

    std::vector<Step> m_steps;
    std::vector<std::u16string> m_pages;                       // addresses shown in the pane
    std::function<int(const std::u16string&)> m_browser;       // plays the pane; none: 0 (closed)
    int m_cancelAt = -1;                                       // this progress code answers 0
    std::vector<std::u16string> m_messages;                    // texts of the message boxes
    std::vector<std::u16string> m_captions;
    std::vector<int> m_answers;                                // answers of the next message boxes (else IDOK)

private:
    static int Progress(int code, INT_PTR value, int total, void* context) {
        auto* self = static_cast<ServiceTest*>(context);
        self->m_steps.push_back({code, value, total});
        if (code == self->m_cancelAt) return 0;
        if (code == PROGRESS_SHOW_PAGE) {
            const std::u16string address = reinterpret_cast<const WCHAR*>(value);
            self->m_pages.push_back(address);
            return self->m_browser ? self->m_browser(address) : 0;
        }
        return 1;
    }
    static int MessageBox(const WCHAR* text, const WCHAR* caption, UINT) {
        ServiceTest* self = s_current;
        self->m_messages.push_back(text ? text : u"");
        self->m_captions.push_back(caption ? caption : u"");
        if (self->m_answers.empty()) return 1;
        const int answer = self->m_answers.front();
        self->m_answers.erase(self->m_answers.begin());
        return answer;
    }

    static inline ServiceTest* s_current = nullptr;
    MessageBoxCallback m_savedBox = nullptr;
};
