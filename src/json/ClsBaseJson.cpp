// The component base's LastJsonData: it hands out a JSON object, so it is
// defined with the JSON component and the frame needs nothing above it.
#include "frame/ClsBase.h"
#include "json/ClsJsonObject.h"

ClsJsonObject* ClsBase::LastJsonData() {
    CritSecExitor cs(this);
    return m_log.cloneLastJsonData();
}
