// The shared thread pool that runs asynchronous tasks.
#pragma once

#include <atomic>

class _lvThreadPool {
public:
    virtual ~_lvThreadPool() {}

    // Set while the pool is being shut down; a task's operation stops at its
    // next abort check.
    static std::atomic<bool> m_threadPoolFinalizing;
};
