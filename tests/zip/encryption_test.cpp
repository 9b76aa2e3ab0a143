// Traditional PKWARE encryption and WinZip AES against Info-ZIP zip and
// unzip, 7-Zip and bsdtar, and the AES key derivation, key stream and
// authentication code against python3-cryptography.
#include <gtest/gtest.h>

#include "ZipComponentSupport.h"
#include "ZipTestSupport.h"
#include "platform/lvMemoryDataSource.h"
#include "zip/zipAes_hmac.h"

using namespace lvziptest;

namespace {

// The entry's plaintext, decrypted and inflated through the ciphers the way
// the extractor uses them; badPassword tells a wrong password apart.
bool decryptEntry(ZipEntryMapped& e, const std::string& password, std::string& plain, bool& badPassword,
                  RecordingLog& log) {
    // Cleared first, so that a failure before the password check is not taken for a wrong
    // password.
    badPassword = false;
    if (!e.ensureLocalFileInfo(log)) return false;
    const ZipEntryInfo& info = *e.getInfo();
    DataBuffer stored;
    // These are the bytes as the archive holds them, with the salt, verifier, encryption header or
    // authentication code still around the ciphertext.
    if (!e.copyCompressed(stored, log)) return false;
    XString pwd;
    pwd.setFromUtf8(password.c_str());
    DataBuffer compressed;
    if (e._isWzAesEncrypted(log)) {
        WinZipAes aes;
        // An AES data area is salt, 2-byte verifier, ciphertext and 10-byte authentication code.
        // The salt is 8, 12 or 16 bytes for 128, 192 or 256-bit keys.
        const unsigned salt = WinZipAes::saltSize(WinZipAes::modeForKeyLength(info.m_keyLength));
        // The 12 is verifier plus code. A shorter area would make the unsigned subtraction below
        // wrap round; one of exactly this size is an entry with no ciphertext.
        if (stored.getSize() < salt + 12) return false;
        _lvMemoryDataSource src;
        // The source ends after the verifier, which is all that wzDecryptInit reads to derive the
        // keys and judge the password.
        src.initializeMemSource(reinterpret_cast<const char*>(stored.getData2()), salt + 2);
        if (!aes.wzDecryptInit(src, pwd, info.m_keyLength, nullptr, log, badPassword)) return false;
        // With AES-256 and 100 stored bytes, 18 are skipped in front and the last 10 left off, so
        // 72 bytes of ciphertext are copied.
        compressed.append(stored.getData2() + salt + 2, stored.getSize() - salt - 12);
        aes._transformDecode(compressed.getData2(), compressed.getSize(), log);
        // Must follow the decoding, because the authentication code is computed over the
        // ciphertext as _transformDecode passes through it.
        if (!aes.wzDecryptFinalize(stored.getData2() + stored.getSize() - 10, log, false)) return false;
    } else if (e._isPasswordProtected(log)) {
        PwdProtect pp;
        // Traditional encryption puts a 12-byte header in front of the data, and the keys must be
        // set up from the password before that header can be checked.
        if (stored.getSize() < 12 || !pp.initKeys("utf-8", pwd, log)) return false;
        // The flag chooses what the header's last byte is compared with: the high byte of the time
        // when a data descriptor follows, otherwise the high byte of the CRC.
        const bool descriptor = (info.m_centralDir.m_flags & lvzip::kFlagDataDescriptor) != 0;
        // The cipher's keys change with every byte, so the check also has to carry them over the
        // 12 header bytes; the decoding below goes on from byte 12 with the same object.
        if (!pp.checkPassword(stored.getData2(), info.m_centralDir.m_modTime, info.m_centralDir.m_crc32, descriptor,
                              log)) {
            badPassword = true;
            return false;
        }
        compressed.append(stored.getData2() + 12, stored.getSize() - 12);
        pp._transformDecode(compressed.getData2(), compressed.getSize(), log);
    } else {
        compressed.append(stored);
    }
    DataBuffer out;
    // A WinZip AES entry has 99 in the header's method field and its real method in the extra
    // field, hence m_actualMethod. Anything but 8 is taken as stored.
    if (info.m_actualMethod == 8) {
        if (!LumvekDeflate::inflateDbPM(false, compressed, out, false, nullptr, log)) return false;
    } else {
        out.append(compressed);
    }
    // Filled before the CRC is compared, so plain can hold wrong bytes when the result is false.
    plain = dbString(out);
    // AE-2 entries carry no CRC: the authentication code stood for it.
    return info.m_centralDir.m_crc32 == 0 || ZipCRC::getCRC(out.getData2(), out.getSize()) == info.m_centralDir.m_crc32;
}

// Gives about 61 KB: the repeated words give deflate long matches, while the numbers, 0 to 20993,
// make each line different.
std::string sampleText() {
    std::string s;
    for (int i = 0; i < 3000; ++i) s += "zip entry text " + std::to_string(i * 7) + "\n";
    return s;
}

}  // namespace

