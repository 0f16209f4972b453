/*
 * Destroys the window's two icons and nulls both handles, so calling it again is harmless.
 */
#include "gui/WindowBase.h"

#include "platform/imagelist.h"

WindowBase::~WindowBase() { DestroyIcons(); }

void WindowBase::DestroyIcons() {
    if (m_smallIcon) DestroyIcon(m_smallIcon);
    if (m_largeIcon) DestroyIcon(m_largeIcon);
    m_smallIcon = nullptr;
    m_largeIcon = nullptr;
}
