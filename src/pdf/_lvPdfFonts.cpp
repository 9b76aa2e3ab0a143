// The standard fonts that signature appearances and the AcroForm name
// (no font program is embedded) and the /Differences encodings that give
// the upper half of a Windows code page its glyph names.

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfN2.h"
#include "pdf/_lvPdfObject.h"

namespace {

// Glyph names (Adobe Glyph List) of the bytes 128 to 255, each after a
// "/", per code page; the first entry also stands for unlisted code pages.
struct CodePageGlyphs {
    // Compared for equality by upperHalfGlyphs, so related code pages do not stand in for each
    // other; a number without a row gets the first one.
    uint32_t codePage;
    // The adjacent literals of a row join into one string, which createDocEncoding places right
    // after the number 128. Position alone ties a name to its byte: in the Western row euro is
    // 128, .notdef is 129 and quotesinglbase is 130. A byte without a character therefore needs
    // its /.notdef, since leaving it out would move each later name down by one.
    const char* names;
};
// A row needs 128 names to reach byte 255, and nothing in the code counts them, so an edit must
// keep the count and the order. The same glyph can sit at different bytes in different rows: euro
// is 128 in the Western row but 136 in the Cyrillic one. The Western row has to stay first,
// because the fallback takes index 0 and not the number 1252. New code pages can be added after it
// in any order, as the lookup scans the whole table.
const CodePageGlyphs kUpperHalfGlyphs[] = {
    // Western
    {1252,
     "/euro/.notdef/quotesinglbase/florin/quotedblbase/ellipsis/dagger/daggerdbl/circumflex/perthousand"
     "/Scaron/guilsinglleft/OE/.notdef/Zcaron/.notdef/.notdef/quoteleft/quoteright/quotedblleft"
     "/quotedblright/bullet/endash/emdash/tilde/trademark/scaron/guilsinglright/oe/.notdef/zcaron"
     "/Ydieresis/nonbreakingspace/exclamdown/cent/sterling/currency/yen/brokenbar/section/dieresis"
     "/copyright/ordfeminine/guillemotleft/logicalnot/softhyphen/registered/overscore/degree/plusminus"
     "/twosuperior/threesuperior/acute/mu1/paragraph/periodcentered/cedilla/onesuperior/ordmasculine"
     "/guillemotright/onequarter/onehalf/threequarters/questiondown/Agrave/Aacute/Acircumflex/Atilde"
     "/Adieresis/Aring/AE/Ccedilla/Egrave/Eacute/Ecircumflex/Edieresis/Igrave/Iacute/Icircumflex/Idieresis"
     "/Eth/Ntilde/Ograve/Oacute/Ocircumflex/Otilde/Odieresis/multiply/Oslash/Ugrave/Uacute/Ucircumflex"
     "/Udieresis/Yacute/Thorn/germandbls/agrave/aacute/acircumflex/atilde/adieresis/aring/ae/ccedilla"
     "/egrave/eacute/ecircumflex/edieresis/igrave/iacute/icircumflex/idieresis/eth/ntilde/ograve/oacute"
     "/ocircumflex/otilde/odieresis/divide/oslash/ugrave/uacute/ucircumflex/udieresis/yacute/thorn"
     "/ydieresis"},
    // Central European
    {1250,
     "/euro/.notdef/quotesinglbase/.notdef/quotedblbase/ellipsis/dagger/daggerdbl/.notdef/perthousand"
     "/Scaron/guilsinglleft/Sacute/Tcaron/Zcaron/Zacute/.notdef/quoteleft/quoteright/quotedblleft"
     "/quotedblright/bullet/endash/emdash/.notdef/trademark/scaron/guilsinglright/sacute/tcaron/zcaron"
     "/zacute/nonbreakingspace/caron/breve/Lslash/currency/Aogonek/brokenbar/section/dieresis/copyright"
     "/Scedilla/guillemotleft/logicalnot/softhyphen/registered/Zdotaccent/degree/plusminus/ogonek/lslash"
     "/acute/mu1/paragraph/periodcentered/cedilla/aogonek/scedilla/guillemotright/Lcaron/hungarumlaut"
     "/lcaron/zdotaccent/Racute/Aacute/Acircumflex/Abreve/Adieresis/Lacute/Cacute/Ccedilla/Ccaron/Eacute"
     "/Eogonek/Edieresis/Ecaron/Iacute/Icircumflex/Dcaron/Dslash/Nacute/Ncaron/Oacute/Ocircumflex"
     "/Ohungarumlaut/Odieresis/multiply/Rcaron/Uring/Uacute/Uhungarumlaut/Udieresis/Yacute/Tcommaaccent"
     "/germandbls/racute/aacute/acircumflex/abreve/adieresis/lacute/cacute/ccedilla/ccaron/eacute/eogonek"
     "/edieresis/ecaron/iacute/icircumflex/dcaron/dmacron/nacute/ncaron/oacute/ocircumflex/ohungarumlaut"
     "/odieresis/divide/rcaron/uring/uacute/uhungarumlaut/udieresis/yacute/tcommaaccent/dotaccent"},
    // Cyrillic
    {1251,
     "/afii10051/afii10052/quotesinglbase/gjecyrillic/quotedblbase/ellipsis/dagger/daggerdbl/euro"
     "/perthousand/afii10058/guilsinglleft/afii10059/afii10061/afii10060/afii10145/djecyrillic/quoteleft"
     "/quoteright/quotedblleft/quotedblright/bullet/endash/emdash/.notdef/trademark/ljecyrillic"
     "/guilsinglright/njecyrillic/kjecyrillic/tshecyrillic/dzhecyrillic/nonbreakingspace/afii10062"
     "/ushortcyrillic/afii10057/currency/afii10050/brokenbar/section/afii10023/copyright/afii10053"
     "/guillemotleft/logicalnot/softhyphen/registered/afii10056/degree/plusminus/afii10055/icyrillic"
     "/gheupturncyrillic/mu1/paragraph/periodcentered/iocyrillic/numero/ecyrillic/guillemotright"
     "/jecyrillic/afii10054/dzecyrillic/yicyrillic/afii10017/afii10018/afii10019/afii10020/afii10021"
     "/afii10022/afii10024/afii10025/afii10026/afii10027/afii10028/afii10029/afii10030/afii10031/afii10032"
     "/afii10033/afii10034/afii10035/afii10036/afii10037/afii10038/afii10039/afii10040/afii10041/afii10042"
     "/afii10043/afii10044/afii10045/afii10046/afii10047/afii10048/afii10049/afii10065/becyrillic"
     "/vecyrillic/gecyrillic/decyrillic/iecyrillic/zhecyrillic/zecyrillic/iicyrillic/iishortcyrillic"
     "/kacyrillic/elcyrillic/emcyrillic/encyrillic/ocyrillic/pecyrillic/ercyrillic/escyrillic/tecyrillic"
     "/ucyrillic/efcyrillic/khacyrillic/tsecyrillic/checyrillic/shacyrillic/shchacyrillic/hardsigncyrillic"
     "/yericyrillic/softsigncyrillic/ereversedcyrillic/iucyrillic/iacyrillic"},
    // Greek
    {1253,
     "/euro/.notdef/quotesinglbase/florin/quotedblbase/ellipsis/dagger/daggerdbl/.notdef/perthousand"
     "/.notdef/guilsinglleft/.notdef/.notdef/.notdef/.notdef/.notdef/quoteleft/quoteright/quotedblleft"
     "/quotedblright/bullet/endash/emdash/.notdef/trademark/.notdef/guilsinglright/.notdef/.notdef/.notdef"
     "/.notdef/nonbreakingspace/dieresistonos/Alphatonos/sterling/currency/yen/brokenbar/section/dieresis"
     "/copyright/.notdef/guillemotleft/logicalnot/softhyphen/registered/horizontalbar/degree/plusminus"
     "/twosuperior/threesuperior/tonos/mu1/paragraph/periodcentered/Epsilontonos/Etatonos/Iotatonos"
     "/guillemotright/Omicrontonos/onehalf/Upsilontonos/Omegatonos/iotadieresistonos/Alpha/Beta/Gamma"
     "/Deltagreek/Epsilon/Zeta/Eta/Theta/Iota/Kappa/Lambda/Mu/Nu/Xi/Omicron/Pi/Rho/.notdef/Sigma/Tau"
     "/Upsilon/Phi/Chi/Psi/Omegagreek/Iotadieresis/Upsilondieresis/alphatonos/epsilontonos/etatonos"
     "/iotatonos/upsilondieresistonos/alpha/beta/gamma/delta/epsilon/zeta/eta/theta/iota/kappa/lambda"
     "/mugreek/nu/xi/omicron/pi/rho/sigmafinal/sigma/tau/upsilon/phi/chi/psi/omega/iotadieresis"
     "/upsilondieresis/omicrontonos/upsilontonos/omegatonos/.notdef"},
    // Turkish
    {1254,
     "/euro/.notdef/quotesinglbase/florin/quotedblbase/ellipsis/dagger/daggerdbl/circumflex/perthousand"
     "/Scaron/guilsinglleft/OE/.notdef/.notdef/.notdef/.notdef/quoteleft/quoteright/quotedblleft"
     "/quotedblright/bullet/endash/emdash/tilde/trademark/scaron/guilsinglright/oe/.notdef/.notdef"
     "/Ydieresis/nonbreakingspace/exclamdown/cent/sterling/currency/yen/brokenbar/section/dieresis"
     "/copyright/ordfeminine/guillemotleft/logicalnot/softhyphen/registered/overscore/degree/plusminus"
     "/twosuperior/threesuperior/acute/mu1/paragraph/periodcentered/cedilla/onesuperior/ordmasculine"
     "/guillemotright/onequarter/onehalf/threequarters/questiondown/Agrave/Aacute/Acircumflex/Atilde"
     "/Adieresis/Aring/AE/Ccedilla/Egrave/Eacute/Ecircumflex/Edieresis/Igrave/Iacute/Icircumflex/Idieresis"
     "/Gbreve/Ntilde/Ograve/Oacute/Ocircumflex/Otilde/Odieresis/multiply/Oslash/Ugrave/Uacute/Ucircumflex"
     "/Udieresis/Idotaccent/Scedilla/germandbls/agrave/aacute/acircumflex/atilde/adieresis/aring/ae"
     "/ccedilla/egrave/eacute/ecircumflex/edieresis/igrave/iacute/icircumflex/idieresis/gbreve/ntilde"
     "/ograve/oacute/ocircumflex/otilde/odieresis/divide/oslash/ugrave/uacute/ucircumflex/udieresis"
     "/dotlessi/scedilla/ydieresis"},
    // Hebrew
    {1255,
     "/euro/.notdef/quotesinglbase/florin/quotedblbase/ellipsis/dagger/daggerdbl/circumflex/perthousand"
     "/.notdef/guilsinglleft/.notdef/.notdef/.notdef/.notdef/.notdef/quoteleft/quoteright/quotedblleft"
     "/quotedblright/bullet/endash/emdash/tilde/trademark/.notdef/guilsinglright/.notdef/.notdef/.notdef"
     "/.notdef/nonbreakingspace/exclamdown/cent/sterling/sheqelhebrew/yen/brokenbar/section/dieresis"
     "/copyright/multiply/guillemotleft/logicalnot/softhyphen/registered/overscore/degree/plusminus"
     "/twosuperior/threesuperior/acute/mu1/paragraph/periodcentered/cedilla/onesuperior/divide"
     "/guillemotright/onequarter/onehalf/threequarters/questiondown/shevawidehebrew/hatafsegolwidehebrew"
     "/hatafpatahwidehebrew/hatafqamatswidehebrew/hiriqwidehebrew/tserewidehebrew/segolwidehebrew"
     "/patahwidehebrew/qamatswidehebrew/holamwidehebrew/.notdef/qubutswidehebrew/dageshhebrew"
     "/siluqlefthebrew/maqafhebrew/rafehebrew/paseqhebrew/shindothebrew/sindothebrew/sofpasuqhebrew"
     "/vavvavhebrew/vavyodhebrew/yodyodhebrew/gereshhebrew/gershayimhebrew/.notdef/.notdef/.notdef/.notdef"
     "/.notdef/.notdef/.notdef/alefhebrew/bethebrew/gimelhebrew/dalethebrew/hehebrew/vavhebrew/zayinhebrew"
     "/hethebrew/tethebrew/yodhebrew/finalkafhebrew/kafhebrew/lamedhebrew/finalmemhebrew/memhebrew"
     "/finalnunhebrew/nunhebrew/samekhhebrew/ayinhebrew/finalpehebrew/pehebrew/finaltsadihebrew"
     "/tsadihebrew/qofhebrew/reshhebrew/shinhebrew/tavhebrew/.notdef/.notdef/afii299/afii300/.notdef"},
    // Arabic
    {1256,
     "/euro/peharabic/quotesinglbase/florin/quotedblbase/ellipsis/dagger/daggerdbl/circumflex/perthousand"
     "/tteharabic/guilsinglleft/OE/tcheharabic/jeharabic/ddalarabic/gafarabic/quoteleft/quoteright"
     "/quotedblleft/quotedblright/bullet/endash/emdash/.notdef/trademark/rreharabic/guilsinglright/oe"
     "/zerowidthnonjoiner/afii301/noonghunnaarabic/nonbreakingspace/commaarabic/cent/sterling/currency/yen"
     "/brokenbar/section/dieresis/copyright/.notdef/guillemotleft/logicalnot/softhyphen/registered"
     "/overscore/degree/plusminus/twosuperior/threesuperior/acute/mu1/paragraph/periodcentered/cedilla"
     "/onesuperior/semicolonarabic/guillemotright/onequarter/onehalf/threequarters/questionarabic"
     "/hehaltonearabic/hamzalowarabic/alefmaddaabovearabic/alefhamzaabovearabic/wawhamzaabovearabic"
     "/alefhamzabelowarabic/yehhamzaabovearabic/alefarabic/beharabic/tehmarbutaarabic/teharabic/theharabic"
     "/jeemarabic/haharabic/khaharabic/dalarabic/thalarabic/reharabic/zainarabic/seenarabic/sheenarabic"
     "/sadarabic/dadarabic/multiply/taharabic/zaharabic/ainarabic/ghainarabic/tatweelarabic/feharabic"
     "/qafarabic/kafarabic/agrave/lamarabic/acircumflex/meemarabic/noonarabic/heharabic/wawarabic/ccedilla"
     "/egrave/eacute/ecircumflex/edieresis/alefmaksuraarabic/yeharabic/icircumflex/idieresis"
     "/fathatanarabic/dammatanarabic/kasratanarabic/fathalowarabic/ocircumflex/dammalowarabic/kasraarabic"
     "/divide/shaddaarabic/ugrave/sukunarabic/ucircumflex/udieresis/afii299/afii300/yehbarreearabic"},
    // Baltic
    {1257,
     "/euro/.notdef/quotesinglbase/.notdef/quotedblbase/ellipsis/dagger/daggerdbl/.notdef/perthousand"
     "/.notdef/guilsinglleft/.notdef/dieresis/caron/cedilla/.notdef/quoteleft/quoteright/quotedblleft"
     "/quotedblright/bullet/endash/emdash/.notdef/trademark/.notdef/guilsinglright/.notdef/overscore"
     "/ogonek/.notdef/nonbreakingspace/.notdef/cent/sterling/currency/.notdef/brokenbar/section/Oslash"
     "/copyright/Rcommaaccent/guillemotleft/logicalnot/softhyphen/registered/AE/degree/plusminus"
     "/twosuperior/threesuperior/acute/mu1/paragraph/periodcentered/oslash/onesuperior/rcommaaccent"
     "/guillemotright/onequarter/onehalf/threequarters/ae/Aogonek/Iogonek/Amacron/Cacute/Adieresis/Aring"
     "/Eogonek/Emacron/Ccaron/Eacute/Zacute/Edotaccent/Gcommaaccent/Kcommaaccent/Imacron/Lcommaaccent"
     "/Scaron/Nacute/Ncommaaccent/Oacute/Omacron/Otilde/Odieresis/multiply/Uogonek/Lslash/Sacute/Umacron"
     "/Udieresis/Zdotaccent/Zcaron/germandbls/aogonek/iogonek/amacron/cacute/adieresis/aring/eogonek"
     "/emacron/ccaron/eacute/zacute/edotaccent/gcommaaccent/kcommaaccent/imacron/lcommaaccent/scaron"
     "/nacute/ncommaaccent/oacute/omacron/otilde/odieresis/divide/uogonek/lslash/sacute/umacron/udieresis"
     "/zdotaccent/zcaron/dotaccent"},
    // Vietnamese
    {1258,
     "/euro/.notdef/quotesinglbase/florin/quotedblbase/ellipsis/dagger/daggerdbl/circumflex/perthousand"
     "/.notdef/guilsinglleft/OE/.notdef/.notdef/.notdef/.notdef/quoteleft/quoteright/quotedblleft"
     "/quotedblright/bullet/endash/emdash/tilde/trademark/.notdef/guilsinglright/oe/.notdef/.notdef"
     "/Ydieresis/nonbreakingspace/exclamdown/cent/sterling/currency/yen/brokenbar/section/dieresis"
     "/copyright/ordfeminine/guillemotleft/logicalnot/softhyphen/registered/overscore/degree/plusminus"
     "/twosuperior/threesuperior/acute/mu1/paragraph/periodcentered/cedilla/onesuperior/ordmasculine"
     "/guillemotright/onequarter/onehalf/threequarters/questiondown/Agrave/Aacute/Acircumflex/Abreve"
     "/Adieresis/Aring/AE/Ccedilla/Egrave/Eacute/Ecircumflex/Edieresis/gravecomb/Iacute/Icircumflex"
     "/Idieresis/Dslash/Ntilde/hookcmb/Oacute/Ocircumflex/Ohorn/Odieresis/multiply/Oslash/Ugrave/Uacute"
     "/Ucircumflex/Udieresis/Uhorn/tildecomb/germandbls/agrave/aacute/acircumflex/abreve/adieresis/aring"
     "/ae/ccedilla/egrave/eacute/ecircumflex/edieresis/acutecomb/iacute/icircumflex/idieresis/dmacron"
     "/ntilde/dotbelowcomb/oacute/ocircumflex/ohorn/odieresis/divide/oslash/ugrave/uacute/ucircumflex"
     "/udieresis/uhorn/dong/ydieresis"},
};

// Never returns null, so the caller can append the result without a check. The pointer is to a
// string literal and stays valid for the life of the program; it must not be freed.
const char* upperHalfGlyphs(uint32_t codePage) {
    for (const CodePageGlyphs& table : kUpperHalfGlyphs)
        if (table.codePage == codePage) return table.names;
    // Code page 932, for example, has no row, so it gets the Western names; so does 0. An unknown
    // code page thus still yields a complete encoding and is not reported to the caller.
    return kUpperHalfGlyphs[0].names;
}

// The dictionary object of the text, queued; borrowed, or null.
_lvPdfIndirectObj3* queuedFont(_lvPdf& pdf, const StringBuffer& text, int failCode, LogBase& log) {
    // The text is parsed into a dictionary object, so it must be a complete one from << to >>.
    // Building it as text lets the font and encoding makers share this single path for creation,
    // error report and queueing.
    _lvPdfIndirectObj3* obj = pdf.newPdfDataObject(kPdfDict, text.getString(), text.getSize(), log);
    if (!obj) {
        // The code tells the log which kind of object failed: 63779 comes from the font makers,
        // 63778 from createDocEncoding.
        _lvPdf::pdfParseError(failCode, log);
        return nullptr;
    }
    // Queueing is what gets the object into the next incremental update; without it a reference to
    // the object would point at nothing in the saved file. It comes after the null check, so a
    // failed parse leaves the list of updates as it was.
    pdf.addPdfObjectToUpdates(obj);
    return obj;
}

// A Helvetica font dictionary, with /Name/Helv when named.
_lvPdfIndirectObj3* helvetica(_lvPdf& pdf, const StringBuffer& encodingRef, bool named, LogBase& log) {
    StringBuffer text;
    // An empty reference is a valid choice and not an error: the font then uses the predefined
    // WinAnsiEncoding, which covers the Western characters of code page 1252. Any other text is
    // taken as it stands, so it must already be a PDF value such as an indirect reference.
    if (!encodingRef.getSize()) {
        // Helvetica is one of the 14 standard Type 1 fonts, which a viewer is expected to supply.
        // That is why the dictionary can do without widths, a font descriptor and a font file.
        text.append(named ? "<</Type/Font/Encoding/WinAnsiEncoding/Name/Helv/Subtype/Type1/BaseFont/Helvetica>>"
                          : "<</Type/Font/Encoding/WinAnsiEncoding/Subtype/Type1/BaseFont/Helvetica>>");
    } else {
        // The space at the end is needed. Without it a reference 12 0 R would run into the key and
        // be read as the name /Encoding12. No space is needed after the reference, because the
        // slash of the next key ends it.
        text.append("<</BaseFont/Helvetica/Encoding ");
        text.append(encodingRef);
        // With the reference 12 0 R and named set, the whole text is
        // <</BaseFont/Helvetica/Encoding 12 0 R/Name/Helv/Subtype/Type1/Type/Font>>. Without named
        // only the /Name/Helv pair is missing.
        text.append(named ? "/Name/Helv/Subtype/Type1/Type/Font>>" : "/Subtype/Type1/Type/Font>>");
    }
    return queuedFont(pdf, text, 63779, log);
}

}  // namespace

