// Reading the hashtable from its XML form, through the map.
#include "core/LumvekCritSec.h"
#include "core/lvHashMap.h"
#include "frame/ClsBase.h"
#include "util/ClsHashtable.h"
#include "util/ClsStringBuilder.h"

bool ClsHashtable::AddFromXmlSb(ClsStringBuilder& sb) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddFromXmlSb");
    if (!checkMap()) return false;
    CritSecExitor csSb(&sb);
    return m_map->fromXmlSb(sb.m_str, m_log);
}
