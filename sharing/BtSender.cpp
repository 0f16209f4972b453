/*
 * Drives a C++ class that lives in a separately loaded library, calling its members through
 * pointers looked up by decorated name. Load must succeed first; until then AddFile and Send
 * return 0. The failure mark in g_libraryState is shared by all BtSender objects, while the module
 * and the constructed object belong to one.
 */
#include "sharing/BtSender.h"

#include <cstring>

namespace {

int g_libraryState = -1;   // -1 untested, 1 usable, 0 failed once in this run

template <class F>
F Find(HMODULE module, const WCHAR* name) {
    return reinterpret_cast<F>(GetProcAddressW(module, name));
}

}  // namespace

void BtSender::ResetForTests() { g_libraryState = -1; }

bool BtSender::Load(HWND window) {
    if (g_libraryState == 0) return false;
    if (m_module) return true;
    m_module = LoadLibraryW(u"BTCESendTo");
    if (m_module) {
        m_constructor = Find<Constructor>(m_module, u"??0CBtFileSender@@QAA@PAUHWND__@@@Z");
        m_destructor = Find<Destructor>(m_module, u"??1CBtFileSender@@UAA@XZ");
        m_addFile = Find<AddFileFunction>(m_module, u"?AddFile@CBtFileSender@@QAAHPBGH0W4eFILETYPE@1@W4ePROFILE@1@@Z");
        // The two spellings differ in the character type: PBG is a pointer to const unsigned
        // short, PB_W one to const wchar_t.
        if (!m_addFile)
            m_addFile = Find<AddFileFunction>(m_module, u"?AddFile@CBtFileSender@@QAAHPB_WH0W4eFILETYPE@1@W4ePROFILE@1@@Z");
        m_send = Find<SendFunction>(m_module, u"?Send@CBtFileSender@@QAAHPAUtBT_BASIC_DEV_INFO@@@Z");
        m_sendWithFunction =
            Find<SendWithFunction>(m_module, u"?Send@CBtFileSender@@QAAHPAUtBT_BASIC_DEV_INFO@@W4eFUNCTION@1@PBGH@Z");
        if (!m_send && !m_sendWithFunction)
            m_sendWithFunction =
                Find<SendWithFunction>(m_module, u"?Send@CBtFileSender@@QAAHPAUtBT_BASIC_DEV_INFO@@W4eFUNCTION@1@PB_WH@Z");
        if (m_constructor && m_destructor && m_addFile && (m_send || m_sendWithFunction)) {
            std::memset(m_object, 0, sizeof m_object);
            m_constructor(m_object, window);
            g_libraryState = 1;
            return true;
        }
        FreeLibrary(m_module);
    }
    // The null module keeps Unload from destroying an object that was never constructed.
    m_module = nullptr;
    g_libraryState = 0;
    return false;
}

int BtSender::AddFile(const WCHAR* path) {
    return m_module ? m_addFile(m_object, path, 0, nullptr, 0, 1) : 0;
}

int BtSender::Send() {
    if (!m_module) return 0;
    // The plain Send export is preferred; the longer form is the fallback.
    return m_send ? m_send(m_object, nullptr) : m_sendWithFunction(m_object, nullptr, 255, nullptr, 0);
}

void BtSender::Unload() {
    if (!m_module) return;
    // The destructor's code is inside the library, so it has to run before FreeLibrary.
    m_destructor(m_object);
    FreeLibrary(m_module);
    m_module = nullptr;
}