_lvPdfIndirectObj3* _lvPdf::createHelv(const StringBuffer& encodingRef, LogBase& log) {
    LogContextExitor ctx(log, "createHelv");
    // Each call makes and queues another font object; there is no search for one made earlier. A
    // caller that needs the font in several places should keep the returned object and refer to
    // it.
    return helvetica(*this, encodingRef, true, log);
}

_lvPdfIndirectObj3* _lvPdf::createIsolatedN2Helv(const StringBuffer& encodingRef, LogBase& log) {
    LogContextExitor ctx(log, "createIsolatedN2Helv");
    // Differs from createHelv only in leaving out /Name. The encoding is chosen by the same rule,
    // so an empty encodingRef gives WinAnsiEncoding here too.
    return helvetica(*this, encodingRef, false, log);
}

_lvPdfIndirectObj3* _lvPdf::createZapd(LogBase& log) {
    LogContextExitor ctx(log, "createZapd");
    // There is no /Encoding here, unlike in the Helvetica dictionaries: ZapfDingbats is a symbol
    // font with its own built-in encoding, and the Latin glyph names of WinAnsiEncoding do not
    // exist in it.
    const StringBuffer text("<</BaseFont/ZapfDingbats/Name/ZaDb/Subtype/Type1/Type/Font>>");
    return queuedFont(*this, text, 63779, log);
}

