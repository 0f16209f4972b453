/*
 * Small helpers that prepare text for requests and pick values out of answers. Answers are
 * searched as plain text, not parsed: ReportFailStatus uses QuotedValue, which uses TextAfter. The
 * state touched outside the arguments is the module's error text and progress range.
 */
#include "netpost/ServiceSupport.h"

#include "netpost/AnswerReading.h"
#include "netpost/ModuleState.h"
#include "netpost/ServiceHttp.h"
#include "netpost/TokenStore.h"
#include "platform/wstring.h"

void ServiceHost(const WCHAR* settingName, const WCHAR* defaultHost, WCHAR* buffer, int capacity) {
    ReadNetPostSetting(settingName, defaultHost, buffer, capacity);
}

// The range becomes percent to 100, so later StepProgress calls continue from here. False means
// the caller wants to stop.
bool ProgressStep(int code, DWORD percent) { return BeginProgress(code, percent, 100, 100) != 0; }

int CopyResult(const WCHAR* text, WCHAR* out, int capacity) {
    if (!text) text = u"";
    const size_t n = wcslen(text);
    // The terminator needs room too: 9 characters fit a capacity of 10, but 10 do not. On failure
    // out is left unwritten.
    if (!out || capacity < 1 || n >= static_cast<size_t>(capacity)) return NP_BUFFER_TOO_SMALL;
    wcscpy(out, text);
    return NP_OK;
}

std::u16string WithoutExtension(const WCHAR* fileName) {
    std::u16string name = fileName ? fileName : u"";
    // Only the last extension goes: "a.b.jpg" becomes "a.b".
    const size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos) name.resize(dot);
    return name;
}

DWORD ReadCount(const WCHAR* text) {
    if (!text) return 0;
    while (*text == u' ' || *text == u'\t' || *text == u'\r' || *text == u'\n') ++text;
    unsigned long long value = 0;
    for (; *text >= u'0' && *text <= u'9'; ++text) {
        value = value * 10 + static_cast<unsigned>(*text - u'0');
        // Checked after each digit, so value cannot overflow and large numbers stop at the DWORD
        // maximum. "12abc" gives 12, "-5" gives 0.
        if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    }
    return static_cast<DWORD>(value);
}

std::u16string PercentEncoded(const WCHAR* text) {
    // The first call has no buffer and only obtains the size for the second.
    int size = PercentEncode(text, nullptr, nullptr, true);
    if (size < 1) return std::u16string();
    std::u16string out(static_cast<size_t>(size), u'\0');
    if (PercentEncode(text, out.data(), &size, true) != 1) return std::u16string();
    out.resize(wcslen(out.c_str()));
    return out;
}

std::u16string XmlEscape(const WCHAR* text) {
    std::u16string out;
    // Existing entities are escaped again, so pass raw text only.
    for (const WCHAR* p = text; p && *p; ++p) {
        switch (*p) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        case u'\'': out += u"&apos;"; break;
        default: out += *p;
        }
    }
    return out;
}

bool TextAfter(const WCHAR* answer, const WCHAR* key, WCHAR stop, bool stopRequired, size_t maxLength,
               std::u16string* out) {
    if (!answer || !key || !*key) return false;
    const WCHAR* start = wcsstr(answer, key);
    if (!start) return false;
    start += wcslen(key);
    const WCHAR* end = wcschr(start, stop);
    if (!end) {
        if (stopRequired) return false;
        end = start + wcslen(start);
    }
    // Text that is too long is refused, not cut, and *out keeps its old value.
    if (static_cast<size_t>(end - start) > maxLength) return false;
    out->assign(start, end);
    return true;
}

bool QuotedValue(const WCHAR* answer, const WCHAR* name, size_t maxLength, std::u16string* out) {
    // A null name must not reach the string constructor, so it is replaced here and rejected
    // below.
    const std::u16string key = std::u16string(name ? name : u"") + u"=\"";
    return name && TextAfter(answer, key.c_str(), u'"', true, maxLength, out);
}

bool HasFailStatus(const WCHAR* answer) { return answer && wcsstr(answer, u"stat=\"fail\"") != nullptr; }

bool ReportFailStatus(const WCHAR* answer, std::u16string* code) {
    // An empty code can also mean a failure without one, so rely on the return value.
    code->clear();
    if (!HasFailStatus(answer)) return false;
    std::u16string message;
    const bool hasCode = QuotedValue(answer, u"code", 64, code);
    if (hasCode) netpost::SetErrorText(0, ERROR_PREFIX_SERVER, code->c_str());
    if (QuotedValue(answer, u"msg", 400, &message)) netpost::AppendErrorDetail(message.c_str(), hasCode);
    return true;
}
