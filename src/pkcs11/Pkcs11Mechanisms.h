// Names of the token's mechanism types, as Discover lists them.
#pragma once

#include "core/StringBuffer.h"
#include "pkcs11/Pkcs11Types.h"

namespace p11 {

// The standard name of a mechanism type, or its eight upper-case hex digits.
void mechanismName(CK_MECHANISM_TYPE type, StringBuffer& out);

}  // namespace p11
