// The loop behind every data-source form of the hash classes: read a byte
// source to its end in chunks, keep an optional copy of what was read, feed
// the digest, and report progress.
#pragma once

#include <type_traits>

class DataBuffer;
class LogBase;
class ProgressMonitor;
class _lvDataSource;

namespace lvhash {

// What the data-source forms read at a time.
constexpr unsigned kSourceChunk = 20000;

using AbsorbFn = bool (*)(void* engine, const unsigned char* data, unsigned len);

// Reads src to its end in reads of at most chunkSize bytes. Each non-empty
// chunk is appended to copy (when given), handed to absorb and counted on
// the monitor. False, logged, on a failed read, a source that stops
// delivering without ending, a copy that cannot grow, absorb answering false,
// or an abort from the monitor (abortError is the message).
bool absorbSource(_lvDataSource& src, unsigned chunkSize, ProgressMonitor* pm, DataBuffer* copy, const char* abortError,
                  AbsorbFn absorb, void* engine, LogBase& log);

// The same with any callable taking (data, len) and answering bool.
template <class F>
bool absorbSource(_lvDataSource& src, unsigned chunkSize, ProgressMonitor* pm, DataBuffer* copy, const char* abortError,
                  LogBase& log, F&& absorb) {
    using Fn = std::remove_reference_t<F>;
    return absorbSource(
        src, chunkSize, pm, copy, abortError,
        [](void* f, const unsigned char* p, unsigned n) { return (*static_cast<Fn*>(f))(p, n); }, &absorb, log);
}

}  // namespace lvhash
