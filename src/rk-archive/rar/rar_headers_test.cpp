#include "rk-archive/rar/rar_headers.h"

#include <gtest/gtest.h>

#include "rk-archive/rar/rar4_unicode_name.h"
#include "rk-archive/rar/rar_test_builders.h"
#include "rk-archive/source_terms.h"

namespace rk::archive {
namespace {

using testing::Bytes;
using testing::put_vint;

TEST(RarVint, Table) {
  struct Case {
    Bytes bytes;
    std::optional<std::uint64_t> value;
    std::size_t length;
  };
  Bytes nine_ff(9, 0xFF);
  auto with = [&](std::uint8_t last) {
    Bytes b = nine_ff;
    b.push_back(last);
    return b;
  };
  const Case cases[] = {
      {{0x7F}, 127, 1},
      {{0x80, 0x01}, 128, 2},
      {with(0x01), 18'446'744'073'709'551'615ull, 10},
      {with(0x02), 9'223'372'036'854'775'807ull, 10},
      {with(0x81), std::nullopt, 0},
      {{0x80}, std::nullopt, 0},
      {{}, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const auto got = read_rar_vint(c.bytes, 0);
    ASSERT_EQ(got.has_value(), c.value.has_value());
    if (got) {
      EXPECT_EQ(got->value, *c.value);
      EXPECT_EQ(got->length, c.length);
    }
  }
}

TEST(RarFields, ShortReadsAreTruncatedFields) {
  const Bytes bytes = {1, 2, 3};
  HeaderCursor cursor{bytes, 0};
  EXPECT_EQ(read_field_u32(cursor).error().text, "truncated RAR header field");
  EXPECT_EQ(take_field_bytes(cursor, 4).error().text, "truncated RAR header field");
  auto two = take_field_bytes(cursor, 2);
  ASSERT_TRUE(two);
  EXPECT_EQ(cursor.position, 2u);
  EXPECT_EQ(take_field_bytes(cursor, ~std::uint64_t{0}).error().kind,
            ArchiveReadErrorKind::Corrupt);
}

Bytes record(std::uint64_t type, const Bytes& body) {
  Bytes inner;
  put_vint(inner, type);
  testing::append(inner, body);
  Bytes out;
  put_vint(out, inner.size());
  testing::append(out, inner);
  return out;
}

Bytes encryption_body(std::uint8_t count, bool check, bool mac, std::uint64_t version = 0) {
  Bytes body;
  put_vint(body, version);
  put_vint(body, (check ? 1 : 0) | (mac ? 2 : 0));
  body.push_back(count);
  body.insert(body.end(), 16, 0xAA);  // salt
  body.insert(body.end(), 16, 0xBB);  // iv
  if (check) {
    for (int i = 0; i < 12; ++i) body.push_back(static_cast<std::uint8_t>(i));
  }
  return body;
}

TEST(RarFileExtra, EncryptionRecordAfterAnotherRecord) {
  Bytes area = record(3, Bytes(9, 0x11));  // a file time record
  testing::append(area, record(1, encryption_body(15, true, true)));
  Bytes hash = {0};
  hash.insert(hash.end(), 32, 0x5C);
  testing::append(area, record(2, hash));
  auto extra = parse_file_extra(area);
  ASSERT_TRUE(extra);
  ASSERT_TRUE(extra->encryption);
  EXPECT_EQ(extra->encryption->kdf_count, 15);
  EXPECT_TRUE(extra->encryption->has_check);
  EXPECT_TRUE(extra->encryption->use_mac);
  EXPECT_EQ(extra->encryption->salt[0], 0xAA);
  EXPECT_EQ(extra->encryption->iv[15], 0xBB);
  EXPECT_EQ(extra->encryption->check, (std::array<std::uint8_t, 8>{0, 1, 2, 3, 4, 5, 6, 7}));
  ASSERT_TRUE(extra->blake2sp);
  EXPECT_EQ((*extra->blake2sp)[31], 0x5C);
}

TEST(RarFileExtra, RecordErrors) {
  struct Case {
    Bytes area;
    ArchiveReadErrorKind kind;
    std::string text;
  };
  Bytes overrun = {0x05, 0x01};
  Bytes zero = {0x00};
  Bytes type_cut = {0x01, 0x80};
  const Case cases[] = {
      {overrun, ArchiveReadErrorKind::Corrupt, "RAR extra record overruns header"},
      {zero, ArchiveReadErrorKind::Corrupt, "RAR extra record does not advance"},
      {{0x80}, ArchiveReadErrorKind::Corrupt, "truncated RAR extra record"},
      {type_cut, ArchiveReadErrorKind::Corrupt, "truncated RAR extra record"},
      {record(1, encryption_body(25, false, false)), ArchiveReadErrorKind::Corrupt,
       "RAR encryption KDF cost out of range"},
      {record(1, encryption_body(4, false, false, 1)), ArchiveReadErrorKind::Unsupported,
       "This RAR archive uses an encryption version that is not supported yet."},
      {record(1, Bytes{0, 1, 4}), ArchiveReadErrorKind::Corrupt, "truncated RAR header field"},
  };
  for (const Case& c : cases) {
    auto extra = parse_file_extra(c.area);
    ASSERT_FALSE(extra) << c.text;
    EXPECT_EQ(extra.error().kind, c.kind);
    EXPECT_EQ(extra.error().text, c.text);
  }
}

TEST(RarFileExtra, CountLimitAndCheckFlag) {
  auto at24 = parse_file_extra(record(1, encryption_body(24, false, false)));
  ASSERT_TRUE(at24);
  EXPECT_EQ(at24->encryption->kdf_count, 24);
  EXPECT_FALSE(at24->encryption->has_check);  // and no check bytes were needed
  EXPECT_FALSE(at24->encryption->use_mac);
  // Damage after the encryption record no longer ends the open.
  Bytes area = record(1, encryption_body(3, false, false));
  area.push_back(0x00);
  EXPECT_TRUE(parse_file_extra(area));
}

Bytes rar4_header(std::size_t size, std::uint16_t name_size, std::uint8_t method = 0x30) {
  Bytes h(size, 0);
  h[7] = 10;   // packed size
  h[11] = 20;  // unpacked size
  h[16] = 0x78;
  h[19] = 0x12;
  h[24] = 29;
  h[25] = method;
  h[26] = static_cast<std::uint8_t>(name_size);
  h[27] = static_cast<std::uint8_t>(name_size >> 8);
  return h;
}

TEST(Rar4FileHeader, SizesAndTruncation) {
  EXPECT_EQ(parse_rar4_file_header(rar4_header(31, 0), 0, 0, 100).error().text,
            "truncated RAR4 file header");
  EXPECT_EQ(parse_rar4_file_header(rar4_header(39, 0), 0x0100, 0, 100).error().text,
            "truncated RAR4 file header");
  EXPECT_EQ(parse_rar4_file_header(rar4_header(34, 3), 0, 0, 100).error().text,
            "truncated RAR4 file header");
  EXPECT_EQ(parse_rar4_file_header(rar4_header(32, 0), 0x0002, 0, 100).error().kind,
            ArchiveReadErrorKind::Unsupported);
  EXPECT_TRUE(std::holds_alternative<Rar4Directory>(
      *parse_rar4_file_header(rar4_header(32, 0), 0x00E0, 0, 100)));

  Bytes large = rar4_header(45, 5);
  large[32] = 1;  // high packed size
  large[36] = 2;  // high unpacked size
  std::copy_n("a.jpg", 5, large.begin() + 40);
  auto parsed = parse_rar4_file_header(large, 0x0100 | 0x0014, 1000, ~std::uint64_t{0});
  ASSERT_TRUE(parsed);
  const auto& file = std::get<Rar4FileHeader>(*parsed);
  EXPECT_EQ(file.name, "a.jpg");
  EXPECT_EQ(file.packed_size, (std::uint64_t{1} << 32) + 10);
  EXPECT_EQ(file.unpacked_size, (std::uint64_t{2} << 32) + 20);
  EXPECT_EQ(file.crc, 0x12000078u);
  EXPECT_TRUE(file.stored);
  EXPECT_TRUE(file.encrypted);
  EXPECT_TRUE(file.solid);
  EXPECT_TRUE(file.wanted);
  EXPECT_FALSE(file.cut_off);
}

TEST(Rar4FileHeader, CutOffAtTheEndOfTheFile) {
  Bytes h = rar4_header(37, 5);
  std::copy_n("a.jpg", 5, h.begin() + 32);
  EXPECT_FALSE(std::get<Rar4FileHeader>(*parse_rar4_file_header(h, 0, 90, 100)).cut_off);
  EXPECT_TRUE(std::get<Rar4FileHeader>(*parse_rar4_file_header(h, 0, 91, 100)).cut_off);
}

TEST(Rar4FileHeader, UnsafeNamesAreNotWanted) {
  Bytes h = rar4_header(38, 6);
  std::copy_n("..\\x.j", 6, h.begin() + 32);
  const auto file = std::get<Rar4FileHeader>(*parse_rar4_file_header(h, 0, 0, 100));
  EXPECT_EQ(file.name, "../x.j");
  EXPECT_FALSE(file.wanted);
}

TEST(Rar4Names, UnicodeFieldIsDecoded) {
  // Four whole units: "日本.jpg" behind an ASCII fallback.
  const Bytes field = testing::rar4_unicode_field("??.jpg", u"日本.jpg");
  EXPECT_EQ(rar4_name_text(field, true), "日本.jpg");
  // Without the flag every byte counts, the zero byte included.
  Bytes plain = testing::bytes_of("a.jpg");
  plain.push_back(0);
  plain.push_back(0x41);
  EXPECT_EQ(rar4_name_text(plain, false), std::string("a.jpg\0A", 7));
  // With the flag and nothing encoded, the plain part.
  Bytes bare = testing::bytes_of("a.jpg");
  bare.push_back(0);
  EXPECT_EQ(rar4_name_text(bare, true), "a.jpg");
  // With the flag and no zero byte the field is UTF-8.
  EXPECT_EQ(rar4_name_text(testing::bytes_of("é.png"), true), "é.png");
  // Legacy code page bytes read as U+FFFD here, and are kept for the archive's code page.
  EXPECT_EQ(rar4_name_text(Bytes{'c', 'a', 'f', 0xE9}, false), "caf\xEF\xBF\xBD");
  EXPECT_EQ(rar4_legacy_name(Bytes{'c', 'a', 'f', 0xE9}, false), "caf\xE9");
  EXPECT_EQ(rar4_legacy_name(field, true), "") << "a Unicode name decodes";
  EXPECT_EQ(rar4_legacy_name(testing::bytes_of("\xC3\xA9.png"), false), "")
      << "UTF-8 without the flag is taken as UTF-8";
}

TEST(Rar4Names, RunsFromThePlainNameAndSurrogates) {
  // High byte 0x04; opcode 1 (low byte with the high byte), opcode 3 copying 3 plain bytes,
  // opcode 3 with a correction, then a surrogate pair as two whole units.
  const Bytes plain = testing::bytes_of("xabcd");
  Bytes encoded = {0x04, 0b01'11'11'10, 0x10, 0x01, 0x80 | 0x00, 0x01, 0x3D, 0xD8};
  encoded.insert(encoded.end(), {0b10'000000, 0x00, 0xDC});
  const std::string name = decode_rar4_unicode_name(plain, encoded);
  // U+0410, "abc"[from position 1: 'a','b','c'], then two units (plain[4..5] + 1) | 0x0400,
  // then U+1F400.
  // U+0410 "abc" U+0465 U+0401 U+1F400
  EXPECT_EQ(name,
            "\xD0\x90"
            "abc"
            "\xD1\xA5\xD0\x81\xF0\x9F\x90\x80");
  // A lone surrogate becomes U+FFFD; a truncated code ends quietly.
  EXPECT_EQ(decode_rar4_unicode_name({}, Bytes{0, 0b10'000000, 0x00, 0xD8}), "\xEF\xBF\xBD");
  EXPECT_EQ(decode_rar4_unicode_name({}, Bytes{0, 0b10'000000, 0x41}), "");
}

struct BlockFraming {
  bool complete = false;
  std::uint64_t end = 0;
};

// The framing steps walked over whole data, as the framed reader walks them over its buffer:
// complete when the block flagged last ends within the data; an invalid header answers (false,
// its position).
BlockFraming scan_rar5_block_framing(std::span<const std::uint8_t> data) {
  std::uint64_t position = 0;
  while (position + 2 <= data.size()) {
    const auto step = rar5_framing_step(data.subspan(static_cast<std::size_t>(position)));
    if (!step.valid) return {false, position};
    const std::uint64_t next = position + step.advance;
    if (step.last || next > data.size()) return {next <= data.size(), next};
    position = next;
  }
  return {false, position};
}

TEST(RarBlockFraming, Table) {
  // flags 0x40: last block, one size byte; size 5; check = 0x5A ^ flags ^ size.
  Bytes one = {0x40, static_cast<std::uint8_t>(0x5A ^ 0x40 ^ 5), 5, 1, 2, 3, 4, 5, 9, 9};
  auto framed = scan_rar5_block_framing(one);
  EXPECT_TRUE(framed.complete);
  EXPECT_EQ(framed.end, 8u);
  one[1] ^= 1;
  framed = scan_rar5_block_framing(one);
  EXPECT_FALSE(framed.complete);
  EXPECT_EQ(framed.end, 0u);
  // Two blocks, the first not last; the last one runs past the data.
  Bytes two = {0x00, 0x5A ^ 2, 2, 7, 7, 0x40, static_cast<std::uint8_t>(0x5A ^ 0x40 ^ 9), 9, 1};
  framed = scan_rar5_block_framing(two);
  EXPECT_FALSE(framed.complete);
  EXPECT_EQ(framed.end, 5u + 3 + 9);
  // Three size bytes are the most.
  Bytes wide = {0x18, 0x5A ^ 0x18, 1, 0, 0, 0, 1};
  EXPECT_FALSE(scan_rar5_block_framing(wide).complete);
}

}  // namespace
}  // namespace rk::archive
