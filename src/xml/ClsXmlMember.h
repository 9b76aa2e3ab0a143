// The protocol of the light public members, for the component's own files:
// component lock, log cleared with a context named after the member, the
// tree check, then the document lock around the body. Without a tree the
// member gives its result type's empty value.
#pragma once

#include <type_traits>

#include "xml/ClsXml.h"
#include "xml/TreeNode.h"

template <class Body>
auto ClsXml::lightMember(const char* member, Body body) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, member);
    using Result = decltype(body());
    if (!assert_m_tree(m_log)) {
        if constexpr (std::is_void_v<Result>)
            return;
        else
            return Result{};
    }
    CritSecExitor doc(m_tree->validTreeInfo());
    return body();
}
