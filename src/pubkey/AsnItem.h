// The item names of the node tree, used by the OCSP and DER item code: an
// AsnItem is an Asn1 node (reference-counted: release with decRefCount).
#pragma once

#include "pubkey/Asn1.h"

using AsnItem = Asn1;
