/*
 * Walks a directory tree on demand, holding one open directory and a queue of those still to be
 * listed. beginIterate puts the base directory in the queue and moves to the first entry; each
 * advancePosition then takes the next entry from the reader, or opens the next queued directory
 * once the reader runs out. The path and size properties describe the entry the reader stands on,
 * so they have an answer only while m_doneIterating is false. BeginIterate must therefore come
 * first, and its entry be used before AdvancePosition is called.
 */
#include "files/ClsDirTree.h"

#include <climits>
#include <new>

#include "core/LogBase.h"
#include "platform/lvFilePath.h"

ClsDirTree* ClsDirTree::createNewCls() { return new (std::nothrow) ClsDirTree(); }

// Starting as done makes the entry properties answer empty, false or 0 before the first
// BeginIterate. The base is resolved now, so a later change of the process's directory does not
// move it.
ClsDirTree::ClsDirTree() : m_recurse(true), m_doneIterating(true) {
    XString here(".");
    _lvFilePath::GetFullPathname(here, m_baseDir, nullptr);
}

ClsDirTree::~ClsDirTree() {
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    m_reader.ffCloseDir2();
}

void ClsDirTree::get_BaseDir(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_baseDir);
}

// A walk under way goes on in its old tree, since the queue and m_currentDir hold full paths; the
// new base takes effect with the next BeginIterate.
void ClsDirTree::put_BaseDir(XString& path) {
    CritSecExitor cs(this);
    if (path.isEmpty())
        m_baseDir.clear();
    else
        _lvFilePath::GetFullPathname(path, m_baseDir, nullptr);
}

// Success means that a first entry is ready, so an empty base directory gives false just as one
// that cannot be opened does.
bool ClsDirTree::BeginIterate() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "BeginIterate");
    const bool ok = beginIterate(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDirTree::AdvancePosition() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AdvancePosition");
    return advancePosition(m_log);
}

bool ClsDirTree::beginIterate(LogBase& log) {
    // The public method already holds this lock, but other components call in here directly; the
    // lock has to allow the same thread to enter twice.
    CritSecExitor cs(this);
    m_doneIterating = true;
    if (m_baseDir.isEmpty()) {
        XString here(".");
        _lvFilePath::GetFullPathname(here, m_baseDir, nullptr);
    }
    log.LogDataX("baseDir", m_baseDir);
    // Whatever an earlier walk left behind, an open directory or queued paths, is dropped so that
    // the new one starts from the base alone.
    m_reader.ffCloseDir2();
    m_pending.clear();
    m_pending.emplace_back(m_baseDir.getUtf8());
    // Has to be cleared before the call below, which returns false at once when the walk is marked
    // as done.
    m_doneIterating = false;
    return advancePosition(log);
}

bool ClsDirTree::advancePosition(LogBase& log) {
    CritSecExitor cs(this);
    if (m_doneIterating) return false;
    for (;;) {
        // With b (a directory holding d.txt) and c.txt in the base, the calls give b, c.txt and
        // then d.txt: b is queued when it is met, and opened only after the base is exhausted.
        while (m_reader.isOpen() && m_reader.next(log)) {
            XString name;
            m_reader.getFfFilename(name, log);
            // Queuing "." or ".." would list the same directory again or climb out of the tree.
            if (name.equalsUtf8(".") || name.equalsUtf8("..")) continue;
            // Recurse is read for each directory as it is met, so switching it off midway still
            // lists those already queued.
            if (m_reader.isDirectory() && m_recurse) {
                XString sub;
                _lvFilePath::CombineDirAndFilepath(m_currentDir, name, sub);
                m_pending.emplace_back(sub.getUtf8());
            }
            return true;
        }
        m_reader.ffCloseDir2();
        if (m_pending.empty()) {
            m_doneIterating = true;
            return false;
        }
        m_currentDir.setFromSbUtf8(m_pending.front());
        m_pending.pop_front();
        XString dir;
        dir.copyFromX(m_currentDir);
        const char last = static_cast<char>(dir.getUtf8Sb().lastChar());
        // The root path already ends in a slash and must not get a second one.
        if (last != '/' && last != '\\') dir.appendUtf8("/");
        // A directory that cannot be opened is passed over (logged).
        m_reader.open(dir, log);
    }
}

// Takes no lock of its own; the property getters call it with the lock held.
void ClsDirTree::fullPath(XString& out) {
    out.clear();
    if (m_doneIterating) return;
    XString name;
    m_reader.getFfFilename(name, m_log);
    _lvFilePath::CombineDirAndFilepath(m_currentDir, name, out);
}

void ClsDirTree::relativePath(XString& out) {
    out.clear();
    if (m_doneIterating) return;
    StringBuffer dir(m_currentDir.getUtf8());
    // With base /data and current directory /data/sub, this leaves "/sub", the next line makes it
    // "sub", and f.txt becomes sub/f.txt. For entries directly in the base nothing is left but the
    // name.
    dir.replaceFirstOccurance(m_baseDir.getUtf8(), "", false);
    if (dir.beginsWith("/")) dir.removeChunk(0, 1);
    XString rel, name;
    rel.setFromSbUtf8(dir);
    m_reader.getFfFilename(name, m_log);
    _lvFilePath::CombineDirAndFilename(rel, name, out);
}

int64_t ClsDirTree::entrySize() { return m_doneIterating ? 0 : m_reader.getFileSize64(); }

bool ClsDirTree::get_IsDirectory() {
    CritSecExitor cs(this);
    return !m_doneIterating && m_reader.isDirectory();
}

int ClsDirTree::get_FileSize32() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FileSize32");
    const int64_t size = entrySize();
    // A file of 3,000,000,000 bytes gives 0 here, the same as an empty file; FileSize64 tells them
    // apart.
    return size > INT_MAX ? 0 : static_cast<int>(size);
}

int64_t ClsDirTree::get_FileSize64() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FileSize64");
    return entrySize();
}

void ClsDirTree::get_FileSizeStr(XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FileSizeStr");
    out.clear();
    // After the end the text is empty, where the numeric properties give 0.
    if (!m_doneIterating) out.appendInt64(entrySize());
}

void ClsDirTree::get_RelativePath(XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "RelativePath");
    relativePath(out);
}

void ClsDirTree::get_FullPath(XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FullPath");
    fullPath(out);
}

void ClsDirTree::get_FullUncPath(XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FullUncPath");
    XString full;
    fullPath(full);
    out.clear();
    // After the end fullPath gives an empty path, and there is nothing to build a long path from.
    if (!full.isEmpty()) _lvFilePath::buildLongPath(full, out, &m_log);
}