// Each archive is written by another tool, then every entry is decrypted once with the right
// password and once with a wrong one. The formats cover both ciphers, the three AES key lengths,
// stored data and an entry with a data descriptor.
TEST(ZipEncryption, EntriesOfOtherToolsDecrypt) {
    TempDir t;
    ASSERT_TRUE(t.write("text.txt", sampleText()));
    ASSERT_TRUE(t.write("tiny.txt", "tiny"));
    // Put before each command so that the tools get bare file names and the entries are called
    // text.txt rather than by a full path.
    const std::string cd = "cd '" + t.path() + "' && ";
    ASSERT_EQ(0, runTool(cd + "zip -q -e -P 'open sesame' trad.zip text.txt tiny.txt").status);
    // zip -e from a pipe writes a data descriptor: the header's check byte is
    // then the time's high byte.
    ASSERT_EQ(0, runTool(cd + "cat text.txt | zip -q -P 'open sesame' pipe.zip - ").status);
    for (const char* mode : {"AES128", "AES192", "AES256"})
        ASSERT_EQ(0, runTool(cd + "7z a -tzip -bd -p'open sesame' -mem=" + mode + " " + mode +
                             ".zip text.txt tiny.txt >/dev/null")
                         .status);
    // -mx0 stores the text, so this archive takes decryptEntry through AES without inflating.
    ASSERT_EQ(0, runTool(cd + "7z a -tzip -bd -mx0 -p'open sesame' -mem=AES256 stored.zip text.txt >/dev/null").status);
    // zipcloak encrypts an existing archive; it asks on a terminal. A
    // password typed before the prompt has turned echo off is flushed, so
    // it is typed again after a second of silence; a minute bounds it all.
    ASSERT_EQ(0, runTool(cd + "zip -q cloak.zip text.txt tiny.txt").status);
    // The child runs zipcloak with the pseudo-terminal as its terminal. The parent types the
    // password whenever the count of "password" in the output rises, which answers both the first
    // prompt and the repeat, and again after each silent second. A read error or empty read ends
    // the loop. Should zipcloak fail and leave the archive plain, decryptEntry would ignore the
    // password and the wrong-password check below would fail.
    runPython("import pty,os,select,signal,time\nos.chdir('" + t.path() +
              "')\npid,fd=pty.fork()\nif pid==0: os.execvp('zipcloak',['zipcloak','cloak.zip'])\n"
              "out=b''\nend=time.time()+60\nwhile True:\n"
              "  if time.time()>end: os.kill(pid,signal.SIGKILL); break\n"
              "  if not select.select([fd],[],[],1.0)[0]:\n"
              "    if b'password' in out: os.write(fd,b'open sesame\\n')\n    continue\n"
              "  try: d=os.read(fd,1024)\n  except OSError: break\n  if not d: break\n"
              "  n=out.count(b'password')\n  out+=d\n  if out.count(b'password')>n: os.write(fd,b'open sesame\\n')\n"
              "os.waitpid(pid,0)\n");
    for (const char* name :
         {"cloak.zip", "trad.zip", "pipe.zip", "AES128.zip", "AES192.zip", "AES256.zip", "stored.zip"}) {
        MappedArchive a(t.read(name));
        ASSERT_TRUE(a.ok()) << name;
        for (int i = 0; i < a.count(); ++i) {
            RecordingLog log;
            std::string plain;
            bool bad = false;
            ASSERT_TRUE(decryptEntry(a.entry(i), "open sesame", plain, bad, log)) << name << "\n" << log.all();
            // zip names an entry read from standard input "-"; its content is that of text.txt.
            EXPECT_EQ(t.read(a.name(i) == "-" ? "text.txt" : a.name(i)), plain) << name;
            RecordingLog wrong;
            // Just the result is checked, not bad. One wrong password in 256 gets past the
            // traditional header's single check byte, and such an entry is then refused by the
            // inflater or the CRC.
            EXPECT_FALSE(decryptEntry(a.entry(i), "open sesame!", plain, bad, wrong)) << name;
        }
    }
    MappedArchive aes(t.read("AES192.zip"));
    RecordingLog log;
    std::string plain;
    bool bad = false;
    // Here the two-byte verifier has to catch the password inside wzDecryptInit, before any data
    // is decoded, which sets bad and logs the message.
    EXPECT_FALSE(decryptEntry(aes.entry(0), "wrong", plain, bad, log));
    EXPECT_TRUE(bad);
    EXPECT_TRUE(log.hasError("Invalid password for WinZip AES decryption;"));
    EXPECT_EQ(192, aes.entry(0)._get_EncryptionKeyLen());
}

