// The stream component's operations for the components of lower folders
// that read and write a stream they are handed (frame/DrivenStream.h).
#include "files/ClsStream.h"
#include "frame/DrivenStream.h"

namespace {

ClsStream& streamOf(ClsBase& obj) { return static_cast<ClsStream&>(obj); }

bool isStream(ClsBase& obj) { return obj.getClassNumber() == ClsStream::kClassNumber; }

// The mark stays after the driver is done: the application then reads the
// sink's queue, and a second driver is refused.
bool claim(ClsBase& obj) { return !streamOf(obj).m_running.exchange(true); }

int64_t size(ClsBase& obj) { return streamOf(obj).getStreamSize(); }

bool prepare(ClsBase& obj, LogBase& log) { return streamOf(obj).cls_checkCreateSrcSnk(log); }

bool read(ClsBase& obj, DataBuffer& out, bool& ended, _lvIoParams& p, LogBase& log) {
    return streamOf(obj).cls_readBytes(out, false, 0, ended, p, log);
}

bool write(ClsBase& obj, const unsigned char* data, unsigned n, _lvIoParams& p, LogBase& log) {
    return streamOf(obj).cls_writeBytes(data, n, p, log);
}

bool closeSink(ClsBase& obj, LogBase& log) { return streamOf(obj).cls_closeSink(log); }

const DrivenStream::Functions kFunctions = {isStream, claim, size, prepare, read, write, closeSink};

[[maybe_unused]] const bool g_registered = (DrivenStream::registerFunctions(&kFunctions), true);

}  // namespace
