// The ATTRS record: every field of versions 3 to 6 packed and read back,
// reads cut at every field, the string and pair limits, the version 3
// type derivation, the numeric owner texts and the time conversions.
#include <gtest/gtest.h>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "platform/LumvekSysTime.h"
#include "sftp/SFtpFileAttr.h"
#include "sftp/SFtpWire.h"
#include "ssh/SshWire.h"
#include "../support/RecordingLog.h"

using namespace sftpattr;

namespace {

// A 32-bit big-endian field, and a string field (its length, then it).
std::string be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string wireString(const std::string& s) { return be32(uint32_t(s.size())) + s; }

// A record with every value set, so that any field the packer or the
// reader skips or misplaces shows.
void fill(SFtpFileAttr& a, uint32_t flags) {
    // The flag word decides which of the optional values below the packer writes, so they can be
    // set whatever the version is.
    a.m_validFlags = flags;
    a.m_type = kDirectory;
    a.m_size = 0x123456789ull;
    a.m_uid = 1001;
    a.m_gid = 2002;
    a.m_permissions = 0x41ED;
    a.m_atime32 = 0xF0000001u;  // after 2038 and read unsigned
    a.m_mtime32 = 0x7FFFFFF0u;
    a.setOwner("alice");
    a.setGroup("staff");
    // The fields of versions 4 to 6 sit in a separate part that has to exist before attr4() is
    // dereferenced. When this fails, ASSERT_TRUE returns from fill() and not from the calling
    // test, which goes on with a half-filled record.
    ASSERT_TRUE(a.checkCreateAttr4());
    auto& p = const_cast<SFtpFileAttr4&>(*a.attr4());
    p.m_acl.appendStr("acl-bytes");
    p.m_mimeType.appendStr("text/plain");
    p.m_untranslatedName.appendStr("raw\xff");
    p.m_atime = -86400;  // before 1970
    p.m_atimeNsec = 1;
    p.m_createTime = 4102444800;  // 2100-01-01
    p.m_createTimeNsec = 2;
    p.m_mtime = 0x1'0000'0005ll;  // past 32 bits
    p.m_mtimeNsec = 999999999;
    p.m_attrTime = 5;
    p.m_attrTimeNsec = 4;
    p.m_attribBits = 0x44;
    p.m_attribBitsValid = 0x75;
    p.m_textHint = 2;
    p.m_linkCount = 7;
    p.m_allocSize = 8192;
    // Names and data are parallel arrays: entry i of one belongs to entry i of the other, so a
    // pair is appended to both.
    a.m_extAttrNames = ExtPtrArraySb::createNewObject();
    a.m_extAttrData = ExtPtrArraySb::createNewObject();
    a.m_extAttrNames->setOwnsObjects(true);
    a.m_extAttrData->setOwnsObjects(true);
    a.m_extAttrNames->appendString("x@example.org");
    a.m_extAttrData->appendString("value");
}

// Fields a version carries, by flag bit.
uint32_t knownBits(uint32_t version) {
    // kAccessTime has the same bit, 0x8, as version 3's kAcModTime, so the common set covers that
    // version's pair of times too.
    const uint32_t common = kSize | kPermissions | kAccessTime | kExtended;
    if (version == 3) return common | kUidGid;
    uint32_t v4 = common | kCreateTime | kModifyTime | kAcl | kOwnerGroup | kSubsecondTimes;
    if (version == 4) return v4;
    if (version == 5) return v4 | kBits;
    return v4 | kBits | kAllocationSize | kTextHint | kMimeType | kLinkCount | kUntranslatedName | kCtime;
}

// Compares the fields whose flag is set, since the others were not carried, and changes its
// expectations where the versions differ on the wire. The copy test calls it as well, with version
// 6, so a field compared here has to survive copyAttrs() too.
void expectSame(const SFtpFileAttr& in, const SFtpFileAttr& out, uint32_t version, uint32_t flags) {
    EXPECT_EQ(out.m_validFlags, flags);
    const bool sub = flags & kSubsecondTimes;
    if (flags & kSize) {
        EXPECT_EQ(out.m_size, in.m_size);
    }
    EXPECT_EQ(out.m_hasSize, (flags & kSize) != 0);
    if (version == 3) {
        if (flags & kUidGid) {
            EXPECT_EQ(out.m_uid, in.m_uid);
            EXPECT_EQ(out.m_gid, in.m_gid);
        }
        if (flags & kAcModTime) {
            EXPECT_EQ(out.m_atime32, in.m_atime32);
            EXPECT_EQ(out.m_mtime32, in.m_mtime32);
            // Version 3 has no creation time; the reader puts the modification time in its place,
            // here 0x7FFFFFF0.
            EXPECT_EQ(out.m_createTime32, in.m_mtime32);
        }
        if (flags & kPermissions) {
            // Version 3 sends no type byte, so the type comes from the mode: 0x41ED has the format
            // bits 0x4000, a directory. Without permissions there is nothing to derive it from.
            EXPECT_EQ(out.m_type, kDirectory);
        }
        // A version 3 read does not create the later versions' part, so code that uses attr4() has
        // to allow for null.
        EXPECT_EQ(out.attr4(), nullptr);
    } else {
        EXPECT_EQ(out.m_type, in.m_type);
        if (flags & kAccessTime) {
            EXPECT_EQ(out.get_atime(), in.get_atime());
        }
        if (flags & kCreateTime) {
            EXPECT_EQ(out.get_createTime(), in.get_createTime());
        }
        if (flags & kModifyTime) {
            EXPECT_EQ(out.get_mtime(), in.get_mtime());
        }
        if ((flags & kModifyTime) && sub) {
            EXPECT_EQ(out.get_mtimeNsec(), in.get_mtimeNsec());
        }
        // The input holds 999999999, so a 0 shows that no nanoseconds are carried without the
        // subsecond flag.
        if ((flags & kModifyTime) && !sub) {
            EXPECT_EQ(out.get_mtimeNsec(), 0u);
        }
        if (flags & kOwnerGroup) {
            XString o, g;
            out.getOwner(o);
            out.getGroup(g);
            EXPECT_STREQ(o.getUtf8(), "alice");
            EXPECT_STREQ(g.getUtf8(), "staff");
        }
        if (flags & kAcl) {
            EXPECT_TRUE(out.attr4()->m_acl.equals(in.attr4()->m_acl));
        }
        if (version >= 5 && (flags & kBits)) {
            EXPECT_EQ(out.get_attribBits(), 0x44u);
            // Version 5 sends the bits without a mask of the valid ones, so the reader reports
            // 0xFFFFFFFF. Version 6 sends the mask, and 0x75 comes back.
            EXPECT_EQ(out.get_attribBitsValid(), version == 5 ? 0xFFFFFFFFu : 0x75u);
        }
        if (version == 6) {
            if (flags & kCtime) {
                EXPECT_EQ(out.get_attrTime(), 5);
            }
            if (flags & kAllocationSize) {
                EXPECT_EQ(out.get_allocSize(), 8192u);
            }
            if (flags & kTextHint) {
                EXPECT_EQ(out.get_textHint(), 2);
            }
            if (flags & kLinkCount) {
                EXPECT_EQ(out.get_linkCount(), 7u);
            }
            if (flags & kMimeType) {
                EXPECT_TRUE(out.attr4()->m_mimeType.equals(in.attr4()->m_mimeType));
            }
            if (flags & kUntranslatedName) {
                EXPECT_TRUE(out.attr4()->m_untranslatedName.equals(in.attr4()->m_untranslatedName));
            }
        }
    }
    if (flags & kPermissions) {
        EXPECT_EQ(out.m_permissions, in.m_permissions);
    }
    if (flags & kExtended) {
        ASSERT_NE(out.m_extAttrNames, nullptr);
        EXPECT_STREQ(out.m_extAttrNames->strAt(0), "x@example.org");
        EXPECT_STREQ(out.m_extAttrData->strAt(0), "value");
    }
}

}  // namespace

