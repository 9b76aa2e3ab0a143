// The file-access component's object and everything that works on its one
// open file.
#include "files/ClsFileAccess.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "platform/FileSys.h"
#include "platform/FileSysLog.h"
#include "platform/Psdk.h"
#include "text/lvCharset.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

namespace {

// Serves both as the default for an empty charset name and as the value by which AppendSb knows
// that no conversion is needed.
constexpr int kUtf8CodePage = 65001;
// Room that readAppend reserves beyond the bytes it expects; it counts in the overflow test there.
constexpr uint32_t kReadSlack = 32;

// FileOpenErrorMsg by FileOpenError; the texts, trailing blanks included,
// are what callers compare against.
const char* const kOpenErrorTexts[] = {
    "Success.",
    "Access denied.",
    "File not found.",
    "General (non-specific) open error.",
    "File aleady exists.",
    "Path refers to a directory and the access requested involves writing",
    "Too many symbolic links were encountered in resolving path.",
    "The process already has the maximum number of files open.",
    "Pathname is too long.",
    "The system limit on the total number of open files has been reached. ",
    "Pathname refers to a device special file and no corresponding device exists.",
    "Insufficient kernel memory was available. ",
    "Pathname was to be created but the device containing pathname has no room for the new file. ",
    "A component used as a directory in pathname is not, in fact, a directory.",
    "Pathname refers to a regular file, too large to be opened",
    "Pathname refers to a file on a read-only filesystem and write access was requested. ",
    "Pathname refers to an executable image which is currently being executed and write access was requested. ",
};

// The component counts a refused permission as a denial, where the file
// layer's common table calls it a general error.
int openErrorCode(int err) {
    // Tested before the common table is asked, so both codes give the "Access denied." text.
    if (err == EACCES || err == EPERM) return kOpenAccessDenied;
    return FileSys::openErrorFromErrno(err);
}

// How one open mode maps to the system calls. flags is used alone for the first try, and
// createFlags is added only when the file does not exist.
struct ModeFlags {
    int flags;
    int createFlags;  // 0: the mode never creates
    int permissions;
    // Goes to fdopen, so it must agree with the access in flags. fdopen does not truncate for "w";
    // O_TRUNC in flags does that.
    const char* streamMode;
    const char* failContext;
};

}  // namespace

ClsFileAccess* ClsFileAccess::createNewCls() { return new (std::nothrow) ClsFileAccess(); }

ClsFileAccess::ClsFileAccess() : m_endOfFile(false), m_lockFileOnOpen(false), m_fileOpenError(0), m_fragmentOffset(0) {}

ClsFileAccess::~ClsFileAccess() {
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    m_file.closeHandle();
}

void ClsFileAccess::get_FileOpenErrorMsg(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_fileOpenErrorMsg);
}

// Reads the state of the process, not of this object, so it needs no lock.
void ClsFileAccess::get_CurrentDir(XString& out) { FileSys::getCurrentDir(out); }

// Every open starts here, so a failed one leaves no file open, not even the file from before. The
// error of the previous open is cleared as well.
void ClsFileAccess::resetForOpen() {
    m_fileOpenError = 0;
    m_fileOpenErrorMsg.clear();
    m_fragmentOffset = 0;
    m_file.closeHandle();
    m_endOfFile = false;
}

// ---- opening ----

bool ClsFileAccess::OpenForRead(XString& path) { return openInMode(OpenMode::Read, "OpenForRead", path); }
bool ClsFileAccess::OpenForWrite(XString& path) { return openInMode(OpenMode::Write, "OpenForWrite", path); }
bool ClsFileAccess::OpenForReadWrite(XString& path) {
    return openInMode(OpenMode::ReadWrite, "OpenForReadWrite", path);
}
bool ClsFileAccess::OpenForAppend(XString& path) { return openInMode(OpenMode::Append, "OpenForAppend", path); }

