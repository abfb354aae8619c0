// Tests of the code-page conversion: every page's bytes against what
// Python's codecs make of them, the nearest letters and their counts, UTF-8
// checked and cut, and the names tables give their code pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cp/cp.h"
#include "tests/support/child.h"

namespace {

struct Converted {
  std::string text;
  CPCOUNT count;
};

Converted conv(int from, int to, const std::string& in, std::size_t size = 1024) {
  std::string out(size, '\xAA');
  CPCOUNT count{};
  const std::size_t n = cpconvert(from, to, in.data(), in.size(), out.data(), size, &count);
  EXPECT_LT(n, size);
  EXPECT_EQ(out[n], '\0');
  out.resize(n);
  return {out, count};
}

// Every byte 80h-FFh of every single-byte page, into UTF-8, is what
// Python's codec reads (a byte it refuses is "?"), and back from UTF-8 into
// the page gives the byte again.
TEST(Cpconvert, EveryPageReadsAsPythonReadsIt) {
  const struct {
    int page;
    const char* codec;
  } pages[] = {{437, "cp437"},       {850, "cp850"},       {852, "cp852"},   {866, "cp866"},
               {1250, "cp1250"},     {1251, "cp1251"},     {1252, "cp1252"}, {28591, "latin-1"},
               {28592, "iso8859-2"}, {28605, "iso8859-15"}};
  std::string upper;
  for (int b = 0x80; b <= 0xFF; ++b) upper += static_cast<char>(b);
  for (const auto& p : pages) {
    const std::string script = std::string(
                                   "import sys; sys.stdout.buffer.write(bytes(range(128,256))"
                                   ".decode('") +
                               p.codec + "', errors='replace').replace('\\ufffd','?').encode())";
    const tabsheet_test::Ran py = tabsheet_test::run("/usr/bin/python3 -c \"" + script + "\"");
    ASSERT_EQ(py.status, 0) << py.output;
    const Converted u = conv(p.page, CP_UTF8, upper);
    EXPECT_EQ(u.text, py.output) << p.codec;
    const Converted back = conv(CP_UTF8, p.page, u.text);
    // Undefined bytes came out as "?", which stays "?".
    ASSERT_EQ(back.text.size(), upper.size()) << p.codec;
    for (std::size_t i = 0; i < upper.size(); ++i) {
      EXPECT_EQ(back.text[i],
                py.output.find("?") == std::string::npos || back.text[i] != '?' ? upper[i] : '?')
          << p.codec << " byte " << i;
    }
    EXPECT_EQ(back.count.nearest + back.count.unknown, 0u) << p.codec;
  }
  // The header's list holds these pages and no other: a page added to
  // cp/make_pages.py has its case here.
  std::vector<int> listed, tested;
#define CP_NUMBER_(name, number, shown) listed.push_back(number);
  CP_PAGES(CP_NUMBER_)
#undef CP_NUMBER_
  for (const auto& p : pages) tested.push_back(p.page);
  std::sort(listed.begin(), listed.end());
  std::sort(tested.begin(), tested.end());
  EXPECT_EQ(listed, tested);
}

// Into code page 850: what the page has, nearest letters, "?", and counts.
TEST(Cpconvert, IntoTheReadersPage) {
  const struct {
    int from;
    std::string in;
    std::string out;
    std::uint32_t nearest, unknown;
  } cases[] = {
      {CP_1252, "Bratislavsk\xFD", "Bratislavsk\xEC", 0, 0},
      {CP_8859_1, "C\xF3rdoba", "C\xA2rdoba", 0, 0},
      {CP_1250, "\xD8\xEDm", "R\xA1m", 1, 0},              // Řím
      {CP_852, "\x8B", "\x94", 1, 0},                      // ő to ö
      {CP_UTF8, "\xC5\x91\xC5\x82", "\x94l", 2, 0},        // ő ł
      {CP_UTF8, "\xD0\x9C\xD0\xB8\xD1\x80", "???", 0, 3},  // Мир
      {CP_UTF8, "a\xF0\x9F\x98\x80z", "a?z", 0, 1},        // an emoji
      {CP_UTF8, "\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x93", "\"q\" -", 3, 0},
      {CP_1252, "\x80\x81", "??", 0, 2},                 // the euro; 81h undefined
      {CP_UTF8, "ab\xC3", "ab", 0, 0},                   // cut at the end
      {CP_UTF8, "a\xC3z", "a?z", 0, 1},                  // a lone start byte
      {CP_UTF8, "\xC0\xAF\xED\xA0\x80", "?????", 0, 5},  // overlong, surrogate
      {CP_866, "\x8C\xA8\xE0", "???", 0, 3},
      {CP_850, "\xA2\x01\x7F", "\xA2\x01\x7F", 0, 0},  // the page itself
      {CP_437, "\x9B\x81", "\xBD\x81", 0, 0},          // ¢ ü
  };
  for (const auto& c : cases) {
    const Converted got = conv(c.from, CP_850, c.in);
    EXPECT_EQ(got.text, c.out) << c.from << " " << c.in;
    EXPECT_EQ(got.count.nearest, c.nearest) << c.in;
    EXPECT_EQ(got.count.unknown, c.unknown) << c.in;
  }
}

// Code page 850 into itself gives every byte back, NUL and controls
// included, with nothing counted: the conversion keeps such text as it is.
TEST(Cpconvert, TheReadersPageIntoItselfIsEveryByte) {
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  const Converted got = conv(CP_850, CP_850, every);
  EXPECT_EQ(got.text, every);
  EXPECT_EQ(got.count.nearest, 0u);
  EXPECT_EQ(got.count.unknown, 0u);
}

// A long text of ASCII runs of every length between letters of two and
// three bytes, converted in place and into room of every size: the same
// bytes as character by character, each cut a prefix of the whole.
TEST(Cpconvert, LongMixedTextInPlaceAndCut) {
  const struct {
    const char* utf8;
    char cp850;
  } letters[] = {{"\xC3\xA9", '\x82'}, {"\xC3\xBC", '\x81'}, {"\xC3\x9F", '\xE1'},
                 {"\xC3\xB1", '\xA4'}, {"\xD0\x96", '?'},    {"\xC5\x91", '\x94'},
                 {"\xE2\x82\xAC", '?'}};
  std::string in;
  std::string want;
  std::uint32_t nearest = 0;
  std::uint32_t unknown = 0;
  for (int i = 0; i < 200; ++i) {
    const std::string run(static_cast<std::size_t>(i % 19), static_cast<char>('a' + i % 26));
    in += run;
    want += run;
    const auto& l = letters[i % 7];
    in += l.utf8;
    want += l.cp850;
    nearest += i % 7 == 5;
    unknown += l.cp850 == '?';
  }
  std::string text = in;
  CPCOUNT count{};
  const std::size_t n =
      cpconvert(CP_UTF8, CP_850, text.data(), in.size(), text.data(), in.size() + 1, &count);
  EXPECT_EQ(text.substr(0, n), want);
  EXPECT_EQ(count.nearest, nearest);
  EXPECT_EQ(count.unknown, unknown);
  for (std::size_t size = 1; size <= want.size() + 1; size += 7)
    EXPECT_EQ(conv(CP_UTF8, CP_850, in, size).text, want.substr(0, size - 1)) << size;
  // The way back, and a single-byte page into another.
  EXPECT_EQ(conv(CP_850, CP_UTF8, want, 4096).text.size(), want.size() + 200 - unknown);
  EXPECT_EQ(conv(CP_850, CP_850, want, 4096).text, want);
}

TEST(Cpconvert, NeverWritesPartOfACharacter) {
  // "é" is two bytes in UTF-8: with room for three, only "aé" fits whole.
  EXPECT_EQ(conv(CP_850, CP_UTF8, "a\x82\x82", 4).text, "a\xC3\xA9");
  EXPECT_EQ(conv(CP_850, CP_UTF8, "\x82", 2).text, "");
  char out[1] = {'x'};
  EXPECT_EQ(cpconvert(CP_850, CP_UTF8, "a", 1, out, 0, nullptr), 0u);
  EXPECT_EQ(out[0], 'x');
  // Counts add up over calls.
  CPCOUNT count{1, 1};
  char buf[8];
  cpconvert(CP_UTF8, CP_850, "\xC5\x82?", 3, buf, sizeof buf, &count);
  EXPECT_EQ(count.nearest, 2u);
  EXPECT_EQ(count.unknown, 1u);
}

TEST(Cpconvert, UnknownPagesCopyTheBytes) {
  EXPECT_EQ(conv(932, CP_850, "\x82\xA0").text, "\x82\xA0");
  EXPECT_EQ(conv(CP_1252, 0, "\xFD").text, "\xFD");
  EXPECT_EQ(conv(CP_1252, 12345, "abc", 3).text, "ab");
  EXPECT_TRUE(cpknown(CP_UTF8));
  EXPECT_TRUE(cpknown(28605));
  EXPECT_FALSE(cpknown(932));
  EXPECT_FALSE(cpknown(0));
}

TEST(Cputf8, ValidatesAndCountsOnlyWholeSequences) {
  const struct {
    std::string text;
    int want;
  } cases[] = {
      {"", CPU8_ASCII},
      {"plain", CPU8_ASCII},
      {"Mosk\xC3\xA9", CPU8_MULTI},
      {"\xF0\x9F\x98\x80", CPU8_MULTI},
      {"ANDR\xC9", CPU8_CUT},        // a cut start at the end is no evidence
      {"\xD1\x8D\xD1", CPU8_MULTI},  // э and a cut one
      {"\xE2\x82", CPU8_CUT},
      {"Bratislavsk\xFD ", CPU8_INVALID},  // Latin-1
      {"C\xA2rdoba", CPU8_INVALID},        // code page 850
      {"\xC0\x80", CPU8_INVALID},          // overlong
      {"\xED\xA0\x80", CPU8_INVALID},      // a surrogate
      {"\xF4\x90\x80\x80", CPU8_INVALID},  // past U+10FFFF
      {"\xE0\x80", CPU8_INVALID},          // overlong though cut
  };
  for (const auto& c : cases) EXPECT_EQ(cputf8(c.text.data(), c.text.size()), c.want) << c.text;
}

TEST(Cpnamed, ReadsTheUsualSpellings) {
  const struct {
    std::string text;
    int page;
  } cases[] = {
      {"UTF-8", CP_UTF8},
      {"utf8\r\n", CP_UTF8},
      {"65001", CP_UTF8},
      {"\xEF\xBB\xBFUTF-8\n", CP_UTF8},
      {"ISO-8859-1", CP_8859_1},
      {"88591", CP_8859_1},
      {"ISO 8859-2", CP_8859_2},
      {"iso_8859_15", CP_8859_15},
      {"28591", CP_8859_1},
      {"1252", CP_1252},
      {"CP1251", CP_1251},
      {"ANSI 1251", CP_1251},
      {"Windows-1250", CP_1250},
      {"ANSI", CP_1252},
      {"OEM", CP_850},
      {"  852 \r\n", CP_852},
      {"IBM437", CP_437},
      {"932", 932},
      {"", -1},
      {"KOI8-R", -1},
      {"UTF-8\r\n1252", CP_UTF8},
      {"caf\xC3\xA9", -1},
      {"0", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(cpnamed(c.text.data(), c.text.size()), c.page) << c.text;
}

TEST(Cplangid, ReadsTheLanguageDriver) {
  const struct {
    int id, page;
  } cases[] = {{0x00, CP_NONE}, {0x01, 437},  {0x02, 850},     {0x03, 1252},   {0x57, 1252},
               {0x64, 852},     {0x65, 866},  {0xC8, 1250},    {0xC9, 1251},   {0x7B, 932},
               {0x26, 866},     {0xCC, 1257}, {0xFF, CP_NONE}, {0x05, CP_NONE}};
  for (const auto& c : cases) EXPECT_EQ(cplangid(static_cast<std::uint8_t>(c.id)), c.page) << c.id;
  EXPECT_EQ(cplangname("DB437US0", 32), 437);
  EXPECT_EQ(cplangname("DB852CZ0", 32), 852);
  EXPECT_EQ(cplangname("DBWINUS0", 8), 1252);
  EXPECT_EQ(cplangname("", 32), CP_NONE);
  EXPECT_EQ(cplangname("FOXPRO", 32), CP_NONE);
}

TEST(Cpshown, NamesThePage) {
  char out[32];
  EXPECT_STREQ(cpshown(CP_UTF8, out, sizeof out), "UTF-8");
  EXPECT_STREQ(cpshown(CP_8859_15, out, sizeof out), "ISO-8859-15");
  EXPECT_STREQ(cpshown(1250, out, sizeof out), "code page 1250");
  EXPECT_STREQ(cpshown(932, out, 8), "code pa");
  // Every listed page is known and named as its entry says.
#define CP_CHECK_(name, number, shown)                      \
  EXPECT_TRUE(cpknown(CP_##name));                          \
  EXPECT_STREQ(cpshown(CP_##name, out, sizeof out), shown); \
  EXPECT_EQ(CP_##name, number);
  CP_PAGES(CP_CHECK_)
#undef CP_CHECK_
}

}  // namespace
