#include "frame/lvThreadPool.h"

std::atomic<bool> _lvThreadPool::m_threadPoolFinalizing{false};
