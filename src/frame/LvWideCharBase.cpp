#include "lumvek/LvWideCharBase.h"

#include "core/XString.h"
#include "frame/ClsBase.h"
#include "frame/LvWrapperSupport.h"
#include "lumvek/LvString.h"
#include "text/lvUtf.h"

LvWideCharBase::LvWideCharBase() : m_impl(nullptr), m_base(nullptr), m_resultIdx(0), m_resultString() {}

LvWideCharBase::~LvWideCharBase() {
    releaseImpl();
    for (LvString*& s : m_resultString) {
        delete s;
        s = nullptr;
    }
}

void LvWideCharBase::releaseImpl() {
    if (m_base && m_base->checkObjectValidity()) m_base->deleteSelf();
    m_base = nullptr;
    m_impl = nullptr;
}

bool LvWideCharBase::get_LastMethodSuccess() { return m_base && m_base->get_LastMethodSuccess(); }

void LvWideCharBase::put_LastMethodSuccess(bool success) {
    if (m_base) m_base->put_LastMethodSuccess(success);
}

bool LvWideCharBase::get_VerboseLogging() { return m_base && m_base->get_VerboseLogging(); }

void LvWideCharBase::put_VerboseLogging(bool verbose) {
    if (m_base && m_base->checkObjectValidity()) m_base->put_VerboseLogging(verbose);
}

void LvWideCharBase::LastErrorText(LvString& out) { lvw::logForm(m_base, lvw::kLogText, lvw::textOf(out)); }

void LvWideCharBase::LastErrorXml(LvString& out) { lvw::logForm(m_base, lvw::kLogXml, lvw::textOf(out)); }

void LvWideCharBase::LastErrorHtml(LvString& out) { lvw::logForm(m_base, lvw::kLogHtml, lvw::textOf(out)); }

const wchar_t* LvWideCharBase::lastErrorText() {
    LvString* s = lvw::takeSlot(*this);
    if (!s) return nullptr;
    LastErrorText(*s);
    return rtnWideString(s);
}

const wchar_t* LvWideCharBase::lastErrorXml() {
    LvString* s = lvw::takeSlot(*this);
    if (!s) return nullptr;
    LastErrorXml(*s);
    return rtnWideString(s);
}

const wchar_t* LvWideCharBase::lastErrorHtml() {
    LvString* s = lvw::takeSlot(*this);
    if (!s) return nullptr;
    LastErrorHtml(*s);
    return rtnWideString(s);
}

bool LvWideCharBase::SaveLastError(const wchar_t* path) {
    if (!m_base) return false;
    XString p;
    p.setFromWideStr(path);
    return m_base->SaveLastError(p);
}

void LvWideCharBase::get_DebugLogFilePath(LvString& out) {
    XString& text = lvw::textOf(out);
    if (m_base)
        m_base->get_DebugLogFilePath(text);
    else
        text.clear();
}

const wchar_t* LvWideCharBase::debugLogFilePath() {
    LvString* s = lvw::takeSlot(*this);
    if (!s) return nullptr;
    get_DebugLogFilePath(*s);
    return rtnWideString(s);
}

void LvWideCharBase::put_DebugLogFilePath(const wchar_t* path) {
    if (!m_base) return;
    XString p;
    p.setFromWideStr(path);
    m_base->put_DebugLogFilePath(p);
}

void LvWideCharBase::get_Version(LvString& out) {
    XString& text = lvw::textOf(out);
    if (m_base)
        m_base->get_Version(text);
    else
        text.clear();
}

const wchar_t* LvWideCharBase::version() {
    LvString* s = lvw::takeSlot(*this);
    if (!s) return nullptr;
    get_Version(*s);
    return rtnWideString(s);
}

void LvWideCharBase::setLastErrorProgrammingLanguage(int code) {
    ClsBase::m_progLang.store(code);
    if (code == 13) g_allow_4byte_utf8 = false;
}

int LvWideCharBase::nextIdx() { return lvw::advanceRing(m_resultIdx, m_resultString, false); }

const wchar_t* LvWideCharBase::rtnWideString(LvString* s) { return s ? s->getUnicode() : nullptr; }