TEST(ZipEncryption, OurEntriesDecryptInUnzip7zAndBsdtar) {
    TempDir t;
    RecordingLog log;
    // The order matters to the index checks at the end: trad0, trad8, aes0, aes8, aes128, empty,
    // so aes128 is entry 4 and empty is entry 5.
    std::vector<BuildEntry> entries;
    const std::string text = sampleText();
    for (int kind : {ZipSystem::kEncryptPkware, ZipSystem::kEncryptWinZipAes}) {
        for (uint16_t method : {uint16_t(0), uint16_t(8)}) {
            BuildEntry e;
            e.name = std::string(kind == ZipSystem::kEncryptPkware ? "trad" : "aes") + std::to_string(method) + ".txt";
            e.data = text;
            e.method = method;
            e.encryption = kind;
            e.password = "pa55 w0rd";
            entries.push_back(e);
        }
    }
    // A copy of the last entry, aes8, so it keeps the method, password and AES setting. It is
    // copied by value before push_back, which may move the vector's elements.
    BuildEntry aes128 = entries.back();
    aes128.name = "aes128.txt";
    aes128.keyBits = 100;  // any length but 192 and 256 is AES-128
    entries.push_back(aes128);
    // Copied from aes128, so it still asks for method 8 with AES; with no data the entry is
    // expected to be written as method 0.
    BuildEntry empty = entries.back();
    empty.name = "empty.txt";
    empty.data.clear();
    entries.push_back(empty);
    const std::string zip = buildArchive(entries, false, log);
    ASSERT_TRUE(t.write("ours.zip", zip));
    const std::string z = "'" + t.file("ours.zip") + "'";
    // unzip is given the traditional entries alone, as it does not decrypt WinZip AES; 7-Zip below
    // reads both kinds.
    for (const char* name : {"trad0.txt", "trad8.txt"})
        EXPECT_EQ(text, toolOutput("unzip -p -P 'pa55 w0rd' " + z + " " + name)) << name;
    EXPECT_EQ(0, runTool("7z t -bd -p'pa55 w0rd' " + z + " >/dev/null").status);
    for (const BuildEntry& e : entries)
        EXPECT_EQ(e.data, toolOutput("7z x -bd -so -p'pa55 w0rd' " + z + " " + e.name + " 2>/dev/null")) << e.name;
    EXPECT_EQ(text, toolOutput("bsdtar -xOf " + z + " --passphrase 'pa55 w0rd' aes8.txt 2>/dev/null"));
    EXPECT_NE(0, runTool("7z t -bd -p'wrong' " + z + " >/dev/null 2>&1").status);

    MappedArchive a(zip);
    // Looks for the first AES extra field: ID 0x9901 and size 7, both low byte first. After those
    // 4 bytes come 2 of version and 2 of vendor, so the strength is at offset 8, where 1, 2 and 3
    // mean 128, 192 and 256 bits. The first AES entry is aes0, which sets no keyBits.
    const std::string strength = runPython("import sys\nd=open('" + t.file("ours.zip") +
                                           "','rb').read()\ni=d.index(b'\\x01\\x99\\x07\\x00')\nprint(d[i+8])");
    EXPECT_EQ("3\n", strength) << "AES-256 first";
    EXPECT_EQ(128, a.entry(4)._get_EncryptionKeyLen());
    EXPECT_EQ(0, a.entry(5)._get_CompressionMethod()) << "an empty AES entry names method 0";
}

