// The receives of a connection-like source into a stream component.
#pragma once

#include <cstdint>

class ClsStream;
class LogBase;
class ReadUntilMatchSrc;
class _lvIoParams;

// Moves exactly n bytes into a stream component's sink; a source that ends
// first, a receive that brings nothing or a failed write is a failure.
bool rumRcvToStreamN(ReadUntilMatchSrc& src, int64_t n, ClsStream& stream, unsigned maxChunk, unsigned timeoutMs,
                     _lvIoParams& p, LogBase& log);
// Moves everything up to the end of the source into the stream.
bool rumRcvToStreamToEnd(ReadUntilMatchSrc& src, ClsStream& stream, unsigned maxChunk, unsigned timeoutMs,
                         _lvIoParams& p, LogBase& log);