_lvPdfIndirectObj3* _lvPdf::createDocEncoding(const _lvPdfN2& record, LogBase& log) {
    LogContextExitor ctx(log, "createDocEncoding");
    // In a /Differences array a number sets the byte code of the name that follows, and each
    // further name takes the next code. One 128 at the start is therefore enough for the whole
    // upper half. Bytes 0 to 127 are not listed and keep the font's base encoding.
    StringBuffer text("<</Differences[128");
    // Only the code page of the record is used. No space is needed after 128, because each name
    // brings its own slash: the Western text begins
    // <</Differences[128/euro/.notdef/quotesinglbase.
    text.append(upperHalfGlyphs(record.m_codePage));
    text.append("]/Type/Encoding>>");
    // The object is only queued here. It has an effect once a font names it under /Encoding, which
    // createHelvWithDocEncoding sees to.
    return queuedFont(*this, text, 63778, log);
}

_lvPdfIndirectObj3* _lvPdf::createHelvWithDocEncoding(const _lvPdfN2& record, StringBuffer& encodingRef, LogBase& log) {
    // encodingRef is an output, and appendMyRef adds to what is there, so text left from an
    // earlier call would end up in front of the new reference and spoil the font dictionary.
    encodingRef.clear();
    // The encoding has to be made before the font, because the font's text contains the reference
    // to it.
    _lvPdfIndirectObj3* encoding = createDocEncoding(record, log);
    // Stopping here matters: encodingRef is still empty, and createHelv would take that as a
    // request for WinAnsiEncoding and return a font with the wrong glyphs for the record's code
    // page. On this path the caller gets null and an empty encodingRef.
    if (!encoding) return nullptr;
    // The reference stays in encodingRef after the return, so the caller can give the same
    // encoding to another font, for instance through createIsolatedN2Helv, without making a second
    // one.
    encoding->appendMyRef(encodingRef);
    // If this last step fails, the result is null but the encoding is already queued and
    // encodingRef is filled. The returned pointer, and not encodingRef, therefore tells whether
    // there is a font.
    return createHelv(encodingRef, log);
}
