// tests/app/codepage_test.cpp: labels and headings written in code page
// 850 from tables in every code page the program knows, decided by the
// .CPG file, the text, or the language byte; the screen's lines on the
// decision and on the characters replaced; DOS tables byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/support.h"
#include "wks/wks.h"

namespace {

namespace fs = std::filesystem;

const fs::path kPages = tabsheet_test::kFixtureRoot / "codepage";

// The labels of the record rows, by row then column, without their
// prefix, trailing blanks cut.
std::vector<std::string> labels(const std::string& sheet, int row0 = 2) {
  const std::string file = apptest::readfile(sheet);
  std::vector<std::string> out;
  for (const tabsheet_test::Record& r : tabsheet_test::records(file)) {
    if (r.opcode != 15 || r.body.size() < 6) continue;
    const int row = static_cast<unsigned char>(r.body[3]) | static_cast<unsigned char>(r.body[4])
                                                                << 8;
    if (row < row0) continue;
    std::string text(r.body.substr(6));
    text.erase(text.find('\0'));
    text.erase(text.find_last_not_of(' ') + 1);
    out.push_back(text);
  }
  return out;
}

void copytable(const std::string& name) {
  for (const char* suffix : {".DBF", ".CPG", ".DBT"}) {
    if (fs::exists(kPages / (name + suffix)))
      fs::copy_file(kPages / (name + suffix), name + suffix);
  }
}

struct Page {
  const char* table;
  int status;
  const char* decision;  // the line under "Copying", "" for none
  const char* replaced;  // the line under the counter, "" for none
  std::vector<std::string> labels;
};

void PrintTo(const Page& p, std::ostream* os) {
  *os << p.table;
}

// Córdoba, Ñandú in code page 850, as a DOS PC wrote them.
const std::vector<std::string> kDosText = {"C\xA2rdoba",
                                           "\xA5"
                                           "and\xA3",
                                           "Plain"};

const Page kCases[] = {
    // DOS tables: the bytes as they are, with the language byte or none.
    {"DOS850", 0, "", "", kDosText},
    {"NOSIGN", 0, "text kept as it is: no sign of its code page (--codepage NAME)", "", kDosText},
    // No sign either, judged from the letters between lower-case letters:
    // 1252 on clear evidence, else kept; 866 kept byte for byte.
    {"W1252",
     0,
     "text read as code page 1252, judged from the text",
     "",
     {"S\xC6o Gon\x87"
      "alo",
      "Florian\xA2polis", "Bel\x82m", "Niter\xA2i", "Vit\xA2ria", "Ribeir\xC6o Preto"}},
    {"FEW1252",
     0,
     "text kept as it is: no sign of its code page (--codepage NAME)",
     "",
     {"Gon\xE7"
      "alo",
      "Bel\xE9m", "Niter\xF3i", "Vit\xF3ria"}},
    {"DOS866",
     0,
     "text kept as it is: no sign of its code page (--codepage NAME)",
     "",
     {"\x8C\xAE\xE1\xAA\xA2\xA0", "\xAF\xE0\xA8\xA2\xA5\xE2 \xAC\xA8\xE0", "Kyiv"}},
    // ASCII fields, UTF-8 in the memos: found there.
    {"UTF8MEMO",
     0,
     "text read as UTF-8, found in the text",
     "",
     {"Paris",
      "Fran\x87"
      "ais",
      "Rome", "Italiano", "Oslo", ""}},
    {"LATIN1",
     0,
     "text read as ISO-8859-1, from LATIN1.CPG",
     "",
     {"Bratislavsk\xEC",
      "Fran\x87"
      "aise",
      "\x9Dresund"}},
    {"ANSI",
     0,
     "text read as code page 1252, as the language byte says ANSI",
     "",
     {"Bratislavsk\xEC", "Z\x81rich", "\x8Er\x9B"}},
    {"CZ1250",
     0,
     "text read as code page 1250, from the language byte C8h",
     "characters replaced: 3 by a nearest letter, 0 by ?",
     {"Pr\xA1"
      "bram",
      "\xE9st\xA1 nad Labem", "Zd\xA0r"}},
    {"CZ852",
     0,
     "text read as code page 852, from the language byte 1Fh",
     "characters replaced: 3 by a nearest letter, 0 by ?",
     {"Plzen", "Brno-mesto", "Dvur Kr\xA0lov\x82"}},
    // UTF-8 found in the text; the last field is cut inside a character.
    {"UTF8",
     0,
     "text read as UTF-8, found in the text",
     "characters replaced: 1 by a nearest letter, 0 by ?",
     {"S\xC6o Paulo", "SP", "Z\x81rich", "ZH", "Krak\xA2w",
      "L\xA2"
      "d"}},
    // The language byte says 1251; the .CPG says UTF-8 and wins.
    {"UTF8CPG",
     0,
     "text read as UTF-8, from UTF8CPG.CPG",
     "characters replaced: 4 by a nearest letter, 0 by ?",
     {"L\xA2"
      "dz",
      "Gdansk", "Poznan"}},
    {"CYRIL",
     2,
     "text read as code page 1251, from the language byte C9h",
     "characters replaced: 0 by a nearest letter, 11 by ?",
     {"??????", "Kyiv", "?????"}},
    {"EMOJI",
     2,
     "text read as UTF-8, from EMOJI.CPG",
     "characters replaced: 0 by a nearest letter, 1 by ?",
     {"smile ?", "plain"}},
    // A double-byte page: kept as it is, and said.
    {"SJIS",
     0,
     "text kept as it is: code page 932, from the language byte 13h, is not known",
     "",
     {"\x93\x8C\x8B\x9E", "Osaka"}},
};

class CodePage : public apptest::Fresh<Page> {};

TEST_P(CodePage, WritesTheLettersTheWriterMeant) {
  const Page& c = GetParam();
  copytable(c.table);
  const std::string dbf = std::string(c.table) + ".DBF";
  const std::string before = apptest::readfile(dbf);
  EXPECT_EQ(apptest::tabsheet({c.table}), c.status);
  EXPECT_EQ(labels(std::string(c.table) + ".WKS"), c.labels);
  EXPECT_EQ(apptest::readfile(dbf), before);

  const std::vector<std::string> rows = apptest::screen();
  const auto copying =
      std::find(rows.begin(), rows.end(), "Copying " + dbf + " to " + c.table + ".WKS");
  ASSERT_NE(copying, rows.end());
  if (*c.decision != '\0') {
    ASSERT_LT(copying + 1, rows.end());
    EXPECT_EQ(copying[1], c.decision);
  } else {
    EXPECT_EQ(copying[1].find("records copied"), 6u) << copying[1];
  }
  if (*c.replaced != '\0') {
    EXPECT_EQ(rows.back(), c.replaced);
  } else {
    EXPECT_EQ(rows.back().find("records copied"), 6u) << rows.back();
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, CodePage, testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.table); });

