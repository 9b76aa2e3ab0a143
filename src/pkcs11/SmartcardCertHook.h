// The smart-card and token services of the certificate component's card
// loading (x509/SmartcardServices.h), registered when the library loads.
#pragma once

class StringBuffer;

namespace smartcardcert {

// A card table consulted after the built-in one, for cards it does not
// list (JSON of the built-in table's form); empty text removes it. Used by
// the tests to map a virtual card to a software token.
bool setSecondCardTable(const StringBuffer& json);

}  // namespace smartcardcert