bool ClsFileAccess::openInMode(OpenMode mode, const char* methodName, XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, methodName);
    LogBase& log = m_log;
    resetForOpen();

    // Indexed by the numeric value of OpenMode, so the rows must stay in the order Read, Write,
    // ReadWrite, Append. The permissions are those asked for at creation, which the process's
    // umask narrows: 0666 under a umask of 022 gives 0644.
    static const ModeFlags kModes[] = {
        {O_RDONLY, 0, 0, "r", "fopen_failed"},
        {O_WRONLY | O_TRUNC, O_CREAT, 0666, "w", "fopen_failed"},
        // Read-write files may hold what only their owner should see.
        {O_RDWR, O_CREAT, 0600, "r+", "open_failed"},
        {O_RDWR | O_APPEND, O_CREAT, 0666, "a+", "fopen_failed"},
    };
    const ModeFlags& m = kModes[static_cast<int>(mode)];
    StringBuffer utf8(path.getUtf8());
    const char* p = utf8.getString();

    // An existing file is opened without O_CREAT, so a file this open
    // creates is known and can be removed again when the open fails later.
    bool created = false;
    int fd = Psdk::lv_open(p, m.flags, 0);
    if (fd < 0 && errno == ENOENT && m.createFlags) {
        // O_EXCL makes success proof that this call created the file. Without it, a file made by
        // another process since the first try could be taken for ours and removed in the cleanup
        // below.
        fd = Psdk::lv_open(p, m.flags | m.createFlags | O_EXCL, m.permissions);
        // Another process made it in between: open what is there.
        if (fd < 0 && errno == EEXIST)
            fd = Psdk::lv_open(p, m.flags, 0);
        else
            created = fd >= 0;
    }
    FILE* fp = nullptr;
    // Saved at once, because the calls that follow can overwrite errno.
    int err = errno;
    if (fd >= 0) {
        fp = fdopen(fd, m.streamMode);
        if (!fp) {
            err = errno;
            // A failed fdopen does not take the descriptor over, so it is closed here; err was
            // saved first, since close may set errno too.
            close(fd);
        }
    }
    if (fp) {
        m_file.takeFp(fp);
        // Random access needs a file that can be positioned, so one that cannot seek is refused
        // now instead of at the first FileSeek. EIO stands in as the reported error.
        if (mode == OpenMode::ReadWrite && !m_file.setFilePointerAbsolute(0, &log)) {
            m_file.closeHandle();
            err = EIO;
        }
    }
    if (!m_file.isHandleOpen()) {
        // Only a file this call made is removed; one that existed before stays.
        if (created) unlink(p);
        m_fileOpenError = openErrorCode(err);
        if (err == ENOENT) fslog::notFoundPath(&log, p);
        {
            LogContextExitor fail(log, m.failContext);
            // Puts the saved error back for LogLastErrorOS, since closing, unlinking and logging
            // may have changed errno by now.
            errno = err;
            log.LogLastErrorOS();
            log.LogError("Failed to open file.");
            log.LogData("path", p);
        }
        if (mode == OpenMode::ReadWrite) log.LogError("Failed to open file for read/write (random access)");
    }
    // The code indexes the table directly, so any value openErrorCode can return needs an entry
    // there. After a successful open the code is still 0, which gives "Success.".
    m_fileOpenErrorMsg.setFromUtf8(kOpenErrorTexts[m_fileOpenError]);
    const bool ok = m_file.isHandleOpen();
    logSuccessFailure(ok);
    return ok;
}

// Refuses whatever the arguments are, but only after resetForOpen, so a file that was open before
// the call is closed.
bool ClsFileAccess::FileOpen(XString&, int, int, int, int) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FileOpen");
    resetForOpen();
    m_log.LogError("Not implemented for Linux.");
    return false;
}

// Leaves FileOpenError and its text alone, so the result of the last open can still be asked for.
void ClsFileAccess::FileClose() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FileClose");
    m_file.closeHandle();
    m_endOfFile = false;
}

// ---- reading ----