// Rebuilds in Python what fcrypt_init, fcrypt_encrypt and fcrypt_end compute, and compares
// verifier, ciphertext and authentication code for each AES mode.
TEST(ZipEncryption, KeysVerifierAndKeyStreamMatchPythonCryptography) {
    const std::string salt16 = "0123456789abcdef";
    std::string plain;
    // 300 bytes fill 18 blocks of 16 and 12 bytes of a nineteenth, so the key stream also ends
    // inside a block. The step of 31 is odd, so the first 256 bytes take every byte value once.
    for (int i = 0; i < 300; ++i) plain += char(i * 31 + 7);
    for (int mode = 1; mode <= 3; ++mode) {
        const std::string salt = salt16.substr(0, WinZipAes::saltSize(mode));
        // For key length k, PBKDF2 yields 2k+2 bytes: the AES key, the HMAC key and the verifier.
        // Mode 2 has k=24, so they are bytes 0-23, 24-47 and 48-49. The key stream encrypts a
        // 16-byte little-endian counter that starts at 1; 300 bytes need counters 1 to 19, and
        // zip() drops the 4 bytes left over. The HMAC runs over the ciphertext, not the plaintext,
        // and is cut to 10 bytes.
        const std::string expected = runPython(
            "from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC\n"
            "from cryptography.hazmat.primitives import hashes, hmac\n"
            "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
            "k=" +
            std::to_string(8 * (mode + 1)) +
            "\n"
            "d=PBKDF2HMAC(hashes.SHA1(),2*k+2,bytes.fromhex('" +
            toHex(salt) +
            "'),1000).derive(b'pw \\xc3\\xa9')\n"
            "p=bytes.fromhex('" +
            toHex(plain) +
            "')\n"
            "e=Cipher(algorithms.AES(d[:k]),modes.ECB()).encryptor()\n"
            "ks=b''.join(e.update(i.to_bytes(16,'little')) for i in range(1,len(p)//16+2))\n"
            "c=bytes(a^b for a,b in zip(p,ks))\n"
            "h=hmac.HMAC(d[k:2*k],hashes.SHA1());h.update(c)\n"
            "print(d[2*k:].hex(),c.hex(),h.finalize()[:10].hex())");
        WinZipAes aes;
        WinZipAesContext ctx;
        RecordingLog log;
        unsigned char verifier[2];
        // The same five bytes as in the script's derive() call: the password goes in as raw UTF-8.
        const std::string pwd = "pw \xc3\xa9";
        ASSERT_TRUE(aes.fcrypt_init(mode, reinterpret_cast<const unsigned char*>(pwd.data()), unsigned(pwd.size()),
                                    reinterpret_cast<const unsigned char*>(salt.data()), verifier, ctx, log))
            << log.all();
        // In pieces of 1, 15, 100 and the rest: the same as in one piece.
        std::string c = plain;
        unsigned char* p = reinterpret_cast<unsigned char*>(&c[0]);
        size_t done = 0;
        // The cuts fall one byte into the first block, at its end, and at 116, four bytes into the
        // eighth. The context must therefore keep its place in the key stream between calls. The
        // last piece is 184 bytes.
        for (size_t piece : {size_t(1), size_t(15), size_t(100), c.size() - 116}) {
            // Encrypts in place, so c holds ciphertext from here on.
            aes.fcrypt_encrypt(p + done, unsigned(piece), ctx);
            done += piece;
        }
        unsigned char mac[10];
        aes.fcrypt_end(mac, ctx);
        EXPECT_EQ(expected, toHex(std::string(reinterpret_cast<char*>(verifier), 2)) + " " + toHex(c) + " " +
                                toHex(std::string(reinterpret_cast<char*>(mac), 10)) + "\n")
            << "mode " << mode;
    }
}

