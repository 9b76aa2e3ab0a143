#include "lumvek/LvObject.h"

LvObject::LvObject() : m_tempText(nullptr) {}

LvObject::LvObject(const LvObject&) : m_tempText(nullptr) {}

LvObject& LvObject::operator=(const LvObject&) { return *this; }

LvObject::~LvObject() { objcUtf8_free(); }

const char* LvObject::objcUtf8(const char* text) { return text; }

void LvObject::objcUtf8_free() {
    delete[] m_tempText;
    m_tempText = nullptr;
}
