// Shared helpers of the PDF tests: an engine over a byte text, objects
// located by qpdf's cross-reference listing, and the typed dump of an object
// that qpdf_compare.py checks against qpdf's JSON.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/ExtPtrArrayRc.h"
#include "core/StringBuffer.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfDict.h"
#include "pdf/_lvPdfObject.h"
#include "core/XString.h"
#include "pdf/ClsPdf.h"
#include "util/ClsBinData.h"
#include "TestPaths.h"
#include <memory>

namespace pdftest {

// The pointer is borrowed from the string, so it is valid only while that string lives and is not
// modified.
inline const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
inline std::string str(const DataBuffer& db) {
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

// A file that can't be opened gives an empty string, the same as an empty file. The signing tests
// rely on this when they check that a failed signing left no output.
inline std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Whatever the file held before is replaced, and binary mode keeps PDF bytes from being translated
// on platforms that convert line ends.
inline void writeFile(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary);
    f << data;
}

// An engine whose file image is text.
inline void loadImage(_lvPdf& pdf, const std::string& text) {
    DataBuffer db;
    db.append(text.data(), uint32_t(text.size()));
    pdf.takeFileImage(db);
}

// Gives back one reference instead of deleting, so an object that is still referenced elsewhere
// survives the smart pointer. unique_ptr doesn't call its deleter for a null pointer, so no check
// is needed here.
struct Releaser {
    void operator()(ClsBase* p) const { p->decRefCount(); }
};
using PdfPtr = std::unique_ptr<ClsPdf, Releaser>;

inline bool loadBytes(ClsPdf& pdf, const std::string& bytes) {
    std::unique_ptr<ClsBinData, Releaser> bd(ClsBinData::createNewCls());
    bd->m_data.append(bytes.data(), uint32_t(bytes.size()));
    const bool ok = pdf.LoadBd(*bd);
    // EXPECT and not ASSERT, because gtest's fatal assertions compile only in functions that
    // return void, and this one must hand back the load result.
    EXPECT_EQ(bd->m_data.getSize(), 0u);  // taken, whatever the result
    return ok;
}

inline bool loadFile(ClsPdf& pdf, const std::string& path) {
    XString p;
    p.appendUtf8(path.c_str());
    return pdf.LoadFile(p);
}

inline std::string errors(ClsPdf& pdf) {
    XString text;
    pdf.get_LastErrorText(text);
    return text.getUtf8();
}

// A document of the objects (numbered from 1, the first the catalog) with
// a classic table.
inline std::string document(const std::vector<std::string>& objects) {
    std::string out = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object's header is appended, because a table entry must point at the
        // object number. The first object follows the 9 bytes of "%PDF-1.7\n", so its offset is 9.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    // The count includes entry 0, the head of the free list. Three objects therefore give "0 4".
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        // A classic entry is exactly 20 bytes, since readers find entry N by multiplication: 10
        // digits, a space, 5 digits, a space, "n", a space and the newline. Offset 9 becomes
        // "0000000009 00000 n ". The space before the newline is part of that width.
        char line[32];
        snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    // /Size is one more than the highest object number, and startxref names the offset of the word
    // "xref" saved above.
    return out + "trailer\n<</Size " + std::to_string(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
}

// The value of a direct object text, parsed the way dictionary values and
// object-stream members are; null on failure.
inline _lvPdfIndirectObj3* parseValue(_lvPdf& pdf, const std::string& text, LogBase& log) {
    // The end passed to the parser is the last byte of the text, not one past it. The text must
    // stay alive during the call, as the parser reads it in place.
    const unsigned char* p = bytes(text);
    return pdf.parseNextObject3(p, p, p + text.size() - 1, 0, 0, log);
}

inline std::string hexOf(const unsigned char* p, size_t n) {
    return toHex(std::string(reinterpret_cast<const char*>(p), n));
}

// The typed JSON form of qpdf_compare.py.
inline bool typedDump(_lvPdf& pdf, _lvPdfIndirectObj& obj, std::string& out, LogBase& log, int depth = 0) {
    // Appends to out as it goes, so a false result can leave half an object there and the caller
    // must discard it. The depth limit ends the recursion for arrays and dictionaries nested more
    // than 60 deep.
    if (depth > 60) return false;
    char text[64];
    switch (obj.m_kind) {
        case kPdfBool:
            out += std::string("{\"t\":\"b\",\"v\":") + (obj.getBoolValue(pdf, log) ? "true}" : "false}");
            return true;
        case kPdfNull: out += "{\"t\":\"null\"}"; return true;
        case kPdfNumber:
            // The number is written as quoted text, so its digits aren't changed here by a
            // conversion to floating point.
            if (!obj.getNumericValue(pdf, text, log)) return false;
            out += std::string("{\"t\":\"n\",\"v\":\"") + text + "\"}";
            return true;
        case kPdfRef:
            // A reference is written as its target's numbers and not followed. That keeps the dump
            // finite for cycles such as a page's /Parent and its parent's /Kids.
            out += "{\"t\":\"r\",\"v\":\"" + std::to_string(obj.m_refObjNum) + " " + std::to_string(obj.m_refGenNum) +
                   " R\"}";
            return true;
        case kPdfName: {
            StringBuffer name;
            DataBuffer decoded;
            if (!obj.getName(pdf, name, log)) return false;
            _lvPdfIndirectObj::decodePdfName(reinterpret_cast<const unsigned char*>(name.getString()), name.getSize(),
                                             decoded);
            // Hex of the decoded bytes needs no JSON escaping, whatever the name contains. Strings
            // and dictionary keys are written the same way.
            out += "{\"t\":\"N\",\"h\":\"" + hexOf(decoded.getData2(), decoded.getSize()) + "\"}";
            return true;
        }
        case kPdfString: {
            DataBuffer b;
            if (!obj.getStringValueBytes(pdf, b, log)) return false;
            out += "{\"t\":\"s\",\"h\":\"" + hexOf(b.getData2(), b.getSize()) + "\"}";
            return true;
        }
        case kPdfArray: {
            DataBuffer textDb;
            ExtPtrArrayRc items;
            // An array is handled in two steps: its text is fetched first, then parsed into
            // element objects. If either step fails, the whole dump fails.
            if (!obj.getDecodedArrayBytes(pdf, textDb, log) || !pdf.parseDirectArray(textDb, items, log)) return false;
            out += "[";
            for (int i = 0; i < items.getSize(); ++i) {
                if (i) out += ",";
                if (!typedDump(pdf, *static_cast<_lvPdfIndirectObj*>(items.elementAt(i)), out, log, depth + 1))
                    return false;
            }
            out += "]";
            return true;
        }
        case kPdfDict:
        case kPdfStream: {
            // For a stream only the dictionary is dumped here; compareWithQpdf writes the data to
            // a file of its own.
            if (!obj.checkCacheDict(pdf, log)) return false;
            out += "{\"t\":\"d\",\"e\":[";
            for (int i = 0; i < obj.m_dict->numEntries(); ++i) {
                const _lvPdfDictEntry* e = obj.m_dict->entryAt(i);
                DataBuffer key;
                // The key is a zero-terminated string, while the value is a counted range of bytes
                // and may contain zeros. That is why one uses strlen and the other m_valueLen.
                _lvPdfIndirectObj::decodePdfName(reinterpret_cast<const unsigned char*>(e->m_key),
                                                 uint32_t(strlen(e->m_key)), key);
                std::string value(reinterpret_cast<const char*>(e->m_value), e->m_valueLen);
                // Dictionary values are kept as raw text, so each is parsed into a temporary
                // object before the recursion can dump it.
                _lvPdfObjHolder v(parseValue(pdf, value, log));
                if (!v) return false;
                if (i) out += ",";
                out += "[\"" + hexOf(key.getData2(), key.getSize()) + "\",";
                if (!typedDump(pdf, *v.get(), out, log, depth + 1)) return false;
                out += "]";
            }
            out += "]}";
            return true;
        }
        default: return false;
    }
}

// Where qpdf says each object is: "N/G: uncompressed; offset = O" or
// "N/G: compressed; stream = S, index = I".
struct XrefEntry {
    // offsetOrStream is a byte offset in the file for an uncompressed object, and the number of
    // the containing object stream for a compressed one. index counts within that stream and stays
    // 0 for uncompressed objects.
    unsigned num, gen;
    bool compressed;
    unsigned offsetOrStream, index;
};

inline std::vector<XrefEntry> qpdfXref(const std::string& path, const std::string& password = "") {
    std::vector<XrefEntry> entries;
    std::istringstream lines(toolOutput("qpdf --password='" + password + "' --show-xref '" + path + "' 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        // Zeroed for each line, so compressed is false and index is 0 unless the second pattern
        // sets them.
        XrefEntry e{};
        // "7/0: uncompressed; offset = 1234" converts three fields. On a "compressed" line this
        // pattern stops at the literal text after two, and the second pattern then reads the line
        // afresh. Lines that fit neither are ignored.
        if (sscanf(line.c_str(), "%u/%u: uncompressed; offset = %u", &e.num, &e.gen, &e.offsetOrStream) == 3) {
            entries.push_back(e);
        } else if (sscanf(line.c_str(), "%u/%u: compressed; stream = %u, index = %u", &e.num, &e.gen, &e.offsetOrStream,
                          &e.index) == 4) {
            e.compressed = true;
            entries.push_back(e);
        }
    }
    return entries;
}

// Parses every object qpdf lists and enters it in the engine's cache, the
// uncompressed ones first (an indirect /Length needs its target cached, so
// those are retried until nothing changes). Returns the objects by number.
inline std::map<unsigned, _lvPdfIndirectObj*> loadAllObjects(_lvPdf& pdf, const std::vector<XrefEntry>& xref,
                                                             LogBase& log, std::string& failures) {
    std::map<unsigned, _lvPdfIndirectObj*> objects;
    // Each further pass needs at least one new object from the pass before, so the loop ends after
    // at most one pass more than there are objects to parse.
    for (bool progress = true; progress;) {
        progress = false;
        for (const XrefEntry& e : xref) {
            if (e.compressed || objects.count(e.num)) continue;
            // A failure in an early pass may only mean that a /Length target isn't cached yet, so
            // it is kept out of the caller's log. What is still unparsed at the end is reported
            // through failures.
            LogNull quiet;
            const unsigned char* p = pdf.fileStart() + e.offsetOrStream;
            _lvPdfObject2* obj = pdf.parseIndirectObject(p, pdf.fileStart(), pdf.fileEnd(), quiet);
            if (!obj) continue;
            objects[e.num] = obj;
            pdf.cachePdfObject(e.num, e.gen, obj);  // the cache keeps the parser's reference
            progress = true;
        }
    }
    // Compressed objects have to wait for this second loop, because their containing streams are
    // looked up among the objects parsed above.
    for (const XrefEntry& e : xref) {
        if (!e.compressed && !objects.count(e.num)) failures += "object " + std::to_string(e.num) + " not parsed\n";
        if (!e.compressed) continue;
        auto stream = objects.find(e.offsetOrStream);
        _lvPdfIndirectObj* member =
            stream == objects.end() ? nullptr : stream->second->getCompressedObject_noRcInc(pdf, e.index, log);
        if (!member) {
            failures += "compressed object " + std::to_string(e.num) + " not found\n";
            continue;
        }
        // The member comes without a reference of its own, while the cache keeps the one it is
        // handed. Without this increment the cache would later release a reference that nobody
        // took.
        member->incRefCount();
        objects[e.num] = member;
        pdf.cachePdfObject(e.num, 0, member);
    }
    return objects;
}

// Every object qpdf lists, fetched through the engine's own cross-reference
// data; the cache keeps the references.
inline std::map<unsigned, _lvPdfIndirectObj*> fetchAllObjects(_lvPdf& pdf, const std::vector<XrefEntry>& xref,
                                                              LogBase& log, std::string& failures) {
    std::map<unsigned, _lvPdfIndirectObj*> objects;
    for (const XrefEntry& e : xref) {
        _lvPdfIndirectObj* obj = pdf.fetchPdfObject(e.num, e.compressed ? 0 : e.gen, log);
        if (!obj) {
            failures += "object " + std::to_string(e.num) + " not fetched\n";
            continue;
        }
        objects[e.num] = obj;
        // Drops the reference the fetch returned. The pointers in the map are then borrowed from
        // the cache and must not be used after the engine is gone.
        obj->decRefCount();
    }
    return objects;
}

// Dumps every object for qpdf_compare.py and writes the decoded data of each
// stream that is not opaque; returns the script's verdict. The objects are
// located by qpdf's listing, or fetched by the engine after a load.
inline std::string compareWithQpdf(_lvPdf& pdf, const std::string& path, const std::string& dir, LogBase& log,
                                   bool fetch = false, const std::string& password = "") {
    std::string failures;
    const std::vector<XrefEntry> xref = qpdfXref(path, password);
    // Returned as a failure, since otherwise a file qpdf can't read would leave nothing to compare
    // and could look like a match.
    if (xref.empty()) return "qpdf lists no objects";
    std::map<unsigned, _lvPdfIndirectObj*> objects =
        fetch ? fetchAllObjects(pdf, xref, log, failures) : loadAllObjects(pdf, xref, log, failures);
    std::string dump;
    for (const XrefEntry& e : xref) {
        auto it = objects.find(e.num);
        // The loader has already noted this object in failures, so it isn't reported twice.
        if (it == objects.end()) continue;
        std::string line;
        if (!typedDump(pdf, *it->second, line, log)) {
            failures += "object " + std::to_string(e.num) + " not dumped\n";
            continue;
        }
        // One line per object: number, generation, typed JSON. A null object 3 gives "3 0
        // {"t":"null"}".
        dump += std::to_string(e.num) + " " + std::to_string(e.compressed ? 0 : e.gen) + " " + line + "\n";
        if (it->second->m_kind != kPdfStream) continue;
        if (it->second->isOpaqueStreamData(pdf, nullptr, nullptr, nullptr, log)) continue;
        DataBuffer data;
        if (!it->second->easyGetStreamData(pdf, data, log)) {
            failures += "stream " + std::to_string(e.num) + " not decoded\n";
            continue;
        }
        writeFile(dir + "/" + std::to_string(e.num) + ".bin", str(data));
    }
    // The dump and the .bin files must be on disk before the script starts, as it is given only
    // their paths. Its output is appended to the failures collected so far.
    writeFile(dir + "/dump.txt", dump);
    return failures + toolOutput("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/../pdf/qpdf_compare.py '" +
                                 path + "' '" + dir + "/dump.txt' '" + dir + "' '" + password + "'");
}

}  // namespace pdftest
