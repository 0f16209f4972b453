/*
 * Builds XML-RPC request documents, sends them and reads the fault from the reply. BuildCall
 * leaves the document in two texts, split where a streamed file belongs; Call passes them to the
 * request as one name and value pair, clears them after sending and hands the reply to ReadFault.
 * The fault stays in the object until ReportFault turns it into the last-error text or the next
 * call replaces it.
 */
#include "netpost/XmlRpcClient.h"

#include "base/MemPool.h"
#include "netpost/AnswerReading.h"
#include "netpost/ModuleState.h"
#include "netpost/ServiceHttp.h"
#include "platform/wstring.h"

// Forget runs first and the members are set only at the very end, so a failed build leaves both
// texts empty and no older fault behind.
int XmlRpcClient::BuildCall(const WCHAR* method, const char* signature, const UINT_PTR* args) {
    Forget();
    if (!method || !*method || !signature || !*signature) return NP_MISSING_ARGUMENT;
    // The size is known before anything is written: one allocation.
    size_t size = 80 + wcslen(method) + 30;
    for (const char* s = signature; *s; ++s) {
        // Without args every argument counts as 0: an "i" gives 0, an "s" becomes the open place
        // and a "B" is refused.
        const UINT_PTR arg = args ? args[s - signature] : 0;
        // The sums are upper bounds in characters. An int takes 38 for the param and value tags,
        // 13 for its own tags and up to 11 for the number: 62, against 63 counted.
        size += 40;
        switch (*s) {
        case 's': size += 20 + (arg ? wcslen(reinterpret_cast<const WCHAR*>(arg)) : 1); break;
        case 'i': size += 11 + 12; break;
        case 'b': size += 1 + 20; break;
        case 'B':
            if (!arg) return NP_BAD_ARGUMENT;
            size += 20 + wcslen(reinterpret_cast<const WCHAR*>(arg));
            break;
        default: return NP_BAD_ARGUMENT;
        }
    }
    std::u16string first, second;
    try {
        first.reserve(size);
    } catch (...) {
        return NP_NO_MEMORY;
    }
    std::u16string* out = &first;
    *out += u"<?xml version=\"1.0\"?>\r\n<methodCall>\r\n<methodName>\r\n";
    *out += method;
    *out += u"</methodName>\r\n<params>\r\n";
    bool cut = false;
    for (const char* s = signature; *s; ++s) {
        const UINT_PTR arg = args ? args[s - signature] : 0;
        *out += u"<param>\r\n<value>\r\n";
        switch (*s) {
        case 's':
            *out += u"<string>";
            if (arg) {
                *out += reinterpret_cast<const WCHAR*>(arg);
            } else {
                // The document can be split only once, so a second open string is refused.
                if (cut) return NP_BAD_ARGUMENT;
                cut = true;
                // All later text goes to the second part, beginning with the closing string tag;
                // the first part therefore ends in "<string>", right where the file's content
                // follows.
                out = &second;
                try {
                    second.reserve(size);
                } catch (...) {
                    return NP_NO_MEMORY;
                }
            }
            *out += u"</string>\r\n";
            break;
        case 'i': {
            WCHAR number[16];
            swprintf(number, 16, u"%i", static_cast<int>(static_cast<INT_PTR>(arg)));
            *out += u"<int>";
            *out += number;
            *out += u"</int>\r\n";
            break;
        }
        // Only the low byte counts: 0x100 is written as 0.
        case 'b':
            *out += u"<boolean>";
            *out += (arg & 0xFF) ? u"1" : u"0";
            *out += u"</boolean>\r\n";
            break;
        case 'B':
            *out += u"<base64>";
            *out += reinterpret_cast<const WCHAR*>(arg);
            *out += u"</base64>\r\n";
            break;
        }
        *out += u"</value>\r\n</param>\r\n";
    }
    *out += u"</params>\r\n</methodCall>";
    m_first = std::move(first);
    m_second = std::move(second);
    return NP_OK;
}

int XmlRpcClient::Call(const WCHAR** answer, ServiceRequest request, const WCHAR* method, const char* signature,
                       const UINT_PTR* args) {
    if (answer) *answer = nullptr;
    if (!method || !signature) return NP_MISSING_ARGUMENT;
    const int built = BuildCall(method, signature, args);
    if (built != NP_OK) return built;
    const NameValue params[] = {{m_first.c_str(), m_second.c_str()}, {nullptr, nullptr}};
    request.params = params;
    request.bodyType = BodyType::TextXml;
    const WCHAR* text = SendServiceRequest(request);
    // The texts may be cleared only after sending, because params points into them.
    m_first.clear();
    m_second.clear();
    if (answer) *answer = text;
    if (!text) return LastRequestCancelled() ? NP_CANCELLED : NP_NO_RESPONSE;
    return ReadFault(text);
}

int XmlRpcClient::ReadFault(const WCHAR* answer) {
    m_faultCode.clear();
    m_faultString.clear();
    m_hasFaultCode = m_hasFaultString = false;
    // The pool ends with this method, so the code and message are copied into the members.
    MemPool pool(4096);
    const WCHAR* fault = answer ? ExtractTagText(answer, u"fault", &pool) : nullptr;
    if (!fault) return NP_OK;
    if (const WCHAR* code = ExtractTagText(fault, u"int", &pool)) {
        m_faultCode = code;
        m_hasFaultCode = true;
    }
    if (const WCHAR* text = ExtractTagText(fault, u"string", &pool)) {
        m_faultString = text;
        m_hasFaultString = true;
    }
    return NP_SERVICE_ERROR;
}

void XmlRpcClient::ReportFault() {
    // A message is reported only together with a code; the fault is forgotten either way.
    if (m_hasFaultCode) {
        netpost::SetErrorText(0, ERROR_PREFIX_SERVER, m_faultCode.c_str());
        if (m_hasFaultString) netpost::AppendErrorDetail(m_faultString.c_str(), true);
    }
    Forget();
}

void XmlRpcClient::Forget() {
    m_first.clear();
    m_second.clear();
    m_faultCode.clear();
    m_faultString.clear();
    m_hasFaultCode = m_hasFaultString = false;
}