bool ClsFileAccess::readAppend(int n, DataBuffer& out, LogBase& log) {
    // A count of zero is logged but succeeds, even with no file open, and leaves the end-of-file
    // flag as it was.
    if (n == 0) {
        log.LogError("Requested number of bytes is zero");
        return true;
    }
    if (n < 0) {
        log.LogError("The number of bytes to read cannot be negative.");
        log.LogDataLong("numBytes", n);
        return false;
    }
    if (!m_file.isHandleOpen()) {
        log.LogError("No file is open.");
        return false;
    }
    // Memory is reserved for what the file can still give, never for the
    // whole count a caller names.
    uint32_t want = static_cast<uint32_t>(n);
    const int64_t size = m_file.fileSize64(&log);
    const int64_t pos = m_file.ftell64(&log);
    // With 500 bytes in the file and the position at 200, a request for 1,000,000 lowers want to
    // 300. When the size or position cannot be told, want stays at the full count.
    if (size >= 0 && pos >= 0) {
        const int64_t left = size > pos ? size - pos : 0;
        if (left < want) want = static_cast<uint32_t>(left);
    }
    const uint32_t have = out.getSize();
    // Compared by subtraction because have + want + kReadSlack could wrap around in 32 bits and
    // reserve far too little. want comes from an int, so adding the slack to it cannot wrap.
    if (want + kReadSlack > UINT32_MAX - have || !out.ensureBuffer(have + want + kReadSlack)) {
        log.MemoryAllocFailed(__LINE__, want + kReadSlack);
        return false;
    }
    m_endOfFile = false;
    // A file that grew since its size was read gives up to n bytes still.
    uint32_t total = 0;
    bool eof = false;
    // Runs towards n and not want, since want is only the estimate used for the reservation. The
    // data pointer is fetched anew on each pass because ensureBuffer may have moved the buffer.
    while (total < static_cast<uint32_t>(n) && !eof) {
        const uint32_t room = static_cast<uint32_t>(n) - total;
        uint32_t piece = room < LumvekHandle::kMaxReadPiece ? room : LumvekHandle::kMaxReadPiece;
        // Grows by one piece at a time, so a huge n on a short file costs at most a piece more
        // than the reservation.
        if (out.getBufSize() - out.getSize() < piece && !out.ensureBuffer(out.getSize() + piece)) {
            log.MemoryAllocFailed(__LINE__, piece);
            return false;
        }
        uint32_t got = 0;
        // On a read error the pieces already added stay in out.
        if (!m_file.readBytesToBuf32(out.getData2() + out.getSize(), piece, got, eof, &log)) return false;
        out.addToSize(got);
        total += got;
    }
    // Only a short read sets the flag. Reading exactly 100 bytes from a 100-byte file leaves it
    // false; the next read gets nothing, sets it, and still returns true.
    if (total < static_cast<uint32_t>(n)) m_endOfFile = true;
    return true;
}

bool ClsFileAccess::FileRead(int maxNumBytes, DataBuffer& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FileRead");
    out.clear();
    return readAppend(maxNumBytes, out, m_log);
}

// Appends to what binData already holds, where FileRead clears its buffer first.
bool ClsFileAccess::FileReadBd(int maxNumBytes, ClsBinData& binData) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FileReadBd");
    // Locks the component first and the data object second, as the other methods with a data
    // object do; keep that order, since the reverse elsewhere could deadlock.
    CritSecExitor csData(&binData);
    return readAppend(maxNumBytes, binData.m_data, m_log);
}

// ---- writing ----

bool ClsFileAccess::writeBytes(const void* bytes, uint32_t count, LogBase& log) {
    if (!m_file.isHandleOpen()) {
        log.LogError("File not open");
        return false;
    }
    // Comes after the open check, so writing nothing succeeds only while a file is open.
    if (count == 0) return true;
    return m_file.writeFile64(bytes, count, nullptr, &log);
}

bool ClsFileAccess::FileWrite(DataBuffer& bytes) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FileWrite");
    return writeBytes(bytes.getData2(), bytes.getSize(), m_log);
}

// Does the same as FileWrite and differs only in the name of its log context.
bool ClsFileAccess::FileWrite2(DataBuffer& bytes) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FileWrite2");
    return writeBytes(bytes.getData2(), bytes.getSize(), m_log);
}

bool ClsFileAccess::FileWriteBd(ClsBinData& binData, int offset, int numBytes) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FileWriteBd");
    CritSecExitor csData(&binData);
    const DataBuffer& data = binData.m_data;
    // A negative offset counts as 0.
    const uint32_t start = offset < 0 ? 0 : static_cast<uint32_t>(offset);
    // Empty data always ends here with false, while AppendBd treats it as a successful write of
    // nothing.
    if (start >= data.getSize()) return false;
    const uint32_t rest = data.getSize() - start;
    // With 10 bytes and offset 4, numBytes 3 writes 3 bytes. A count of 0, a negative one, or 9,
    // which is more than remain, writes the remaining 6.
    const uint32_t count = numBytes >= 1 && static_cast<uint32_t>(numBytes) <= rest ? numBytes : rest;
    return writeBytes(data.getData2() + start, count, m_log);
}

