/*
 * Builds font tables byte by byte in memory and checks what the parsers read from them and when
 * they refuse. put16 and put32 write the fields, os2Table and svgTable assemble whole tables from
 * them, and each test passes the bytes to a table type's init. That returns either the parsed
 * fields or an Error. The offsets written here must agree with those the parsers read.
 */
#include "font/opentype.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace nuvix::font::opentype {
namespace {

// OpenType numbers are big-endian, so 0x1234 is stored as 0x12, 0x34. The vector must already
// reach past at + 1, because indexing does not grow it.
void put16(std::vector<uint8_t>& t, size_t at, uint16_t v) {
  t[at] = uint8_t(v >> 8);
  t[at + 1] = uint8_t(v);
}
void put32(std::vector<uint8_t>& t, size_t at, uint32_t v) {
  put16(t, at, uint16_t(v >> 16));
  put16(t, at + 2, uint16_t(v));
}

// An OS/2 table of a version and length with recognisable field values.
std::vector<uint8_t> os2Table(uint16_t version, size_t length) {
  std::vector<uint8_t> t(length, 0);
  if (length >= 2) put16(t, 0, version);
  // The last field of this block takes bytes 76 and 77, hence 78. A shorter table carries only its
  // version, and one of 0 or 1 bytes not even that, which lets the rejection test ask for any
  // length.
  if (length >= 78) {
    put16(t, 26, 50);              // yStrikeoutSize
    put16(t, 28, 300);             // yStrikeoutPosition
    put16(t, 62, 0x00A1);          // fsSelection: italic, bold, use typo metrics
    put16(t, 68, 800);             // sTypoAscender
    // Stored as two's complement, 0xFF38; the parser must read it back as signed to get -200.
    put16(t, 70, uint16_t(-200));  // sTypoDescender
    put16(t, 72, 90);              // sTypoLineGap
    put16(t, 74, 1000);            // usWinAscent
    put16(t, 76, 300);             // usWinDescent
  }
  if (length >= 86) put32(t, 78, 0x12345678);
  if (length >= 96) {
    put16(t, 86, 520);  // sxHeight
    put16(t, 88, 700);  // sCapHeight
  }
  if (length >= 100) {
    put16(t, 96, 8);
    put16(t, 98, 72);
  }
  return t;
}

// The version decides which optional fields are present, not the length. In the last case os2Table
// fills in heights and optical sizes because 120 bytes have room for them, but version 1 must
// still report them as absent.
TEST(OS2, ReadsEachVersionWithItsFields) {
  struct Case {
    uint16_t version;
    size_t length;
    bool code_pages, heights, optical;
  };
  const Case cases[] = {
      {0, 78, false, false, false}, {1, 86, true, false, false}, {2, 96, true, true, false},
      {3, 96, true, true, false},   {4, 96, true, true, false},  {5, 100, true, true, true},
      {1, 120, true, false, false},  // bytes past the version's length are ignored
  };
  for (const Case& c : cases) {
    auto o = OS2::init(os2Table(c.version, c.length));
    ASSERT_TRUE(o) << c.version;
    EXPECT_EQ(o->version, c.version);
    EXPECT_EQ(o->yStrikeoutSize, 50);
    EXPECT_EQ(o->yStrikeoutPosition, 300);
    EXPECT_EQ(o->fsSelection, 0x00A1);
    EXPECT_EQ(o->sTypoAscender, 800);
    EXPECT_EQ(o->sTypoDescender, -200);
    EXPECT_EQ(o->sTypoLineGap, 90);
    EXPECT_EQ(o->usWinAscent, 1000);
    EXPECT_EQ(o->usWinDescent, 300);
    EXPECT_EQ(o->ulCodePageRange1.has_value(), c.code_pages) << c.version;
    EXPECT_EQ(o->sxHeight.has_value(), c.heights) << c.version;
    EXPECT_EQ(o->sCapHeight.has_value(), c.heights) << c.version;
    EXPECT_EQ(o->usLowerOpticalPointSize.has_value(), c.optical) << c.version;
    if (c.heights) {
      EXPECT_EQ(*o->sxHeight, 520);
      EXPECT_EQ(*o->sCapHeight, 700);
    }
    if (c.code_pages) {
      EXPECT_EQ(*o->ulCodePageRange1, 0x12345678u);
    }
  }
}

// Lengths of 77, 85, 95 and 99 are one byte short for their versions. Version 4 with 86 bytes
// would be enough for version 1 but not for its own 96. The unknown versions get a full 100 bytes,
// so only the version can be the reason for refusal.
TEST(OS2, RejectsShortTablesAndUnknownVersions) {
  struct Case {
    uint16_t version;
    size_t length;
    Error want;
  };
  const Case cases[] = {
      {0, 0, Error::EndOfStream},
      {0, 1, Error::EndOfStream},
      {0, 77, Error::EndOfStream},
      {1, 85, Error::EndOfStream},
      {2, 95, Error::EndOfStream},
      {4, 86, Error::EndOfStream},
      {5, 99, Error::EndOfStream},
      {6, 100, Error::OS2VersionNotSupported},
      {0xFFFF, 100, Error::OS2VersionNotSupported},
  };
  for (const Case& c : cases) {
    auto o = OS2::init(os2Table(c.version, c.length));
    ASSERT_FALSE(o) << c.version << "/" << c.length;
    EXPECT_EQ(o.error(), c.want) << c.version << "/" << c.length;
  }
}

TEST(Tables, HeadPostHheaReadTheirFieldsAndNeedTheirLength) {
  std::vector<uint8_t> head(54, 0);
  put16(head, 18, 2048);
  put16(head, 44, 3);
  auto h = Head::init(head);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->unitsPerEm, 2048);
  EXPECT_EQ(h->macStyle, 3);
  // The fields checked above end at byte 45, so they would still be readable in 53 bytes; init
  // asks for the full table length all the same. The post and hhea checks below also drop one
  // byte.
  EXPECT_FALSE(Head::init(std::span(head).first(53)));

