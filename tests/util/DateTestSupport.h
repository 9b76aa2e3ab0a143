// Components held for one test, and the process time zone pinned for one
// scope, for the date-time, date object and string table tests.
#pragma once

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "core/XString.h"

namespace utiltest {

struct ReleaseComponent {
    template <class T>
    void operator()(T* c) const {
        if (c) c->deleteSelf();
    }
};

template <class T>
using Owned = std::unique_ptr<T, ReleaseComponent>;

template <class T>
Owned<T> make() {
    return Owned<T>(T::createNewCls());
}

// Sets TZ and has the C library read it again; the previous zone comes back
// at scope end.
class ScopedTz {
public:
    explicit ScopedTz(const std::string& zone) {
        const char* old = getenv("TZ");
        m_had = old != nullptr;
        if (old) m_old = old;
        setenv("TZ", zone.c_str(), 1);
        tzset();
    }
    ~ScopedTz() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

private:
    bool m_had;
    std::string m_old;
};

inline std::string text(XString& x) { return x.getUtf8(); }

}  // namespace utiltest