bool ClsFileAccess::AppendBd(ClsBinData& binData) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendBd");
    CritSecExitor csData(&binData);
    return writeBytes(binData.m_data.getData2(), binData.m_data.getSize(), m_log);
}

bool ClsFileAccess::appendConverted(XString& text, int codePage, LogBase& log) {
    DataBuffer bytes;
    // The whole text is converted before anything is written, so a failed conversion leaves the
    // file unchanged.
    if (!text.getConverted_cp(codePage, bytes)) {
        log.LogError("Failed to convert the text to the charset.");
        log.LogDataLong("codePage", codePage);
        return false;
    }
    return writeBytes(bytes.getData2(), bytes.getSize(), log);
}

bool ClsFileAccess::AppendAnsi(XString& text) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendAnsi");
    // The bytes depend on the machine's ANSI code page, so the same text may be written
    // differently elsewhere.
    return appendConverted(text, Psdk::getAnsiCodePage(), m_log);
}

// An empty name is UTF-8; a name no charset answers to is refused.
bool ClsFileAccess::charsetCodePage(XString& charset, int& codePage, LogBase& log) {
    codePage = kUtf8CodePage;
    if (charset.isEmpty()) return true;
    _lvCharset cs;
    // A charset that is known by name but has no positive code page is refused as well, since the
    // conversion is chosen by that number.
    if (!cs.setByName(charset.getUtf8()) || cs.getCodePage() <= 0) {
        log.LogError("Unrecognized charset.");
        log.LogDataX("charset", charset);
        return false;
    }
    codePage = cs.getCodePage();
    return true;
}

bool ClsFileAccess::AppendText(XString& text, XString& charset) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendText");
    int codePage = 0;
    // An unknown charset stops here, before anything is converted or written.
    return charsetCodePage(charset, codePage, m_log) && appendConverted(text, codePage, m_log);
}

bool ClsFileAccess::AppendSb(ClsStringBuilder& sb, XString& charset) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendSb");
    // Held until the write is done, because the UTF-8 path below hands the builder's own buffer to
    // the file.
    CritSecExitor csSb(&sb);
    int codePage = 0;
    if (!charsetCodePage(charset, codePage, m_log)) return false;
    if (codePage != kUtf8CodePage) return appendConverted(sb.m_str, codePage, m_log);
    StringBuffer& utf8 = sb.m_str.getUtf8Sb();
    // UTF-8 text needs no conversion, so it is written without building a second copy.
    return writeBytes(utf8.getString(), utf8.getSize(), m_log);
}

// Writes at the current position and does not check that this is the start, so the caller must do
// it before the first text.
bool ClsFileAccess::AppendUtf8BOM() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendUtf8BOM");
    static const unsigned char kBom[] = {0xEF, 0xBB, 0xBF};
    return writeBytes(kBom, sizeof kBom, m_log);
}

bool ClsFileAccess::AppendUnicodeBOM() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendUnicodeBOM");
    // The byte order mark of UTF-16 little-endian; text appended after it has to be in that
    // encoding to match.
    static const unsigned char kBom[] = {0xFF, 0xFE};
    return writeBytes(kBom, sizeof kBom, m_log);
}

// ---- positioning ----

bool ClsFileAccess::FileSeek(int offset, int origin) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FileSeek");
    if (!m_file.isHandleOpen()) {
        m_log.LogError("No file is open.");
        return false;
    }
    // Origins 1 and 2 are relative moves that differ in the last argument. Any other value, not
    // just 0, makes offset an absolute position. The end-of-file flag is not touched, as it tells
    // of the last read.
    if (origin == 1) return m_file.setFilePointerRelative(offset, &m_log, false);
    if (origin == 2) return m_file.setFilePointerRelative(offset, &m_log, true);
    return m_file.setFilePointerAbsolute(offset, &m_log);
}

bool ClsFileAccess::Truncate() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Truncate");
    if (!m_file.isHandleOpen()) {
        m_log.LogError("File not open");
        return false;
    }
    // The file is cut at the current position: standing at 40 in a 100-byte file keeps the first
    // 40 bytes. If the position cannot be read, nothing is cut.
    const int64_t pos = m_file.ftell64(&m_log);
    return pos >= 0 && m_file.truncate(pos, &m_log);
}

// ---- blocks ----

