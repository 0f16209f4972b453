/*
 * Checks that a kernel object lives as long as a handle to it is open, and that closing the same
 * handle twice fails without a second notification.
 */
#include <gtest/gtest.h>

#include "platform/handles.h"

namespace {

struct Probe : platform::KernelObject {
    int* closed;
    explicit Probe(int* c) : closed(c) {}
    void OnHandleClosed() override { ++*closed; }
};

TEST(Handles, EachHandleHoldsOneReference) {
    int closed = 0;
    auto object = std::make_shared<Probe>(&closed);
    std::weak_ptr<Probe> watch = object;
    HANDLE a = platform::MakeHandle(object);
    // Leaves the handles as the probe's only owners, so the weak pointer shows when the last one
    // goes.
    object.reset();
    HANDLE b = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), a, GetCurrentProcess(), &b, 0, FALSE, 0));
    EXPECT_NE(a, b);
    EXPECT_TRUE(platform::LookupHandleAs<Probe>(b));
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_FALSE(watch.expired());
    EXPECT_FALSE(CloseHandle(a));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(CloseHandle(b));
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(platform::LookupHandle(b), nullptr);
}

}  // namespace
