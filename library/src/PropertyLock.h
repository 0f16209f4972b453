#pragma once
// Property calls of pictures run under the item's thumbnail lock, as the
// loader thread changes the same records while it decodes. The lock is
// recursive, so nested property calls of one thread take it again freely.
#include "library/ImageItem.h"

class PropertyLock {
public:
    explicit PropertyLock(ImageItem* item)
        : m_lock(item->m_kind == kItemPicture ? &item->m_thumbnailLock : nullptr)
    {
        if (m_lock && !m_lock->Lock()) {
            m_lock = nullptr;
            m_refused = true;
        }
    }
    ~PropertyLock()
    {
        if (m_lock) m_lock->Unlock();
    }
    // The lock stayed busy: the call answers 0 and touches nothing.
    bool Refused() const { return m_refused; }

    PropertyLock(const PropertyLock&) = delete;
    PropertyLock& operator=(const PropertyLock&) = delete;

private:
    SpinLock* m_lock;
    bool m_refused = false;
};