int ClsFileAccess::GetNumBlocks(int blockSize) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetNumBlocks");
    // Failures give -1 because 0 is a real answer, the one for an empty file.
    if (blockSize <= 0) {
        m_log.LogError("Invalid blockSize (0 or negative)");
        return -1;
    }
    if (!m_file.isHandleOpen()) {
        m_log.LogError("No file is open.");
        return -1;
    }
    const int64_t size = m_file.fileSize64(&m_log);
    if (size < 0) {
        m_log.LogError("Unable to get file size.");
        return -1;
    }
    // Rounds up for a partial last block: 10 bytes in blocks of 4 give 2 + 1 = 3, while 8 bytes
    // give 2. Adding the remainder test avoids the overflow that size + blockSize - 1 could meet.
    const int64_t blocks = size / blockSize + (size % blockSize ? 1 : 0);
    // Small blocks on a large file can get here: 3,000,000,000 bytes in blocks of 1 exceed an int.
    if (blocks > INT_MAX) {
        m_log.LogError("The number of blocks does not fit in a 32-bit integer.");
        m_log.LogDataInt64("numBlocks", blocks);
        return -1;
    }
    return static_cast<int>(blocks);
}

bool ClsFileAccess::readBlockInto(int blockIndex, int blockSize, DataBuffer& out, LogBase& log) {
    if (blockIndex < 0) {
        log.LogError("blockIndex cannot be negative.");
        return false;
    }
    if (blockSize <= 0) {
        log.LogError("Invalid blockSize (0 or negative)");
        return false;
    }
    if (!m_file.isHandleOpen()) {
        log.LogError("No file is open.");
        return false;
    }
    const int64_t size = m_file.fileSize64(&log);
    if (size < 0) {
        log.LogError("Unable to get file size.");
        return false;
    }
    // Widened before multiplying: block 3,000,000 of size 1,000 starts at 3,000,000,000, which an
    // int cannot hold.
    const int64_t start = static_cast<int64_t>(blockIndex) * blockSize;
    // Index 0 of an empty file fails here too, in keeping with a block count of 0.
    if (start >= size) {
        log.LogError("Position beyond end of file.");
        return false;
    }
    // Moves the file's one position, so a FileRead after a successful block read goes on behind
    // that block.
    if (!m_file.setFilePointerAbsolute(start, &log)) {
        log.LogError("Unable to set file pointer");
        log.LogDataInt64("pos64", start);
        log.LogDataInt64("sz64", size);
        return false;
    }
    // The last block may be short: with 10 bytes and blocks of 4, block 2 starts at 8 and asks for
    // 2 bytes.
    const uint32_t toRead =
        size - start < blockSize ? static_cast<uint32_t>(size - start) : static_cast<uint32_t>(blockSize);
    if (!out.ensureBuffer(toRead)) {
        log.LogError("Failed to allocate memory.");
        return false;
    }
    uint32_t got = 0;
    bool eof = false;
    m_endOfFile = false;
    // Stores at the start of the buffer instead of appending, so callers must pass an empty one.
    const bool readOk = m_file.readBytesToBuf32(out.getData2(), toRead, got, eof, &log);
    // The bytes were stored past the buffer's recorded size, so the size is set by hand. It is
    // done before the check below, so after a short read out holds what did arrive.
    out.setDataSize_CAUTION(got);
    // Set only when the file gave less than its size promised; a short last block that is read in
    // full leaves the flag false.
    if (got < toRead) m_endOfFile = true;
    if (!readOk || got != toRead) {
        log.LogDataLong("blockIndex", blockIndex);
        log.LogDataLong("blockSize", blockSize);
        log.LogDataUint32("szToRead32", toRead);
        log.LogDataUint32("numBytesRead", got);
        log.LogError("Did not read the entire block.");
        return false;
    }
    return true;
}

bool ClsFileAccess::ReadBlock(int blockIndex, int blockSize, DataBuffer& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ReadBlock");
    // Cleared before the checks, so a refused index or size leaves out empty and not with an
    // earlier block.
    out.clear();
    return readBlockInto(blockIndex, blockSize, out, m_log);
}

bool ClsFileAccess::ReadBlockBd(int blockIndex, int blockSize, ClsBinData& binData) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ReadBlockBd");
    CritSecExitor csData(&binData);
    // Replaces the contents, unlike FileReadBd, which adds to them.
    binData.m_data.clear();
    return readBlockInto(blockIndex, blockSize, binData.m_data, m_log);
}