TEST(ZipEncryption, AesLimitsAndVerification) {
    const unsigned char salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::string pwd128(128, 'p'), pwd129(129, 'p');
    WinZipAes aes;
    WinZipAesContext ctx;
    unsigned char v[2];
    RecordingLog log;
    // 128 bytes is the longest password accepted; the next call is one byte over.
    EXPECT_TRUE(aes.fcrypt_init(3, reinterpret_cast<const unsigned char*>(pwd128.data()), 128, salt, v, ctx, log));
    EXPECT_FALSE(aes.fcrypt_init(3, reinterpret_cast<const unsigned char*>(pwd129.data()), 129, salt, v, ctx, log));
    EXPECT_TRUE(log.hasError("Password too long"));
    // Modes run from 1 to 3. The salt doubles as a four-byte password here, as its content does
    // not matter.
    EXPECT_FALSE(aes.fcrypt_init(7, salt, 4, salt, v, ctx, log));
    EXPECT_TRUE(log.hasError("Bad mode"));

    // VerifyPassword over the start of a real data area.
    XString pw;
    pw.setFromUtf8("secret");
    DataBuffer area;
    OutputDataBuffer out(&area);
    RecordingLog wlog;
    // Writes the 8-byte salt and the 2-byte verifier into area. With the 10 bytes added next that
    // makes 20, the least an AES-128 entry can have, which is why a length of 19 is refused
    // further down.
    ASSERT_TRUE(aes.wzEncryptInit(pw, 128, out, nullptr, wlog));
    area.append("0123456789", 10);  // stands in for ciphertext and code
    WinZipAes check;
    // Starts as true so that the check below shows the call clears it.
    bool bad = true;
    EXPECT_TRUE(check.VerifyPassword(area.getData2(), area.getSize(), pw, 1, log, bad));
    EXPECT_FALSE(bad);
    XString wrong;
    wrong.setFromUtf8("secreT");
    RecordingLog vlog;
    EXPECT_FALSE(check.VerifyPassword(area.getData2(), area.getSize(), wrong, 1, vlog, bad));
    EXPECT_TRUE(bad);
    EXPECT_TRUE(vlog.hasError("Invalid password for WinZip AES decryption"));
    EXPECT_FALSE(check.VerifyPassword(area.getData2(), 19, pw, 1, vlog, bad));
    EXPECT_TRUE(vlog.hasError("Not enough data for a WinZip AES entry (1)"));
    EXPECT_FALSE(check.VerifyPassword(area.getData2(), area.getSize(), pw, 7, vlog, bad)) << "AES mode 7";
    EXPECT_TRUE(vlog.hasError("WinZip AES decrypt initialization failed"));

    // A tampered byte of ciphertext fails the authentication code.
    WinZipAes enc, dec;
    DataBuffer data;
    OutputDataBuffer dout(&data);
    // For AES-256 data now holds 16 bytes of salt and 2 of verifier. The body is encrypted in its
    // own string and not added to data, so wzEncryptFinalize puts the authentication code at
    // offset 18.
    ASSERT_TRUE(enc.wzEncryptInit(pw, 256, dout, nullptr, wlog));
    std::string body = "authenticated body";
    enc._transformEncode(reinterpret_cast<unsigned char*>(&body[0]), unsigned(body.size()), wlog);
    ASSERT_TRUE(enc.wzEncryptFinalize(dout, nullptr, wlog, false));
    body[3] ^= 1;
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(data.getData2()), 18);
    RecordingLog dlog;
    // The password is right and the verifier matches, so this succeeds; the changed byte shows up
    // only when the code is compared at the end.
    ASSERT_TRUE(dec.wzDecryptInit(src, pw, 256, nullptr, dlog, bad)) << dlog.all();
    dec._transformDecode(reinterpret_cast<unsigned char*>(&body[0]), unsigned(body.size()), dlog);
    EXPECT_FALSE(dec.wzDecryptFinalize(data.getData2() + 18, dlog, false));
    EXPECT_TRUE(dlog.hasError("WZ AES authentication code mismatch."));
    // A data area that ends inside the salt.
    _lvMemoryDataSource shortSrc;
    // 11 bytes are fewer than the 16 of an AES-256 salt, so the read fails before a verifier is
    // reached.
    shortSrc.initializeMemSource(reinterpret_cast<const char*>(data.getData2()), 11);
    EXPECT_FALSE(dec.wzDecryptInit(shortSrc, pw, 256, nullptr, dlog, bad));
    EXPECT_TRUE(dlog.hasError("Failed to read salt value for AES decryption"));
}

