// The Utf8 flag that a new public holder (LvString, LvByteData) starts with.
#pragma once

#include "frame/ClsBase.h"
#include "frame/LvSettings.h"

// Bindings 13 and 15 always speak UTF-8; every other binding starts with
// the process-wide DefaultUtf8 setting.
inline bool lvNewHolderUtf8() {
    const int code = ClsBase::m_progLang.load();
    return code == 13 || code == 15 || LvSettings::m_utf8;
}
