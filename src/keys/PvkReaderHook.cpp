/*
 * Holds one reader pointer atomically; registering replaces the last one, null until then.
 */
#include "keys/PvkReaderHook.h"

#include <atomic>

namespace {

std::atomic<PvkReaderHook::ReadFn> g_reader{nullptr};

}  // namespace

void PvkReaderHook::registerReader(ReadFn fn) { g_reader.store(fn); }

PvkReaderHook::ReadFn PvkReaderHook::reader() { return g_reader.load(); }
