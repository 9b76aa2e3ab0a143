// wine's PFX import puts every key into the user's one default container:
// a test that imports a PFX and uses its key holds this lock, so that tests
// run side by side do not overwrite each other's key. A test that died
// holding it leaves it abandoned, which the next holder takes over.
#pragma once

#include <windows.h>

class PfxKeyLock {
public:
    PfxKeyLock() : m_mutex(CreateMutexW(nullptr, FALSE, L"Local\\LvTestPfxKeyContainer")) {
        if (m_mutex) WaitForSingleObject(m_mutex, INFINITE);
    }
    ~PfxKeyLock() {
        if (!m_mutex) return;
        ReleaseMutex(m_mutex);
        CloseHandle(m_mutex);
    }
    PfxKeyLock(const PfxKeyLock&) = delete;
    PfxKeyLock& operator=(const PfxKeyLock&) = delete;

private:
    HANDLE m_mutex;
};
