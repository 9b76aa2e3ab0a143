// Helpers of the JSON tests: owned components, text in and out.
#pragma once

#include <memory>
#include <string>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "json/ClsJsonArray.h"
#include "json/ClsJsonObject.h"

namespace jsontest {

struct Release {
    void operator()(ClsBase* c) const {
        if (c) c->deleteSelf();
    }
};
using Obj = std::unique_ptr<ClsJsonObject, Release>;
using Arr = std::unique_ptr<ClsJsonArray, Release>;

inline Obj newObject() { return Obj(ClsJsonObject::createNewCls()); }
inline Arr newArray() { return Arr(ClsJsonArray::createNewCls()); }

// An XString argument that lives for one call.
class X {
public:
    explicit X(const std::string& utf8) { m_x.setFromUtf8N(utf8.data(), static_cast<int>(utf8.size())); }
    operator XString&() { return m_x; }

private:
    XString m_x;
};

inline std::string str(XString& x) { return std::string(x.getUtf8(), x.getSizeUtf8()); }
inline std::string str(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

inline Obj parse(const std::string& json) {
    Obj o = newObject();
    o->Load(X(json));
    return o;
}

inline std::string emit(ClsJsonObject& o) {
    XString out;
    o.Emit(out);
    return str(out);
}

inline std::string emit(ClsJsonArray& a) {
    XString out;
    a.Emit(out);
    return str(out);
}

inline std::string stringOf(ClsJsonObject& o, const std::string& path) {
    XString out;
    o.StringOf(X(path), out);
    return str(out);
}

inline std::string logText(ClsBase& c) {
    XString out;
    c.get_LastErrorText(out);
    return str(out);
}

}  // namespace jsontest