  std::vector<uint8_t> post(32, 0);
  put16(post, 8, uint16_t(-150));
  put16(post, 10, 50);
  auto p = Post::init(post);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->underlinePosition, -150);
  EXPECT_EQ(p->underlineThickness, 50);
  EXPECT_FALSE(Post::init(std::span(post).first(31)));

  std::vector<uint8_t> hhea(36, 0);
  put16(hhea, 4, 900);
  put16(hhea, 6, uint16_t(-250));
  put16(hhea, 8, 20);
  auto hh = Hhea::init(hhea);
  ASSERT_TRUE(hh);
  EXPECT_EQ(hh->ascender, 900);
  EXPECT_EQ(hh->descender, -250);
  EXPECT_EQ(hh->lineGap, 20);
  auto short_hhea = Hhea::init(std::span(hhea).first(35));
  ASSERT_FALSE(short_hhea);
  EXPECT_EQ(short_hhea.error(), Error::EndOfStream);
}

// An SVG table with its document list at offset 10 and the given glyph ranges.
std::vector<uint8_t> svgTable(const std::vector<std::pair<uint16_t, uint16_t>>& ranges) {
  // Ten header bytes, a two-byte count, then twelve bytes per record, so one range makes 24 bytes.
  // Only the first and last glyph of a record are written; its other eight bytes stay zero.
  std::vector<uint8_t> t(10 + 2 + ranges.size() * 12, 0);
  put16(t, 0, 0);
  put32(t, 2, 10);
  put16(t, 10, uint16_t(ranges.size()));
  for (size_t i = 0; i < ranges.size(); ++i) {
    put16(t, 12 + i * 12, ranges[i].first);
    put16(t, 12 + i * 12 + 2, ranges[i].second);
  }
  return t;
}

TEST(SvgDocuments, FindsGlyphsInRecordsAndNotBetweenThem) {
  // The ranges are in ascending order and include both ends, so {20, 20} covers one glyph. The
  // table is a named variable, so its bytes stay alive while the documents are queried.
  const auto table = svgTable({{5, 9}, {20, 20}, {30, 40}, {50, 60}});
  auto docs = SvgDocuments::init(table);
  ASSERT_TRUE(docs);
  // The outer result says whether the table could be parsed, the inner one whether it names any
  // glyph.
  ASSERT_TRUE(*docs);
  const SvgDocuments& d = **docs;
  EXPECT_EQ(d.count, 4);
  EXPECT_EQ(d.first_glyph, 5);
  EXPECT_EQ(d.last_glyph, 60);
  for (uint32_t g : {5u, 7u, 9u, 20u, 30u, 35u, 40u, 50u, 60u})
    EXPECT_TRUE(d.contains(g)) << g;
  // These are the neighbours of each range's ends, plus 70000, which is too large for the records'
  // 16-bit glyph numbers.
  for (uint32_t g : {0u, 4u, 10u, 19u, 21u, 29u, 41u, 49u, 61u, 70000u})
    EXPECT_FALSE(d.contains(g)) << g;
}

TEST(SvgDocuments, ZeroRecordsNameNoGlyph) {
  auto docs = SvgDocuments::init(svgTable({}));
  ASSERT_TRUE(docs);
  EXPECT_FALSE(*docs);
}

// Each table starts out well formed and has one field changed. The list offset 24 in a 24-byte
// table leaves no room for the count. Three records would need 48 bytes where there are 36. The
// offset 11 in a 12-byte table leaves only one of the count's two bytes.
TEST(SvgDocuments, MalformedTablesAreRejected) {
  auto bad_version = svgTable({{1, 2}});
  put16(bad_version, 0, 1);
  auto offset_at_end = svgTable({{1, 2}});
  put32(offset_at_end, 2, uint32_t(offset_at_end.size()));
  auto records_past_end = svgTable({{1, 2}, {3, 4}});
  put16(records_past_end, 10, 3);
  auto count_past_end = svgTable({});
  put32(count_past_end, 2, uint32_t(count_past_end.size() - 1));
  for (const auto* t : {&bad_version, &offset_at_end, &records_past_end, &count_past_end}) {
    auto docs = SvgDocuments::init(*t);
    ASSERT_FALSE(docs);
    EXPECT_EQ(docs.error(), Error::InvalidSVGTable);
  }
  // Three bytes cannot hold the version and the list offset, which together take six.
  EXPECT_FALSE(SvgDocuments::init(std::vector<uint8_t>(3, 0)));
}

}  // namespace
}  // namespace nuvix::font::opentype
