// Owners and helpers shared by the tests of tasks, chains and the pool.
#pragma once

#include <memory>
#include <string>

#include "FrameTestUtil.h"
#include "lumvek/C_LvAsyncTestU.h"
#include "lumvek/C_LvGlobalU.h"
#include "lumvek/C_LvTaskChainU.h"
#include "lumvek/C_LvTaskU.h"
#include "lumvek/LvAsyncTestU.h"
#include "lumvek/LvGlobalU.h"
#include "lumvek/LvString.h"
#include "lumvek/LvTaskChainU.h"
#include "lumvek/LvTaskU.h"

struct TaskDeleter {
    void operator()(LvTaskU* t) const { LvTaskU_DisposeW(t); }
};
struct ChainDeleter {
    void operator()(LvTaskChainU* c) const { LvTaskChainU_DisposeW(c); }
};
struct AsyncDeleter {
    void operator()(LvAsyncTestU* w) const { LvAsyncTestU_DisposeW(w); }
};
struct GlobalDeleter {
    void operator()(LvGlobalU* g) const { LvGlobalU_DisposeW(g); }
};
using Task = std::unique_ptr<LvTaskU, TaskDeleter>;
using Chain = std::unique_ptr<LvTaskChainU, ChainDeleter>;
using Component = std::unique_ptr<LvAsyncTestU, AsyncDeleter>;
using Global = std::unique_ptr<LvGlobalU, GlobalDeleter>;

inline std::string text(LvString& s) { return s.getUtf8(); }
inline std::string statusOf(LvTaskU& t) { return utf8(t.status()); }
inline std::string lastError(LvUtf16Base& w) { return utf8(w.lastErrorText()); }

// Ends the pool quickly, drops its log path and restores the default size,
// so that each test starts from a pristine pool.
inline void resetPool() {
    Global g(LvGlobalU_CreateW());
    g->put_UncommonOptions(U(u"FastFinalize"));
    g->FinalizeThreadPool();
    g->put_ThreadPoolLogPath(U(u""));
    g->put_MaxThreads(100);
}
