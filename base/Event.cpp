/*
 * Wraps one Win32 event: Create closes any earlier handle before making a new one, and Set and
 * Reset answer FALSE until Create has succeeded.
 */
#include "base/Event.h"

#include "platform/threads.h"

Event::~Event() {
    if (m_handle) CloseHandle(m_handle);
}

BOOL Event::Create(BOOL manualReset, BOOL initiallySignaled, const WCHAR* name) {
    if (m_handle) CloseHandle(m_handle);
    m_handle = CreateEventW(nullptr, manualReset, initiallySignaled, name);
    return m_handle != nullptr;
}

BOOL Event::Set() { return m_handle ? SetEvent(m_handle) : FALSE; }

BOOL Event::Reset() { return m_handle ? ResetEvent(m_handle) : FALSE; }
