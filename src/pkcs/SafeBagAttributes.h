// The PKCS #12 bag attributes of a certificate or key (RFC 7292 section
// 4.2): reading them from a bag's attribute SET, writing them into one,
// access by name, and the "Bag Attributes" text written above PEM blocks.
#pragma once

class Asn1;
class KeyBagAttributes;
class LogBase;
class StringBuffer;
class _lvPublicKey;

class SafeBagAttributes {
public:
    // Replaces attrs with what the SET holds. keyForm names the friendly
    // name "keyContainerName" in the load report; jsonPrefix (may be null)
    // is the report path of the bag. Damaged attributes are skipped.
    static bool readFromSet(const Asn1* set, bool keyForm, KeyBagAttributes& attrs, const char* jsonPrefix,
                            LogBase& log);
    // Appends the attributes to the SET: friendly name, storage provider,
    // local key ID, then the others as stored.
    static bool addToSet(const KeyBagAttributes& attrs, Asn1& set, LogBase& log);

    // "friendlyName" (also "keyContainerName", "keyName"),
    // "storageProvider"/"msStorageProvider", "localKeyId" (decimal). False
    // for an unknown name and for an empty local key ID.
    static bool getByName(const KeyBagAttributes& attrs, const char* name, StringBuffer& out);
    // The same names ("localKeyId" decoded by the encoding: "hex",
    // "base64", "decimal", ...) and "enhancedKeyUsage" (usage names or OIDs
    // joined by commas).
    static bool setByName(KeyBagAttributes& attrs, const char* name, const char* value, const char* encoding,
                          LogBase& log);

    // The "Bag Attributes" lines (CRLF ends); nothing when there is nothing
    // to write.
    static bool exportPem(const KeyBagAttributes& attrs, StringBuffer& out, LogBase& log);
    // Reads the lines of a text that starts at its "Bag Attributes" line,
    // up to the next marker or "---".
    static bool loadPem(KeyBagAttributes& attrs, const char* text, LogBase& log);

    // The local key ID of a key: the MD5 of its compact public-key DER.
    static bool generateLocalKeyId(_lvPublicKey& key, LogBase& log);

    // The name of an enhanced-key-usage OID ("serverAuth", ...), or null.
    static const char* usageName(const char* oid);
};
