// The Windows version helper (Windows build only).
#ifdef _WIN32
#include "platform/WindowsVersion.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowsVersion, BeforeWindows8) {
    const struct {
        unsigned long major, minor;
        bool before;
    } cases[] = {{5, 1, true}, {6, 0, true}, {6, 1, true}, {6, 2, false}, {6, 3, false}, {10, 0, false}, {7, 0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(WindowsVersion::isBeforeWindows8(c.major, c.minor), c.before) << c.major << "." << c.minor;

    // The running system, against the kernel's own answer (which no
    // compatibility shim bends).
    typedef LONG(WINAPI * RtlGetVersionFn)(OSVERSIONINFOW*);
    const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    ASSERT_NE(rtlGetVersion, nullptr);
    OSVERSIONINFOW kernel{};
    kernel.dwOSVersionInfoSize = sizeof kernel;
    ASSERT_EQ(rtlGetVersion(&kernel), 0);
    EXPECT_EQ(WindowsVersion().isBeforeWindows8(),
              WindowsVersion::isBeforeWindows8(kernel.dwMajorVersion, kernel.dwMinorVersion));
}

}  // namespace
#endif