TEST(ZipEncryption, HmacSha1MatchesRfc2202InPieces) {
    // RFC 2202 test cases 2 and 6 (a key longer than the block).
    const std::string key6(80, '\xaa');
    // SHA-1 works on 64-byte blocks. The 4-byte key is padded with zeros to a block, while the
    // 80-byte one is first hashed to 20 bytes, so the two cases take different paths.
    const struct {
        std::string key, data, mac;
    } cases[] = {
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {key6, "Test Using Larger Than Block-Size Key - Hash Key First", "aa4ae5e15272d00e95705637ce8a3b55ed402112"}};
    for (const auto& c : cases) {
        ZipAesHmac_Context ctx;
        ZipAes_hmac_sha1_begin(ctx);
        const unsigned char* k = reinterpret_cast<const unsigned char*>(c.key.data());
        // The key may come in pieces, here 3+1 and 3+77 bytes, but it has to be complete before
        // the first data call, since the inner hash starts with the padded key.
        ZipAes_hmac_sha1_key(k, 3, ctx);
        ZipAes_hmac_sha1_key(k + 3, unsigned(c.key.size() - 3), ctx);
        const unsigned char* d = reinterpret_cast<const unsigned char*>(c.data.data());
        ZipAes_hmac_sha1_data(d, 5, ctx);
        ZipAes_hmac_sha1_data(d + 5, unsigned(c.data.size() - 5), ctx);
        unsigned char mac[20];
        ZipAes_hmac_sha1_end(mac, 20, ctx);
        EXPECT_EQ(c.mac, toHex(std::string(reinterpret_cast<char*>(mac), 20)));
        // The one-call form with a 10-byte result, the length WinZip AES stores. It must be the
        // front of the full code, and 10 bytes are 20 hex digits.
        ZipAes_hmac_sha1(k, unsigned(c.key.size()), d, unsigned(c.data.size()), mac, 10);
        EXPECT_EQ(c.mac.substr(0, 20), toHex(std::string(reinterpret_cast<char*>(mac), 10)));
    }
}

TEST(ZipEncryption, TraditionalHeaderEndsInTheCrcBytes) {
    XString pw;
    pw.setFromUtf8("pw");
    RecordingLog log;
    PwdProtect enc, dec;
    char header[12];
    // The CRC's upper half closes the 12-byte header, low byte first: 0xA1B2C3D4 gives 0xB2 at
    // index 10 and 0xA1 at index 11, the byte a password check compares.
    ASSERT_TRUE(enc.cryptHeader("utf-8", pw, 0xA1B2C3D4, header, log));
    ASSERT_TRUE(dec.initKeys("utf-8", pw, log));
    // dec starts from fresh keys of the same password and has to take the header from its first
    // byte, as the key state depends on each byte before.
    dec.decodeBuffer(header, 12);
    EXPECT_EQ(0xB2, uint8_t(header[10]));
    EXPECT_EQ(0xA1, uint8_t(header[11]));
}

