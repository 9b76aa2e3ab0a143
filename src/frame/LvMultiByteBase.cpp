#include "lumvek/LvMultiByteBase.h"

#include "core/LumvekObject.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "frame/LvUtf8Default.h"
#include "frame/LvWrapperSupport.h"
#include "lumvek/LvString.h"
#include "text/lvUtf.h"

namespace {

const char kNotValid[] = "Not a valid Lumvek object.";

}  // namespace

LvMultiByteBase::LvMultiByteBase()
    : m_impl(nullptr), m_base(nullptr), m_utf8(lvNewHolderUtf8()), m_resultIdx(0), m_resultString(),
      m_mbMagic(kValidWord) {}

LvMultiByteBase::~LvMultiByteBase() {
    if (!isValid()) return;
    releaseImpl();
    clearResultStrings();
    lvClearValidWord(m_mbMagic);
}

void LvMultiByteBase::releaseImpl() {
    if (m_base && m_base->checkObjectValidity()) m_base->deleteSelf();
    m_base = nullptr;
    m_impl = nullptr;
}

bool LvMultiByteBase::get_Utf8() { return isValid() && m_utf8; }

void LvMultiByteBase::put_Utf8(bool utf8) {
    if (isValid()) m_utf8 = utf8;
}

bool LvMultiByteBase::get_LastMethodSuccess() { return isValid() && m_base && m_base->get_LastMethodSuccess(); }

void LvMultiByteBase::put_LastMethodSuccess(bool success) {
    if (isValid() && m_base) m_base->put_LastMethodSuccess(success);
}

bool LvMultiByteBase::get_VerboseLogging() { return isValid() && m_base && m_base->get_VerboseLogging(); }

void LvMultiByteBase::put_VerboseLogging(bool verbose) {
    if (isValid() && m_base) m_base->put_VerboseLogging(verbose);
}

void LvMultiByteBase::LastErrorText(LvString& out) {
    if (isValid())
        lvw::logForm(m_base, lvw::kLogText, lvw::textOf(out));
    else
        lvw::textOf(out).setFromUtf8(kNotValid);
}

void LvMultiByteBase::LastErrorXml(LvString& out) {
    if (isValid())
        lvw::logForm(m_base, lvw::kLogXml, lvw::textOf(out));
    else
        lvw::textOf(out).setFromUtf8(kNotValid);
}

void LvMultiByteBase::LastErrorHtml(LvString& out) {
    if (isValid())
        lvw::logForm(m_base, lvw::kLogHtml, lvw::textOf(out));
    else
        lvw::textOf(out).setFromUtf8(kNotValid);
}

const char* LvMultiByteBase::lastErrorText() {
    if (!isValid()) return kNotValid;
    LvString* s = lvw::takeSlot(*this);
    if (!s) return nullptr;
    LastErrorText(*s);
    return rtnMbString(s);
}

const char* LvMultiByteBase::lastErrorXml() {
    if (!isValid()) return kNotValid;
    LvString* s = lvw::takeSlot(*this);
    if (!s) return nullptr;
    LastErrorXml(*s);
    return rtnMbString(s);
}

const char* LvMultiByteBase::lastErrorHtml() {
    if (!isValid()) return kNotValid;
    LvString* s = lvw::takeSlot(*this);
    if (!s) return nullptr;
    LastErrorHtml(*s);
    return rtnMbString(s);
}

bool LvMultiByteBase::SaveLastError(const char* path) {
    if (!isValid() || !m_base) return false;
    XString p;
    p.setFromDual(path, m_utf8);
    return m_base->SaveLastError(p);
}

void LvMultiByteBase::get_DebugLogFilePath(LvString& out) {
    XString& text = lvw::textOf(out);
    if (!isValid())
        text.setFromUtf8(kNotValid);
    else if (m_base)
        m_base->get_DebugLogFilePath(text);
    else
        text.clear();
}

const char* LvMultiByteBase::debugLogFilePath() {
    if (!isValid()) return kNotValid;
    LvString* s = lvw::takeSlot(*this);
    if (!s) return nullptr;
    get_DebugLogFilePath(*s);
    return rtnMbString(s);
}

void LvMultiByteBase::put_DebugLogFilePath(const char* path) {
    if (!isValid() || !m_base) return;
    XString p;
    p.setFromDual(path, m_utf8);
    m_base->put_DebugLogFilePath(p);
}

void LvMultiByteBase::get_Version(LvString& out) {
    XString& text = lvw::textOf(out);
    if (!isValid())
        text.setFromUtf8(kNotValid);
    else if (m_base)
        m_base->get_Version(text);
    else
        text.clear();
}

const char* LvMultiByteBase::version() {
    if (!isValid()) return kNotValid;
    LvString* s = lvw::takeSlot(*this);
    if (!s) return nullptr;
    get_Version(*s);
    return rtnMbString(s);
}

void LvMultiByteBase::setLastErrorProgrammingLanguage(int code) {
    ClsBase::m_progLang.store(code);
    if (code == 13) g_allow_4byte_utf8 = false;
}

void* LvMultiByteBase::getImpl() const { return isValid() ? m_impl : nullptr; }

int LvMultiByteBase::nextIdx() { return isValid() ? lvw::advanceRing(m_resultIdx, m_resultString, true) : 0; }

const char* LvMultiByteBase::rtnMbString(LvString* s) {
    if (!s) return nullptr;
    return m_utf8 ? s->getUtf8() : s->getAnsi();
}

void LvMultiByteBase::clearResultStrings() {
    for (LvString*& s : m_resultString) {
        delete s;
        s = nullptr;
    }
    m_resultIdx = 0;
}