// Packs a filled record, reads the bytes into a fresh one and compares the two. The reader must
// also stop exactly where the packer did, so a field that one side writes and the other skips
// shows in the index even if its value is not compared.
TEST(SFtpAttr, RoundTripEveryVersionAndFlagSet) {
    const uint32_t sets[] = {0,
                             kSize,
                             kSize | kPermissions,
                             kUidGid | kAcModTime,
                             kAccessTime | kCreateTime | kModifyTime,
                             kAccessTime | kModifyTime | kSubsecondTimes,
                             kSubsecondTimes,
                             kOwnerGroup | kAcl | kExtended,
                             kBits | kCtime | kSubsecondTimes,
                             kAllocationSize | kTextHint | kMimeType | kLinkCount | kUntranslatedName,
                             0xFFFFFFFFu};
    for (uint32_t version : {3u, 4u, 5u, 6u}) {
        for (uint32_t raw : sets) {
            // Bits the version does not carry are dropped, so that the flags read back can be
            // compared with those sent. Access, create and modify time together shrink to 0x8 in
            // version 3, its pair of access and modification times.
            const uint32_t flags = raw & knownBits(version);
            SCOPED_TRACE("version " + std::to_string(version) + " flags " + std::to_string(flags));
            SFtpFileAttr in;
            fill(in, flags);
            LogNull log;
            DataBuffer wire;
            in.packFileAttr(version, wire, log);
            SFtpFileAttr out;
            uint32_t idx = 0;
            ASSERT_TRUE(out.unpackFileAttr(version, idx, wire, log));
            EXPECT_EQ(idx, wire.getSize());
            expectSame(in, out, version, flags);
            // Every shorter cut fails and reads nothing past its end.
            for (uint32_t cut = 0; cut < wire.getSize(); ++cut) {
                // The record is fresh for each cut, so nothing is left in it from an earlier read.
                // With flags 0 in version 4 the wire is 5 bytes, and a cut of 4 holds the flag
                // word but lacks the type byte.
                DataBuffer part;
                part.append(wire.getData2(), cut);
                SFtpFileAttr bad;
                uint32_t i = 0;
                EXPECT_FALSE(bad.unpackFileAttr(version, i, part, log)) << "cut " << cut;
                EXPECT_LE(i, cut);
            }
        }
    }
}

