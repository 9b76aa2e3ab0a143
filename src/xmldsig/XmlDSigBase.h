// What the signature verifier and generator share: the document-profile
// flags and the transforms, which work on the UTF-8 text of a document.
#pragma once

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "pkcs/CmsOptions.h"

class ClsXml;
class XmlCanon;

class _clsXmlDSigBase : public ClsBase, public _clsCades {
public:
    ~_clsXmlDSigBase() override;

    // Sets the profile flags from marker texts of the document.
    void detectSpecial(const StringBuffer& text, LogBase& log);
    // The part of text that the tax-document and customs profiles sign on
    // its own: the "DTE" or "doda" element around the byte offset at (a
    // signature in it). False when no profile asks for one or none encloses
    // at; view and base (its offset in text) are then the whole text.
    bool profileView(const StringBuffer& text, unsigned at, StringBuffer& view, unsigned& base, LogBase& log) const;

    // The fragment that stands for every element marked authenticate="true".
    static constexpr const char* kAuthenticateFragment = " authenticate";

    // Canonicalizes text in place by the algorithm identifier (inclusive
    // 1.0 or 1.1, exclusive, with or without comments); transform, when
    // given, supplies the exclusive PrefixList. fragmentId selects an
    // element (empty: the whole document). False for an identifier that
    // names no canonicalization this code performs.
    bool transformCanonicalize(ClsXml* transform, StringBuffer& text, const char* algorithm, const char* fragmentId,
                               LogBase& log);
    // The XPath and XPath Filter 2.0 expressions that exclude signature
    // elements, carried out by cutting those elements from the text; any
    // other expression is refused (false).
    bool transformXPath(ClsXml& transform, StringBuffer& text, const char* algorithm, const char* xpath, LogBase& log);
    // count(ancestor-or-self::P:N | here()/ancestor::P:N[1]) >
    // count(ancestor-or-self::P:N): every node but those of the N element
    // around the signature that holds the expression. True with N (the
    // local name) for an expression of that form.
    // The last edit before a reference digest, for message forms that
    // digest less than their transforms select.
    static void postProcessTransformedXml(StringBuffer& text, LogBase& log);
    // Cuts the SOAP and ebXML elements addressed to the next actor, which
    // it may change or drop in transit (at most 13 of them).
    static void removeEbXmlFragments(StringBuffer& text);
    static bool enclosingXPathName(const StringBuffer& xpath, StringBuffer& localName);
    // Cuts from text the innermost element of that local name around the
    // byte offset; false (logged) when there is none.
    static bool removeEnclosing(StringBuffer& text, unsigned offset, const char* localName, LogBase& log);
    // "not(//ancestor-or-self::P:N)" gives P:N with the key empty, and
    // "not(//ancestor-or-self::P:N[Q:K='V'])" also Q:K and V; false for
    // any other expression.
    static bool excludedElementXPath(const StringBuffer& xpath, StringBuffer& qname, StringBuffer& keyQname,
                                     StringBuffer& keyValue);
    // The canonicalization mode an algorithm identifier names, or 0.
    static int canonModeOf(const char* algorithm);
    // Turns a canonicalization identifier into its form without comments;
    // the exclusive one keeps the '#' its identifier ends with.
    static void dropWithComments(StringBuffer& algorithm);
    void applySortingBug(XmlCanon& canon, LogBase& log) const;
    // Removes the carriage-return references that some signers write
    // into base64 text (the reader keeps character references as written).
    static void cleanBase64(StringBuffer& b64);
    // Replaces out (a secure buffer) with the key text decoded by the named
    // encoding; empty when it does not decode.
    static bool decodeHmacKey(XString& key, XString& encoding, DataBuffer& out, LogBase& log);

    bool m_forceSortingBug;
    bool m_dupSortingBug;
    bool m_noSortingRetry;
    bool m_skSignedDoc;
    bool m_stpDocument;
    bool m_sunatUbl;
    // Tax documents whose DTE element is signed as a document of its own.
    bool m_dteProfile;
    // Customs declarations whose doda element is signed on its own.
    bool m_dodaProfile;
    // Invoices of the ZATCA form: the signature covers the invoice hash.
    bool m_zatca;
    int m_dnFormat;

    // Host names of outside services, in the namespaces of the documents
    // they define, that mark those documents' profiles.
    // Tax documents and customs-portal declarations:
    static constexpr const char* kDteMarkerHost = "www.sii.cl";
    static constexpr const char* kDodaMarkerHost = "doda.customs.example";
    // The Polish finance ministry, central register of document forms and
    // tax administration's application site, and the Italian electronic
    // health record: their signers sort attributes by their names as
    // written.
    static constexpr const char* kFinanceMinistryHost = "mf.gov.pl";
    static constexpr const char* kCentralRegisterHost = "crd.gov.pl";
    static constexpr const char* kTaxPortalHost = "podatki.gov.pl";
    static constexpr const char* kHealthRecordHost = "fascicolosanitario.gov.it";
    static constexpr const char* kSortingBugMarkerHosts[4] = {kFinanceMinistryHost, kCentralRegisterHost,
                                                              kTaxPortalHost, kHealthRecordHost};
    // The Polish health-information centre, whose signers always sort so.
    static constexpr const char* kHealthInfoMarkerHost = "csioz.gov.pl";
    // The Polish e-health platform.
    static constexpr const char* kEHealthPlatformHost = "ezdrowie.gov.pl";

protected:
    _clsXmlDSigBase();
};
