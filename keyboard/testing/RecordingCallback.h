#pragma once
// An input-panel callback that writes down what the keyboard sends, one
// line per call: "vk 16 down", "vk 16 up", "char 65 0x80 A" (a character
// with its key and key-state flags), "key 37 0x80" (a key without one).

#include <cstdio>
#include <string>
#include <vector>

#include "platform/sip.h"
#include "platform/wstring.h"

class RecordingCallback final : public IIMCallback {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = this;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SetImInfo(IMINFO*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SendVirtualKey(BYTE virtualKey, DWORD flags) override {
        events.push_back("vk " + std::to_string(virtualKey) + ((flags & 2) ? " up" : " down"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SendCharEvents(UINT virtualKey, UINT keyFlags, UINT count, UINT*,
                                             UINT* characters) override {
        char flags[16];
        std::snprintf(flags, sizeof flags, "0x%X", keyFlags);
        std::string line = (count ? "char " : "key ") + std::to_string(virtualKey) + " " + flags;
        for (UINT i = 0; i < count; ++i) {
            const char16_t c = static_cast<char16_t>(characters[i]);
            line += " " + (c >= 32 ? platform::ToUtf8(std::u16string(1, c)) : "#" + std::to_string(c));
        }
        events.push_back(line);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SendString(WCHAR*, DWORD) override { return S_OK; }

    // The typed characters alone, in order.
    std::u16string Typed() const {
        std::u16string text;
        for (const std::string& e : events)
            if (e.rfind("char ", 0) == 0) text += platform::FromUtf8(e.substr(e.rfind(' ') + 1));
        return text;
    }

    std::vector<std::string> events;
};
