// The root of the library's public C++ classes.
#pragma once

#include "lumvek/LvExport.h"

class LV_EXPORT LvObject {
public:
    LvObject();
    // A copy starts without a text of its own.
    LvObject(const LvObject&);
    LvObject& operator=(const LvObject&);
    virtual ~LvObject();

    // Hands back the text it is given, for bindings that route constant text
    // through an object call.
    const char* objcUtf8(const char* text);
    // Frees the object's temporary text.
    void objcUtf8_free();

private:
    char* m_tempText;  // owned; null unless set
};
