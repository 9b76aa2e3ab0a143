#include "lumvek/LvUtf16Base.h"

#include "core/XString.h"
#include "frame/ClsBase.h"
#include "frame/LvWrapperSupport.h"
#include "lumvek/LvString.h"

LvUtf16Base::LvUtf16Base() : m_impl(nullptr), m_base(nullptr), m_resultIdx(0), m_resultString() {}

LvUtf16Base::~LvUtf16Base() {
    releaseImpl();
    for (LvString*& s : m_resultString) {
        delete s;
        s = nullptr;
    }
}

void LvUtf16Base::releaseImpl() {
    if (m_base && m_base->checkObjectValidity()) m_base->deleteSelf();
    m_base = nullptr;
    m_impl = nullptr;
}

bool LvUtf16Base::get_LastMethodSuccess() { return m_base && m_base->get_LastMethodSuccess(); }

void LvUtf16Base::put_LastMethodSuccess(bool success) {
    if (m_base) m_base->put_LastMethodSuccess(success);
}

bool LvUtf16Base::get_VerboseLogging() { return m_base && m_base->get_VerboseLogging(); }

void LvUtf16Base::put_VerboseLogging(bool verbose) {
    if (m_base) m_base->put_VerboseLogging(verbose);
}

void LvUtf16Base::LastErrorText(LvString& out) { lvw::logForm(m_base, lvw::kLogText, lvw::textOf(out)); }

void LvUtf16Base::LastErrorXml(LvString& out) { lvw::logForm(m_base, lvw::kLogXml, lvw::textOf(out)); }

void LvUtf16Base::LastErrorHtml(LvString& out) { lvw::logForm(m_base, lvw::kLogHtml, lvw::textOf(out)); }

const uint16_t* LvUtf16Base::lastErrorText() {
    return lvw::ringText(*this, [&](LvString& s) { LastErrorText(s); });
}

const uint16_t* LvUtf16Base::lastErrorXml() {
    return lvw::ringText(*this, [&](LvString& s) { LastErrorXml(s); });
}

const uint16_t* LvUtf16Base::lastErrorHtml() {
    return lvw::ringText(*this, [&](LvString& s) { LastErrorHtml(s); });
}

bool LvUtf16Base::SaveLastError(const uint16_t* path) { return m_base && m_base->SaveLastError(lvw::Text(path)); }

void LvUtf16Base::get_DebugLogFilePath(LvString& out) {
    XString& text = lvw::textOf(out);
    if (m_base)
        m_base->get_DebugLogFilePath(text);
    else
        text.clear();
}

const uint16_t* LvUtf16Base::debugLogFilePath() {
    return lvw::ringText(*this, [&](LvString& s) { get_DebugLogFilePath(s); });
}

void LvUtf16Base::put_DebugLogFilePath(const uint16_t* path) {
    if (m_base) m_base->put_DebugLogFilePath(lvw::Text(path));
}

void LvUtf16Base::get_Version(LvString& out) {
    XString& text = lvw::textOf(out);
    if (m_base)
        m_base->get_Version(text);
    else
        text.clear();
}

const uint16_t* LvUtf16Base::version() {
    return lvw::ringText(*this, [&](LvString& s) { get_Version(s); });
}

void LvUtf16Base::setLastErrorProgrammingLanguage(int code) { ClsBase::m_progLang.store(code); }

void LvUtf16Base::dispose() {
    if (m_base && m_base->checkObjectValidity()) m_base->dotNetDispose();
}

int LvUtf16Base::nextIdx() { return lvw::advanceRing(m_resultIdx, m_resultString, false); }

const uint16_t* LvUtf16Base::rtnUtf16(LvString* s) {
    return s ? reinterpret_cast<const uint16_t*>(s->getUtf16()) : nullptr;
}
