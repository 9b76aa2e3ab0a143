// A UBL invoice of the kind the ZATCA form signs, and the python3 helpers
// (lxml, python3-cryptography) that recompute what that form's signature
// covers, for the tests of the verifier and of the generator.
#pragma once

#include <string>

namespace dsigtest {

// The invoice, with signature (a ds:Signature, or nothing) inside its
// signature information.
inline std::string ublInvoice(const std::string& signature) {
    const std::string ubl = "urn:oasis:names:specification:ubl:";
    const std::string xsd = ubl + "schema:xsd:";
    return "<Invoice xmlns=\"" + xsd + "Invoice-2\" xmlns:cac=\"" + xsd + "CommonAggregateComponents-2\" xmlns:cbc=\"" +
           xsd + "CommonBasicComponents-2\" xmlns:ext=\"" + xsd +
           "CommonExtensionComponents-2\">\n"
           "<ext:UBLExtensions><ext:UBLExtension><ext:ExtensionURI>" +
           ubl +
           "dsig:enveloped:xades</ext:ExtensionURI><ext:ExtensionContent><sig:UBLDocumentSignatures xmlns:sig=\"" +
           xsd + "CommonSignatureComponents-2\" xmlns:sac=\"" + xsd + "SignatureAggregateComponents-2\" xmlns:sbc=\"" +
           xsd + "SignatureBasicComponents-2\"><sac:SignatureInformation><cbc:ID>" + ubl + "signature:1</cbc:ID>" +
           signature +
           "</sac:SignatureInformation></sig:UBLDocumentSignatures></ext:ExtensionContent></ext:UBLExtension>"
           "</ext:UBLExtensions>\n"
           "<cbc:ProfileID>reporting:1.0</cbc:ProfileID>\n<cbc:ID>INV-1001</cbc:ID>\n"
           "<cac:AdditionalDocumentReference><cbc:ID>ICV</cbc:ID><cbc:UUID>46</cbc:UUID>"
           "</cac:AdditionalDocumentReference>\n"
           "<cac:AdditionalDocumentReference><cbc:ID>QR</cbc:ID><cac:Attachment>"
           "<cbc:EmbeddedDocumentBinaryObject mimeCode=\"text/plain\">QRDATA</cbc:EmbeddedDocumentBinaryObject>"
           "</cac:Attachment></cac:AdditionalDocumentReference>\n"
           "<cac:Signature><cbc:ID>" +
           ubl + "signature:Invoice</cbc:ID><cbc:SignatureMethod>" + ubl +
           "dsig:enveloped:xades</cbc:SignatureMethod></cac:Signature>\n"
           "<cac:LegalMonetaryTotal><cbc:PayableAmount currencyID=\"SAR\">115.00</cbc:PayableAmount>"
           "</cac:LegalMonetaryTotal>\n</Invoice>";
}

// Python defining ns, b64 and the three values of the form:
// invoice_hash(text), the SHA-256 of the canonical invoice without its
// extensions, its signature reference and its QR reference;
// properties_digest(sp), the base64 of the hexadecimal SHA-256 of the
// exclusive canonical SignedProperties with the first DigestMethod as an
// empty-element tag; cert_digest(certB64), the same form over the
// certificate's base64 text.
inline const char* ublPython() {
    return "import base64, hashlib\n"
           "from lxml import etree\n"
           "b64 = lambda b: base64.b64encode(b).decode()\n"
           "ubl = 'urn:oasis:names:specification:ubl:schema:xsd:'\n"
           "ns = {'ext': ubl + 'CommonExtensionComponents-2', 'cac': ubl + 'CommonAggregateComponents-2',\n"
           "      'cbc': ubl + 'CommonBasicComponents-2', 'ds': 'http://www.w3.org/2000/09/xmldsig#',\n"
           "      'xades': 'http://uri.etsi.org/01903/v1.3.2#'}\n"
           "def invoice_hash(text):\n"
           "    inv = etree.fromstring(text)\n"
           "    for path in ('//ext:UBLExtensions', '//cac:Signature', \"//cac:AdditionalDocumentReference[cbc:ID='QR']\"):\n"
           "        for e in inv.xpath(path, namespaces=ns):\n"
           "            parent, prev = e.getparent(), e.getprevious()\n"
           "            if e.tail and prev is not None: prev.tail = (prev.tail or '') + e.tail\n"
           "            elif e.tail: parent.text = (parent.text or '') + e.tail\n"
           "            parent.remove(e)\n"
           "    return hashlib.sha256(etree.tostring(inv, method='c14n')).digest()\n"
           "hex_digest = lambda b: b64(hashlib.sha256(b).hexdigest().encode())\n"
           "def properties_digest(sp):\n"
           "    text = etree.tostring(sp, method='c14n', exclusive=True).decode()\n"
           "    return hex_digest(text.replace('></ds:DigestMethod>', '/>', 1).encode())\n"
           "cert_digest = lambda certB64: hex_digest(certB64.encode())\n";
}

}  // namespace dsigtest
