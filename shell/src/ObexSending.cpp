/*
 * Holds one process-wide hooks pointer, null until set; the hooks themselves are not copied.
 */
#include "shell/ObexSending.h"

#include <atomic>

namespace {
std::atomic<const ObexSendingHooks*> g_hooks{nullptr};
}  // namespace

void SetObexSendingHooks(const ObexSendingHooks* hooks) { g_hooks = hooks; }
const ObexSendingHooks* GetObexSendingHooks() { return g_hooks.load(); }
