/*
 * Declares a non-copyable owner of an event handle, empty until Create succeeds; two copies would
 * close the same handle twice.
 */
#pragma once
#include "platform/types.h"

// Owns one event handle.
class Event {
public:
    Event() = default;
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    BOOL Create(BOOL manualReset, BOOL initiallySignaled, const WCHAR* name);
    BOOL Set();
    BOOL Reset();
    HANDLE GetHandle() const { return m_handle; }

private:
    HANDLE m_handle = nullptr;
};
