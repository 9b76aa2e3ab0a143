/*
 * Both markers ignore their text and return without changing state.
 */
#include "core/lvFault.h"

namespace lvfault {

void badObject(const char*) {}

void corruptObject(const char*) {}

}  // namespace lvfault
