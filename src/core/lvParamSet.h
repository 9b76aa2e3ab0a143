// An ordered list of name/value pairs that owns them: request parameters,
// query strings and template substitutions. Names compare exactly
// (case-sensitive) and may repeat when the caller allows it. No lock: the
// owner serialises access.
#pragma once

#include "core/ExtPtrArray.h"
#include "core/LumvekObject.h"

class LogBase;
class StringBuffer;
class StringPair;

class _lvParamSet : public NonRefCountedObj, public LumvekQSorter {
public:
    enum { kByNameAscending = 10, kByNameDescending = 11 };

    _lvParamSet();
    ~_lvParamSet() override;
    _lvParamSet(const _lvParamSet&) = delete;
    _lvParamSet& operator=(const _lvParamSet&) = delete;

    static _lvParamSet* createNewObject();

    int getNumParams() const { return m_params.getSize(); }
    // False for a null name. Without allowDuplicates every pair of that name
    // goes first; the new pair is appended at the end.
    bool addParam(const char* name, const char* value, bool allowDuplicates);
    // The first pair of that name; -1 when none or for a null name.
    int indexOfParam(const char* name) const;
    // Appends the value of the first pair of that name; false when absent.
    bool getParam(const char* name, StringBuffer& out) const;
    // Appends pair i's name and value; false when there is no pair i.
    bool getParamByIndex(int i, StringBuffer& nameOut, StringBuffer& valueOut) const;
    // Removes the first pair of that name, or all of them; false only for a
    // null name.
    bool removeParam(const char* name, bool all);
    void clearAllParams();
    // Replaces, pair by pair in order, every occurrence of the name in text
    // by the value, each pass working on the result of the ones before.
    bool substituteParams(StringBuffer& text) const;
    // By name, byte order.
    void sortParams(bool ascending);
    int qsortCompare(int kind, const void* a, const void* b) override;
    // Replaces the pairs with copies of other's.
    bool copyFrom(const _lvParamSet& other);

private:
    StringPair* pairAt(int i) const;
    bool appendPair(const char* name, const char* value);

    ExtPtrArray m_params;
};
