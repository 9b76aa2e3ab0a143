/*
 * Forwards a small set of archive operations to one ClsZip, taking the facade's own lock around
 * each call. At static initialisation a maker function is handed to ZipFacadeHook, through which
 * lower-level code obtains facades. An archive is started with newZip or one of the open calls,
 * then filled and written, or its entries are read by index through entryAt.
 */
#include "zip/BasicZip.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/OutputDataBuffer.h"
#include "zip/ClsZip.h"
#include "zip/ZipEntry.h"
#include "zip/ZipSystem.h"

namespace {

ZipFacade* makeFacade() { return BasicZip::createNewObject(); }

// The comma expression exists to run registerMaker during static initialisation; the stored value
// is just true and is not read.
[[maybe_unused]] const bool g_registered = (ZipFacadeHook::registerMaker(&makeFacade), true);

}  // namespace

// The facade takes over the new component and gives it up in its destructor. If the facade cannot
// be allocated, the component is released here instead.
BasicZip* BasicZip::createNewObject() {
    ClsZip* zip = ClsZip::createNewCls();
    if (!zip) return nullptr;
    BasicZip* facade = new (std::nothrow) BasicZip(zip);
    if (!facade) zip->deleteSelf();
    return facade;
}

BasicZip::~BasicZip() {
    CritSecExitor cs(this);
    if (m_zip) m_zip->deleteSelf();
    m_zip = nullptr;
}

bool BasicZip::newZip(XString& path, LogBase& log) {
    CritSecExitor cs(this);
    if (!m_zip) return false;
    m_zip->newZip(path, log);
    return true;
}

// The path is marked only after a successful open.
bool BasicZip::openZip(XString& path, ProgressMonitor* pm, LogBase& log) {
    CritSecExitor cs(this);
    if (!m_zip || !m_zip->openZip(path, true, pm, log)) return false;
    m_zip->markOpenedPath(path);
    return true;
}

bool BasicZip::openFromMemory(const unsigned char* bytes, uint32_t length, LogBase& log) {
    CritSecExitor cs(this);
    return m_zip && m_zip->openFromMemory(bytes, length, nullptr, log);
}

bool BasicZip::appendData(XString& name, const unsigned char* bytes, uint32_t length, LogBase& log) {
    CritSecExitor cs(this);
    return m_zip && m_zip->appendData2(name, bytes, length, log) != nullptr;
}

bool BasicZip::writeZip(ProgressEvent* progress, LogBase& log) {
    CritSecExitor cs(this);
    return m_zip && m_zip->writeZip(progress, log);
}

bool BasicZip::writeToMemory(DataBuffer& out, ProgressEvent* progress, LogBase& log) {
    // Cleared before any check, so a facade without a component still leaves out empty.
    out.clear();
    CritSecExitor cs(this);
    return m_zip && m_zip->writeToMemory(out, progress, log);
}

int BasicZip::get_NumEntries() {
    CritSecExitor cs(this);
    return m_zip ? m_zip->getZipSystem()->numZipEntries() : 0;
}

// Takes no lock itself: callers hold it for as long as they use the returned entry, which stays
// owned by the archive state.
ZipEntryBase* BasicZip::entryAt(int index) {
    if (!m_zip || index < 0) return nullptr;
    return m_zip->getZipSystem()->zipEntryAt(index);
}

bool BasicZip::isDirectoryEntry(int index) {
    CritSecExitor cs(this);
    ZipEntryBase* e = entryAt(index);
    return e && e->_get_IsDirectory();
}

bool BasicZip::getEntryFilename(int index, XString& out) {
    out.clear();
    CritSecExitor cs(this);
    ZipEntryBase* e = entryAt(index);
    if (!e) return false;
    StringBuffer name;
    e->_get_FileNameUtf8(name);
    out.setFromUtf8(name.getString());
    return true;
}

// Both sizes are left untouched when the result is false.
bool BasicZip::getEntrySizes(int index, int64_t& compressed, int64_t& uncompressed) {
    CritSecExitor cs(this);
    ZipEntryBase* e = entryAt(index);
    if (!e) return false;
    compressed = e->_get_CompressedLength64();
    uncompressed = e->_get_UncompressedLength64();
    return true;
}

bool BasicZip::inflateEntryToDb(int index, DataBuffer& out, ProgressMonitor* pm, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "inflateEntryToDb");
    ZipEntryBase* e = entryAt(index);
    if (!e) return false;
    // The sink writes into out, which is not cleared here beforehand.
    OutputDataBuffer sink(&out);
    return e->_inflateToOutput(sink, pm, log, log.m_verboseLogging);
}
