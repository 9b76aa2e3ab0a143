#include "frame/LvAsyncSupport.h"

#include "frame/PevCallbackRouter.h"

namespace lvw {

ProgressEvent* asyncRouter(const LvClassWithCallbacksU& w) {
    return PevCallbackRouter::createNewObject(LvWrapperAccess::eventWeakPtr(w), LvWrapperAccess::eventKind(w));
}

}  // namespace lvw