// Info-ZIP sets bit 3 on the entries it encrypts, and the header's check
// byte is then the time's high byte: a rewrite that copies such an entry
// keeps the bit, the time and a data descriptor, or unzip and python's
// zipfile refuse the password. Checked both ways: zip's archives rewritten
// here, and ours extended by zip, then rewritten again.
TEST(ZipEncryption, TraditionalEntriesSurviveARewrite) {
    TempDir t;
    const std::string text = sampleText();
    ASSERT_TRUE(t.write("text.txt", text));
    ASSERT_TRUE(t.write("tiny.txt", "tiny"));
    const std::string cd = "cd '" + t.path() + "' && ";
    ASSERT_EQ(0, runTool(cd + "zip -q -P pw zip.zip text.txt tiny.txt").status);
    // Adds the piped text to the existing archive as a third entry, named "-".
    ASSERT_EQ(0, runTool(cd + "cat text.txt | zip -q -P pw zip.zip -").status);
    // 9 is bit 0, encrypted, plus bit 3, data descriptor.
    EXPECT_EQ("9 9 9\n", runPython("import zipfile\nprint(*[i.flag_bits for i in zipfile.ZipFile('" +
                                   t.file("zip.zip") + "').infolist()])"));
    const std::string wanted[] = {text, "tiny", text};

    // Every entry of the archive at path reads back with the password in
    // unzip, python's zipfile and this library.
    auto allRead = [&](const std::string& path, const std::vector<std::string>& contents) {
        const ToolResult test = runTool("unzip -t -P pw '" + path + "' 2>&1");
        EXPECT_EQ(test.status, 0) << path << "\n" << test.out;
        std::string expected;
        // Eight bytes per entry, 16 hex digits, are enough here, because zipfile's read() checks
        // the CRC of the whole content and raises on a mismatch. "tiny" has just four bytes and
        // gives 8 digits.
        for (size_t i = 0; i < contents.size(); ++i) expected += toHex(contents[i]).substr(0, 16) + "\n";
        EXPECT_EQ(expected, runPython("import zipfile\nz=zipfile.ZipFile('" + path +
                                      "')\nfor i in z.infolist(): print(z.read(i, pwd=b'pw')[:8].hex())"))
            << path;
        ZipPtr zip = newZip();
        XString p = X(path), pw = X("pw");
        // A failed ASSERT in here leaves the lambda, not the test, which then goes on after the
        // call.
        ASSERT_TRUE(zip->OpenZip(p, nullptr)) << lastError(*zip);
        zip->put_DecryptPassword(pw);
        ASSERT_EQ(zip->get_NumEntries(), int(contents.size()));
        for (int i = 0; i < zip->get_NumEntries(); ++i) {
            EntryPtr e(zip->GetEntryByIndex(i));
            // Compared as a bool, so a mismatch does not print two 61 KB texts.
            EXPECT_TRUE(inflateText(*e) == contents[i]) << path << " " << i << "\n" << lastError(*zip);
        }
    };

    // Unchanged, and with an entry added, one renamed and one redated (the
    // date of an entry whose check is keyed to it stays).
    ZipPtr zip = newZip();
    XString path = X(t.file("zip.zip")), pw = X("pw");
    ASSERT_TRUE(zip->OpenZip(path, nullptr)) << lastError(*zip);
    zip->put_DecryptPassword(pw);
    DataBuffer same;
    // Nothing was changed, so this writes the encrypted entries again as they are. The archive
    // stays open and is changed and written once more below.
    ASSERT_TRUE(zip->WriteToMemory(nullptr, same)) << lastError(*zip);
    ASSERT_TRUE(t.write("same.zip", dbString(same)));
    allRead(t.file("same.zip"), {wanted[0], wanted[1], wanted[2]});
    {
        EntryPtr tiny(zip->GetEntryByIndex(1)), piped(zip->GetEntryByIndex(2));
        XString renamed = X("renamed.txt"), date = X("Mon, 02 Jan 2006 15:04:05 GMT");
        tiny->put_FileName(renamed);
        // The piped entry's check byte comes from its time. Were the new date written to the
        // header, the password would no longer match and allRead would fail.
        piped->put_FileDateTimeStr(date);
        XString name = X("added.txt"), content = X("added");
        EntryPtr added(zip->AppendString(name, content));
    }
    XString outPath = X(t.file("changed.zip"));
    // Sets where WriteZip writes, so the result goes to changed.zip.
    zip->put_FileName(outPath);
    ASSERT_TRUE(zip->WriteZip(nullptr)) << lastError(*zip);
    allRead(t.file("changed.zip"), {wanted[0], wanted[1], wanted[2], "added"});
    EXPECT_EQ("renamed.txt\n", toolOutput("zipinfo -1 '" + t.file("changed.zip") + "' renamed.txt"));

    // Ours, encrypted here, then extended by zip (whose new entry has bit 3)
    // and rewritten here again.
    ZipPtr ours = newZip();
    // Protection and password are set before the entry is appended.
    ours->put_PasswordProtect(true);
    ours->put_EncryptPassword(pw);
    XString name = X("ours.txt"), content = X(text);
    { EntryPtr e(ours->AppendString(name, content)); }
    XString oursPath = X(t.file("ours.zip"));
    ours->put_FileName(oursPath);
    ASSERT_TRUE(ours->WriteZip(nullptr)) << lastError(*ours);
    ASSERT_EQ(0, runTool(cd + "zip -q -P pw ours.zip tiny.txt").status);
    allRead(t.file("ours.zip"), {text, "tiny"});
    ZipPtr again = newZip();
    ASSERT_TRUE(again->OpenZip(oursPath, nullptr)) << lastError(*again);
    again->put_DecryptPassword(pw);
    XString rewritten = X(t.file("rewritten.zip"));
    again->put_FileName(rewritten);
    ASSERT_TRUE(again->WriteZip(nullptr)) << lastError(*again);
    allRead(t.file("rewritten.zip"), {text, "tiny"});
}
