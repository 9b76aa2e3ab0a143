// The directory-tree component: walks a tree breadth first, one entry at a
// time. The entries of a directory come in the order the directory gives
// them; a sub-directory is an entry when it is met and, with Recurse, is
// listed after everything queued before it. Only directories and regular
// files are entries; symbolic links are passed over, so the walk never
// leaves the tree or loops.
#pragma once

#include <cstdint>
#include <deque>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "files/DirTreeReader.h"
#include "frame/ClsBase.h"

class ClsDirTree : public ClsBase {
public:
    // Null when memory runs out.
    static ClsDirTree* createNewCls();
    ~ClsDirTree() override;

    // ---- Properties ----
    void get_BaseDir(XString& out);
    // Kept as the canonical full path, or as given when it cannot be
    // resolved; empty means the current directory at the next BeginIterate.
    void put_BaseDir(XString& path);
    bool get_Recurse() const { return m_recurse; }
    void put_Recurse(bool on) { m_recurse = on; }
    bool get_DoneIterating() const { return m_doneIterating; }
    bool get_IsDirectory();
    // 0 when the size does not fit in a signed 32-bit integer.
    int get_FileSize32();
    int64_t get_FileSize64();
    void get_FileSizeStr(XString& out);
    void get_RelativePath(XString& out);
    void get_FullPath(XString& out);
    void get_FullUncPath(XString& out);

    // ---- Methods ----
    bool BeginIterate();
    bool AdvancePosition();

    // ---- For other components: the same steps with the caller's log ----
    bool beginIterate(LogBase& log);
    bool advancePosition(LogBase& log);

private:
    ClsDirTree();
    void relativePath(XString& out);
    void fullPath(XString& out);
    int64_t entrySize();

    XString m_baseDir;
    bool m_recurse;
    bool m_doneIterating;
    // Directories still to be listed, as UTF-8 full paths.
    std::deque<StringBuffer> m_pending;
    DirTreeReader m_reader;
    XString m_currentDir;
};
