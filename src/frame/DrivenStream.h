// A stream component handed to a component below the stream's folder, which
// reads the stream's source and writes its sink. The stream component sits
// in the highest folder and registers its operations here when the library
// loads; without them every operation fails with a logged reason.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "platform/lvDataSource.h"
#include "platform/lvOutput.h"

class ClsBase;
class LogBase;
class _lvIoParams;

class DrivenStream {
public:
    struct Functions {
        // False when the object is not a stream component.
        bool (*isStream)(ClsBase& obj);
        // Marks the stream as driven; false when it already was.
        bool (*claim)(ClsBase& stream);
        // The stream's length; negative when unknown.
        int64_t (*size)(ClsBase& stream);
        // Makes the source and sink queues where the stream has none.
        bool (*prepare)(ClsBase& stream, LogBase& log);
        // Appends at most one chunk; true when it read or the source has
        // ended (ended tells which).
        bool (*read)(ClsBase& stream, DataBuffer& out, bool& ended, _lvIoParams& p, LogBase& log);
        bool (*write)(ClsBase& stream, const unsigned char* data, unsigned n, _lvIoParams& p, LogBase& log);
        bool (*closeSink)(ClsBase& stream, LogBase& log);
    };

    static void registerFunctions(const Functions* functions);

    // Holds a reference to the stream for its life.
    explicit DrivenStream(ClsBase& stream);
    ~DrivenStream();
    DrivenStream(const DrivenStream&) = delete;
    DrivenStream& operator=(const DrivenStream&) = delete;

    // Checks the object, marks it as driven and makes its queues. Logs
    // "Stream already running." for a stream another driver has taken.
    bool begin(LogBase& log);
    // The stream's length; negative when unknown or not a stream.
    int64_t size();
    // The source, read one chunk at a time (_readSourceDb), and the sink.
    _lvDataSource& source() { return m_source; }
    _lvOutput& sink() { return m_sink; }
    // Marks the end of what the sink receives.
    bool closeSink(LogBase& log);

private:
    class Source : public _lvDataSource {
    public:
        explicit Source(DrivenStream& owner) : m_owner(owner), m_ended(false) {}
        bool _readSource(char* into, unsigned maxBytes, unsigned& numRead, bool& endOfStream, _lvIoParams& p,
                         unsigned timeoutMs, LogBase& log) override;
        bool _readSourceDb(DataBuffer& into, bool& endOfStream, _lvIoParams& p, unsigned maxBytes, unsigned timeoutMs,
                           LogBase& log) override;
        bool _endOfStream() override { return m_ended && m_held.getSize() == 0; }

    private:
        DrivenStream& m_owner;
        bool m_ended;
        // What a chunk brought beyond what a byte read asked for.
        DataBuffer m_held;
    };

    class Sink : public _lvOutput {
    public:
        explicit Sink(DrivenStream& owner) : m_owner(owner) {}
        bool _writeBytes(const char* data, unsigned length, _lvIoParams& p, LogBase& log) override;

    private:
        DrivenStream& m_owner;
    };

    // The registered operations; null (logged) when there are none or the
    // object is no stream.
    const Functions* functions(LogBase& log);

    ClsBase& m_stream;
    Source m_source;
    Sink m_sink;
};
