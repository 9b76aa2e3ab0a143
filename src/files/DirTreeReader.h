// The directory reader of the tree walk: the file layer's reader, with
// entries whose type the file system does not report examined without
// following links (a link is passed over, as where the type is reported,
// so a link cannot lead the walk into a cycle), and an entry that cannot be
// examined skipped with its reason logged while the rest are still listed.
#pragma once

#include "platform/lvFindFile.h"

class DirTreeReader : public _lvFindFile {
public:
    // Opens the directory, not yet standing on an entry; false (logged)
    // when it cannot be opened.
    bool open(XString& dirPath, LogBase& log);
    // Stands on the next directory or regular file; false at the end.
    bool next(LogBase& log);
    bool isOpen() const { return m_dir.isOpen(); }
};