// kUidGid is no version 4 flag, so it may add no field. The 13 bytes are the flag word (4), the
// type byte (1) and the size (8); a uid and gid would make them 21.
TEST(SFtpAttr, UnknownBitsStayInTheFlagsAndWriteNothing) {
    SFtpFileAttr a;
    a.m_validFlags = kUidGid | kSize;
    a.m_size = 3;
    LogNull log;
    DataBuffer wire;
    a.packFileAttr(4, wire, log);
    EXPECT_EQ(wire.getSize(), 4u + 1u + 8u);
    // A record without its version-4 part writes empty strings and zeros.
    SFtpFileAttr b;
    b.m_validFlags = kOwnerGroup | kAccessTime;
    DataBuffer w2;
    b.packFileAttr(4, w2, log);
    // 0x88 is kOwnerGroup (0x80) with kAccessTime (0x08). The zeros behind it are the type byte,
    // two string lengths and an 8-byte time: 4 + 1 + 4 + 4 + 8 = 21 bytes.
    const unsigned char expect[] = {0, 0, 0, 0x88, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(w2.getSize(), sizeof expect);
    EXPECT_EQ(memcmp(w2.getData2(), expect, sizeof expect), 0);
}

// The top four bits of the 16-bit mode choose the type: 0x41ED has 4, a directory, and 0xA1FF has
// A, a symbolic link. A mode without these bits, 0x0000, counts as a regular file.
TEST(SFtpAttr, Version3TypeFromMode) {
    const struct {
        uint32_t mode;
        uint8_t type;
    } cases[] = {{0x41ED, kDirectory},   {0x81A4, kRegular},    {0xA1FF, kSymlink}, {0x0000, kRegular},
                 {0x61B0, kBlockDevice}, {0x21B0, kCharDevice}, {0x11A4, kFifo},    {0xC1ED, kSocket}};
    for (const auto& c : cases) {
        DataBuffer wire;
        SshMessage::pack_uint32(kPermissions, wire);
        SshMessage::pack_uint32(c.mode, wire);
        SFtpFileAttr a;
        LogNull log;
        uint32_t idx = 0;
        ASSERT_TRUE(a.unpackFileAttr(3, idx, wire, log));
        EXPECT_EQ(a.m_type, c.type) << std::hex << c.mode;
    }
    DataBuffer none;
    SshMessage::pack_uint32(0, none);
    SFtpFileAttr a;
    // With no permissions in the record there is no type to derive, so the 7 set beforehand has to
    // survive the read.
    a.m_type = 7;
    LogNull log;
    uint32_t idx = 0;
    ASSERT_TRUE(a.unpackFileAttr(3, idx, none, log));
    EXPECT_EQ(a.m_type, 7);
}

TEST(SFtpAttr, StringAndPairLimits) {
    // Both records are complete, so 65001 can fail by the length limit alone; 65000 is the longest
    // string accepted.
    for (uint32_t n : {65000u, 65001u}) {
        DataBuffer wire;
        SshMessage::pack_uint32(kAcl, wire);
        wire.appendChar(1);
        SshMessage::pack_uint32(n, wire);
        wire.appendCharN('a', n);
        SFtpFileAttr a;
        LogNull log;
        uint32_t idx = 0;
        EXPECT_EQ(a.unpackFileAttr(4, idx, wire, log), n == 65000u);
    }
    // A count claiming more bytes than are there fails before reading.
    DataBuffer huge;
    SshMessage::pack_uint32(kAcl, huge);
    huge.appendChar(1);
    SshMessage::pack_uint32(60000, huge);
    huge.appendStr("abc");
    SFtpFileAttr h;
    LogNull log;
    uint32_t hi = 0;
    EXPECT_FALSE(h.unpackFileAttr(4, hi, huge, log));

    // 400 pairs are the most a record may hold. All 401 pairs are present on the wire, so the
    // count by itself causes the failure, and the recorded text confirms the reason. A count of 0
    // is valid and leaves the names array null, so its users must check before reading.
    for (uint32_t count : {0u, 400u, 401u}) {
        DataBuffer wire;
        SshMessage::pack_uint32(kExtended, wire);
        SshMessage::pack_uint32(count, wire);
        for (uint32_t i = 0; i < count; ++i) {
            SshMessage::pack_string("t", wire);
            SshMessage::pack_string("d", wire);
        }
        SFtpFileAttr a;
        lvtest::RecordingLog text;
        uint32_t idx = 0;
        const bool ok = a.unpackFileAttr(3, idx, wire, text);
        EXPECT_EQ(ok, count <= 400);
        if (count == 0) {
            EXPECT_EQ(a.m_extAttrNames, nullptr);
        }
        if (count == 400) {
            EXPECT_EQ(a.m_extAttrNames->getSize(), 400);
        }
        if (count == 401) {
            EXPECT_TRUE(text.hasError("invalid extended attribute count."));
        }
    }
}

// Surrounding spaces are ignored and an empty text is 0, while a text with letters is refused and
// leaves the old uid of 77 in place. A number beyond 32 bits is accepted but keeps its low 32
// bits: 1234567890123456789 becomes 2112454933.
TEST(SFtpAttr, NumericOwnerTexts) {
    const struct {
        const char* text;
        bool ok;
        uint32_t uid;
    } cases[] = {{" 1000 ", true, 1000},
                 {"12ab", false, 77},
                 {"", true, 0},
                 {"1234567890123456789", true, uint32_t(1234567890123456789ull % 4294967296ull)}};
    for (const auto& c : cases) {
        SFtpFileAttr a;
        a.m_uid = 77;
        LogNull log;
        EXPECT_EQ(a.setOwner_v3(c.text, log), c.ok) << c.text;
        EXPECT_EQ(a.m_uid, c.uid) << c.text;
    }
    SFtpFileAttr a;
    LogNull log;
    EXPECT_FALSE(a.setGroup_v3(nullptr, log));
}

TEST(SFtpAttr, TimesKeepAll64BitsAndLocalValuesAreConverted) {
    LumvekSysTime t;
    // 4102444800 is above 2^31, so a signed 32-bit step on the way would turn the year into 1963.
    SFtpFileAttr::getSysTimeUTC(4102444800ll, 0, t);  // 2100-01-01 00:00:00 UTC
    EXPECT_EQ(t.m_year, 2100);
    EXPECT_EQ(t.m_month, 1);
    SFtpFileAttr::getSysTimeUTC(-86400, 0, t);
    EXPECT_EQ(t.m_year, 1969);
    EXPECT_EQ(t.m_day, 31);
    SFtpFileAttr::getSysTimeUTC32(0xF0000000u, t);  // unsigned: 2097
    EXPECT_EQ(t.m_year, 2097);

    // A local value names the same instant as its GMT form.
    LumvekSysTime gmt;
    gmt.setGmtFields(2030, 6, 15, 12, 0, 0);
    LumvekSysTime local;
    local.copyFrom(gmt);
    local.toLocalSysTime();
    SFtpFileAttr a, b;
    a.setFromSysTime(kCreateTime, gmt);
    b.setFromSysTime(kCreateTime, local);
    EXPECT_EQ(a.get_createTime(), gmt.toUnixTime_gmt64());
    EXPECT_EQ(a.get_createTime(), b.get_createTime());
    // setFromSysTime() stores the 64-bit time of the field named and touches neither the flag word
    // nor the 32-bit time. A caller that wants the time sent must set kCreateTime in m_validFlags
    // itself, as the packer goes by the flags.
    EXPECT_EQ(a.m_validFlags, 0u);
    EXPECT_EQ(a.m_createTime32, 0u);
    EXPECT_EQ(a.get_mtime(), 0);

    SFtpFileAttr empty;
    LumvekSysTime now;
    // Without a modification time the result is false, yet the output holds a date of 2024 or
    // later, so a caller must go by the result and not by the date.
    EXPECT_FALSE(empty.get_LastModifiedTime(now));
    EXPECT_GE(now.m_year, 2024);
}

TEST(SFtpAttr, CopyTakesEverythingButThePath) {
    SFtpFileAttr in;
    fill(in, 0xFFFFFFFFu);
    in.m_path.setString("/a");
    in.m_hasSize = true;
    SFtpFileAttr out;
    out.copyAttrs(in);
    EXPECT_EQ(out.m_path.getSize(), 0u);
    expectSame(in, out, 6, 0xFFFFFFFFu);
    // expectSame() looks at the uid for version 3 alone, so the copy of the numeric owner is
    // checked separately.
    EXPECT_EQ(out.m_uid, 1001u);
}

// The VERSION reply's "supported" and "supported2" extensions begin with
// the supported-attribute mask (filexfer draft 13, 5.4): taken from either,
// and left alone when neither comes or its data is too short to hold it.
TEST(SFtpAttr, SupportedAttributeMaskOfTheVersionReply) {
    const auto str = wireString;
    // createtime (0x10) missing: size, permissions, access and modify
    // times, subsecond times, bits.
    const std::string mask("\x00\x00\x03\x2D", 4), rest(28, '\0');
    // The mask is the first four bytes of the extension's data. Its literal needs an explicit
    // length because the leading NUL would otherwise end it at once. 0x32D is 0x200 + 0x100 + 0x20
    // + 0x8 + 0x4 + 0x1.
    const struct {
        std::string extensions;
        uint32_t expected;
    } cases[] = {
        {str("newline") + str("\n") + str("supported2") + str(mask + rest), 0x32Du},
        {str("supported") + str(mask + std::string(16, '\0')), 0x32Du},
        {str("newline") + str("\n"), 0xFFFFFFFFu},
        {str("supported2") + str(std::string("\x00\x01", 2)), 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        const std::string body = std::string("\x02\x00\x00\x00\x06", 5) + c.extensions;
        DataBuffer packet;
        SshMessage::pack_uint32(uint32_t(body.size()), packet);
        packet.append(body.data(), uint32_t(body.size()));
        ExtPtrArraySb names, data;
        names.setOwnsObjects(true);
        data.setOwnsObjects(true);
        // Starts as all ones, so that the cases without a usable mask show the value untouched.
        uint32_t version = 0, attributeMask = 0xFFFFFFFFu;
        LogNull log;
        ASSERT_TRUE(sftp::parseVersionReply(packet, 6, version, names, data, log, &attributeMask));
        EXPECT_EQ(version, 6u);
        EXPECT_EQ(attributeMask, c.expected) << names.getSize();
    }
}

// An empty string may be the last field of a record or a packet: each
// record below ends in one, reads whole, and packs back to the same bytes.
TEST(SFtpAttr, EmptyStringAsTheLastField) {
    const auto u32 = be32;
    const auto str = wireString;
    const std::string type(1, char(kRegular));
    const struct {
        const char* what;
        uint32_t version;
        std::string wire;
    } cases[] = {
        {"empty owner and group", 4, u32(kOwnerGroup) + type + str("") + str("")},
        {"empty group", 5, u32(kOwnerGroup) + type + str("alice") + str("")},
        {"empty group, version 6", 6, u32(kOwnerGroup) + type + str("alice") + str("")},
        {"empty MIME type", 6, u32(kMimeType) + type + str("")},
        {"empty untranslated name", 6, u32(kSize | kUntranslatedName) + type + std::string(8, '\0') + str("")},
        {"empty ACL", 4, u32(kAcl) + type + str("")},
        {"empty extended value", 3, u32(kExtended) + u32(1) + str("x@example.org") + str("")},
        {"empty extended name and value", 6, u32(kExtended) + type + u32(1) + str("") + str("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataBuffer in;
        in.append(c.wire.data(), uint32_t(c.wire.size()));
        SFtpFileAttr a;
        lvtest::RecordingLog log;
        uint32_t idx = 0;
        ASSERT_TRUE(a.unpackFileAttr(c.version, idx, in, log)) << log.all();
        EXPECT_EQ(idx, in.getSize());
        XString owner, group;
        a.getOwner(owner);
        a.getGroup(group);
        EXPECT_STREQ(group.getUtf8(), "");
        if (a.m_validFlags & kExtended) {
            ASSERT_NE(a.m_extAttrData, nullptr);
            // An empty value still takes a slot; if it were dropped, the data array would fall
            // behind the names.
            ASSERT_EQ(a.m_extAttrData->getSize(), 1);
            EXPECT_EQ(a.m_extAttrData->sbAt(0)->getSize(), 0u);
        }
        DataBuffer out;
        a.packFileAttr(c.version, out, log);
        // Packing what was read must give the input byte for byte, which ties the packer's field
        // order to the reader's.
        EXPECT_TRUE(out.equals(in));
    }
    // What the library writes for a record without its version-4 part:
    // empty strings, the last one ending the record, read back.
    for (uint32_t version : {4u, 6u}) {
        SFtpFileAttr empty;
        empty.m_validFlags = version == 4 ? kOwnerGroup : kOwnerGroup | kMimeType | kUntranslatedName;
        LogNull log;
        DataBuffer wire;
        empty.packFileAttr(version, wire, log);
        SFtpFileAttr back;
        uint32_t idx = 0;
        EXPECT_TRUE(back.unpackFileAttr(version, idx, wire, log)) << version;
        EXPECT_EQ(idx, wire.getSize());
    }
}

// The packet forms of the same: a status with an empty message and no
// language tag, and a VERSION reply whose last extension has empty data.
TEST(SFtpAttr, EmptyStringEndsStatusAndVersionPackets) {
    const auto packet = [](const std::string& body) {
        DataBuffer p;
        SshMessage::pack_uint32(uint32_t(body.size()), p);
        p.append(body.data(), uint32_t(body.size()));
        return p;
    };
    const std::string zero4(4, '\0');
    uint32_t code = 99;
    StringBuffer message("stale");
    // 0x65 is 101, the type of FXP_STATUS, followed by request ID 7, status code 0 and an empty
    // message. The outputs start as 99 and "stale", so a parser that succeeds without setting them
    // is noticed.
    EXPECT_TRUE(sftp::parseStatus(packet("\x65" + std::string("\0\0\0\x07", 4) + zero4 + zero4), code, message));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(message.getSize(), 0u);

    const std::string body =
        "\x02" + be32(3) + wireString("newline@x.y") + wireString("\n") + wireString("fsync@x.y") + wireString("");
    ExtPtrArraySb names, data;
    names.setOwnsObjects(true);
    data.setOwnsObjects(true);
    uint32_t version = 0;
    lvtest::RecordingLog log;
    ASSERT_TRUE(sftp::parseVersionReply(packet(body), 3, version, names, data, log));
    // A VERSION reply can be accepted although an extension pair in it did not parse, so the log
    // and the count below are what show that the last pair was read.
    EXPECT_FALSE(log.hasError("Unable to parse extension data.")) << log.all();
    ASSERT_EQ(names.getSize(), 2);
    EXPECT_STREQ(names.strAt(1), "fsync@x.y");
    EXPECT_STREQ(data.strAt(1), "");
}
