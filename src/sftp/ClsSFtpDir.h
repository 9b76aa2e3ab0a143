// The listing of one remote directory: the entries of the FXP_NAME replies
// of one directory read, filtered by name, with the path the directory was
// opened under; sortable by name, size or time.
#pragma once

#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"
#include "frame/ClsBase.h"

class ClsSFtpFile;
class DataBuffer;
class XString;
class _lvSFtpFile;

class ClsSFtpDir : public ClsBase, public LumvekQSorter {
public:
    static constexpr int kClassNumber = 19;
    static ClsSFtpDir* createNewCls();
    ~ClsSFtpDir() override;

    // Appends the entries of one FXP_NAME reply (its bytes from the length
    // field on). Names matching none of mustMatch (when it has patterns) or
    // one of mustNotMatch are dropped after their attributes were read;
    // "." and ".." are dropped unless includeDotDirs. count receives the
    // count the reply announced. Entries appended before a failure stay.
    bool loadSshFxpName(bool quiet, bool includeDotDirs, int version, const StringBuffer& charsetName,
                        const DataBuffer& reply, ExtPtrArraySb& mustMatch, ExtPtrArraySb& mustNotMatch, uint32_t& count,
                        LogBase& log);
    void setOriginalPath(const StringBuffer& path);

    int get_NumFilesAndDirs();
    void get_OriginalPath(XString& out);
    bool GetFilename(int index, XString& out);
    // A new entry object the caller owns; null outside the list.
    ClsSFtpFile* GetFileObject(int index);
    // field: "lastMod", "nocase", "size", "lastAcc" or "create" (tested in
    // that order, any case, as substrings); anything else sorts by name.
    void Sort(XString& field, bool ascending);

    int qsortCompare(int kind, const void* a, const void* b) override;

private:
    ClsSFtpDir();
    bool loadEntry(bool quiet, bool includeDotDirs, int version, int codePage, const DataBuffer& reply, uint32_t& idx,
                   uint32_t i, ExtPtrArraySb& mustMatch, ExtPtrArraySb& mustNotMatch, LogBase& log);
    _lvSFtpFile* entryAt(int index) const;

    ExtPtrArray m_entries;  // of _lvSFtpFile, owned
    StringBuffer m_originalPath;
};