class CodePageSigns : public tabsheet_test::MachineTest {
 protected:
  apptest::ScratchDir dir_;
};

// --codepage decides over every sign: over a .CPG, over the judgement, over
// UTF-8 found in the text; a name that names no page is refused before the
// table is opened.
TEST_F(CodePageSigns, GivenPageDecidesOverEverySign) {
  struct Case {
    const char* table;
    std::vector<std::string> args;
    const char* decision;  // the line under "Copying"; "" for none
    std::string first;     // the first label
    int status;
  };
  const Case cases[] = {
      {"FEW1252",
       {"--codepage", "1252"},
       "text read as code page 1252, from --codepage",
       "Gon\x87"
       "alo",
       0},
      {"LATIN1", {"--codepage=850"}, "", "Bratislavsk\xFD", 0},
      {"UTF8",
       {"--codepage", "ISO-8859-1"},
       "text read as ISO-8859-1, from --codepage",
       "S\xC7\x9Co Paulo",
       2},
      {"NOSIGN",
       {"--codepage", "cp866"},
       "text read as code page 866, from --codepage",
       "C?rdoba",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    copytable(c.table);
    std::vector<std::string> args = c.args;
    args.push_back(c.table);
    EXPECT_EQ(apptest::tabsheet(args), c.status);
    EXPECT_EQ(labels(std::string(c.table) + ".WKS")[0], c.first);
    const std::vector<std::string> rows = apptest::screen();
    const auto copying =
        std::find(rows.begin(), rows.end(),
                  "Copying " + std::string(c.table) + ".DBF to " + c.table + ".WKS");
    ASSERT_NE(copying, rows.end());
    if (*c.decision != '\0') {
      EXPECT_EQ(copying[1], c.decision);
    } else {
      EXPECT_EQ(copying[1].find("records copied"), 6u) << copying[1];
    }
  }
  EXPECT_EQ(apptest::tabsheet({"--codepage", "KOI8-R", "LATIN1", "OTHER"}), 1);
  EXPECT_EQ(apptest::screen().back(), "tabsheet: --codepage KOI8-R: no such code page");
  EXPECT_FALSE(fs::exists("OTHER.WKS"));
}

// A DOS table without any sign converts byte for byte as before: every
// label's bytes are the field's.
TEST_F(CodePageSigns, DosTableWithoutSignKeepsEveryByte) {
  std::string record;
  for (int b = 0x80; b <= 0xFF; ++b) record += static_cast<char>(b);
  apptest::writefile("HIGH.DBF", apptest::table({{"TEXT", 'C', 128}}, 1, record));
  EXPECT_EQ(apptest::tabsheet({"HIGH"}), 0);
  EXPECT_EQ(labels("HIGH.WKS"), std::vector<std::string>{record});
}

// One UTF-8 character anywhere in a record's text is found, wherever it
// falls among the words the plain stretches are passed over in.
TEST_F(CodePageSigns, OneUtf8CharacterFoundAtEveryPlace) {
  constexpr std::size_t kLen = 47;
  for (std::size_t at = 0; at + 1 < kLen; ++at) {
    std::string record(kLen, 'a');
    record.replace(at, 2, "\xC3\xA9");  // é
    apptest::writefile("ONE.DBF", apptest::table({{"TEXT", 'C', kLen}}, 1, record));
    std::filesystem::remove("ONE.WKS");
    EXPECT_EQ(apptest::tabsheet({"ONE"}), 0) << at;
    const std::vector<std::string> rows = apptest::screen();
    const auto copying = std::find(rows.rbegin(), rows.rend(), "Copying ONE.DBF to ONE.WKS");
    ASSERT_NE(copying, rows.rend()) << at;
    ASSERT_NE(copying, rows.rbegin()) << at;
    EXPECT_EQ(copying[-1], "text read as UTF-8, found in the text") << at;
    std::string want(kLen - 1, 'a');
    want[at] = '\x82';  // é in code page 850
    EXPECT_EQ(labels("ONE.WKS"), std::vector<std::string>{want}) << at;
  }
}

// The .CPG is found whatever its case, its spelling is read loosely, and
// one that names nothing readable leaves the decision to the other signs.
TEST_F(CodePageSigns, CpgFoundWithoutRegardToCase) {
  copytable("LATIN1");
  fs::rename("LATIN1.CPG", "latin1.cpg");
  EXPECT_EQ(apptest::tabsheet({"LATIN1"}), 0);
  EXPECT_EQ(labels("LATIN1.WKS")[0], "Bratislavsk\xEC");
}

TEST_F(CodePageSigns, UnreadableCpgIsSaidAndTheBytesKept) {
  copytable("NOSIGN");
  apptest::writefile("NOSIGN.CPG", "KOI8-R\r\n");
  EXPECT_EQ(apptest::tabsheet({"NOSIGN"}), 0);
  EXPECT_EQ(labels("NOSIGN.WKS")[0], "C\xA2rdoba");
  const std::vector<std::string> rows = apptest::screen();
  EXPECT_NE(std::find(rows.begin(), rows.end(),
                      "text kept as it is: NOSIGN.CPG names no code page known here"),
            rows.end());
}

// Headings are converted too, and a column's width counts the heading's
// characters, not the bytes of its UTF-8.
TEST_F(CodePageSigns, HeadingsConvertedAndMeasuredInCharacters) {
  const std::string name = "\xC3\x9C\xC3\x9C\xC3\x9C\xC3\x9C";  // ÜÜÜÜ, 8 bytes
  apptest::writefile("HEAD.DBF", apptest::table({{name, 'C', 2}}, 1, "ab"));
  EXPECT_EQ(apptest::tabsheet({"HEAD"}), 0);
  const std::string file = apptest::readfile("HEAD.WKS");
  std::string heading;
  int width = 0;
  for (const tabsheet_test::Record& r : tabsheet_test::records(file)) {
    if (r.opcode == 15 && r.body[3] == 0 && heading.empty())
      heading = std::string(r.body.substr(5, 5));
    if (r.opcode == 8) width = static_cast<unsigned char>(r.body[2]);
  }
  EXPECT_EQ(heading, "^\x9A\x9A\x9A\x9A");
  EXPECT_EQ(width, 6);  // the heading's 5 characters and one
}

// NAME.DBF of one record whose memo, the text, stands in block 1 of
// NAME.DBT (dBASE III's), with NAME.CPG saying UTF-8.
void utf8memo(const std::string& name, const std::string& text) {
  std::string table = apptest::table({{"NOTE", 'M', 10}}, 1, "         1");
  table[0] = '\x83';  // with a memo file
  apptest::writefile(name + ".DBF", table);
  std::string memo(512, '\0');
  memo[0] = 2;  // the next free block
  memo += text + "\x1A\x1A";
  memo.resize(memo.size() + 512 - memo.size() % 512, '\0');
  apptest::writefile(name + ".DBT", memo);
  apptest::writefile(name + ".CPG", "UTF-8");
}

// A memo's text is converted too, and its line breaks become spaces after
// it is decoded: in UTF-8, C3h 8Dh is "\u00cd", so C3h 8Dh 0Ah is that
// letter and a line feed, no soft return; a soft return 8Dh 0Ah and CR LF
// are line breaks.
TEST_F(CodePageSigns, MemoTextDecodedBeforeItsLineBreaks) {
  utf8memo("MEMO", "\xC3\x8D\nok\x8D\nand\r\nend");
  EXPECT_EQ(apptest::tabsheet({"MEMO"}), 0);
  EXPECT_EQ(labels("MEMO.WKS"), std::vector<std::string>{"\xD6 ok and end"});
}

// A memo in UTF-8 fills its label whatever its characters' lengths: 300
// box-drawing lines of three bytes each give the 239 characters a label
// holds, not the 160 of the first 480 bytes.
TEST_F(CodePageSigns, MemoInUtf8FillsItsLabel) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "\xE2\x94\x80";  // U+2500, C4h in code page 850
  utf8memo("LONG", text);
  EXPECT_EQ(apptest::tabsheet({"LONG"}), 0);
  EXPECT_EQ(labels("LONG.WKS"), std::vector<std::string>{std::string(WKS_LABELMAX - 1, '\xC4')});
}

}  // namespace
