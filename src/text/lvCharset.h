// One chosen charset: its code page, canonical name and byte-order-mark
// choice. Components embed it wherever they keep a charset setting.
#pragma once

#include <cstdint>

#include "core/LumvekObject.h"
#include "core/StringBuffer.h"

class _lvCharset : public LumvekObject {
public:
    // What a "bom-" / "no-bom-" prefix of the name asked for; the writers
    // that turn text into bytes read it.
    enum { kBomUnstated = 0, kBomWrite = 1, kBomOmit = 2 };

    _lvCharset() : m_codePage(0), m_bomChoice(kBomUnstated) {}

    void copy(const _lvCharset& other);
    // Never null; empty when unset.
    const char* getName() const { return m_name.getString(); }
    int getCodePage() const { return m_codePage; }
    int getBomChoice() const { return m_bomChoice; }
    // Code page 0, name emptied; the byte-order-mark choice stays.
    void clear();
    // Exact comparison with the stored name; null equals an empty name.
    bool equals(const char* name) const;
    // The code page with its canonical name, or 0 and empty when it has none.
    void setByCodePage(int codePage);
    // A name, with an optional "bom-"/"bom:" or "no-bom-"/"no-bom:" prefix;
    // null or empty means "ansi", "default" and "x-user-defined" mean no
    // charset. False (code page 0) for an unknown name.
    bool setByName(const char* name);
    bool isBinary() const { return false; }

private:
    StringBuffer m_name;
    int32_t m_codePage;
    int32_t m_bomChoice;
};
