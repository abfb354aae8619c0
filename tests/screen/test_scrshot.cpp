// The monitor's picture of the emulated display in each kind of mode, and
// tools/scrshot: the escapes of its text argument and the program's command line.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pc/monitor.h"
#include "tests/screen/fixture.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tools/scrshot/escapes.h"

namespace {

using Rgb = std::array<std::uint8_t, 3>;

constexpr Rgb kBlack{0x00, 0x00, 0x00};
constexpr Rgb kBlue{0x00, 0x00, 0xAA};
constexpr Rgb kYellow{0xFF, 0xFF, 0x55};
constexpr Rgb kGrey{0xAA, 0xAA, 0xAA};
constexpr Rgb kWhite{0xFF, 0xFF, 0xFF};
constexpr Rgb kLightCyan{0x55, 0xFF, 0xFF};
constexpr Rgb kLightRed{0xFF, 0x55, 0x55};

// Pixels lie row by row, so pixel 8,6 of a picture 640 wide starts at byte (6 * 640 + 8) * 4 =
// 15392. Nothing here checks x and y against the picture; the caller must have checked its size
// first.
Rgb at(const pc::monitor::Picture& p, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) +
                         static_cast<std::size_t>(x)) *
                        pc::monitor::kBytesPerPixel;
  EXPECT_EQ(p.rgba[i + 3], 0xFF) << "opaque";
  return {p.rgba[i], p.rgba[i + 1], p.rgba[i + 2]};
}

struct Pixel {
  int x, y;
  Rgb colour;
};

class Monitor : public ScreenTest {};

// "A" from the ROM font starts with ..XX.... on its top line; the cursor
// behind it underlines cell 1 on scan lines 6 and 7.
TEST_F(Monitor, RendersEveryKindOfMode) {
  // Attribute 0x1E is yellow on blue, so with the A in cell 0 pixel 2,0 is lit and 0,0 is
  // background. Scaling mode 1 by 2 and 3 turns 320x200 into 640x600: font pixel 2 covers x 4-5
  // and y 0-2, while x 3 still belongs to font pixel 1 and y 3 to the second font line.
  const struct {
    const char* what;
    std::uint8_t mode, color, mono;
    pc::monitor::Options options;
    int width, height;
    std::vector<Pixel> pixels;
  } cases[] = {
      {"mode 3",
       3,
       0x1E,
       0x07,
       {},
       640,
       200,
       {{0, 0, kBlue}, {2, 0, kYellow}, {639, 199, kBlue}, {8, 6, kYellow}, {8, 5, kBlue}}},
      {"mode 3 without the cursor", 3, 0x1E, 0x07, {.cursor = false}, 640, 200, {{8, 6, kBlue}}},
      {"mode 1, scaled",
       1,
       0x1E,
       0x07,
       {.xscale = 2, .yscale = 3},
       640,
       600,
       {{4, 0, kYellow}, {5, 2, kYellow}, {3, 0, kBlue}, {0, 3, kBlue}}},
      {"mode 7 normal", 7, 0x1E, 0x07, {}, 640, 200, {{2, 0, kGrey}, {0, 0, kBlack}}},
      {"mode 7 reverse", 7, 0x1E, 0x70, {}, 640, 200, {{2, 0, kBlack}, {0, 0, kGrey}}},
      {"mode 7 bright underline", 7, 0x1E, 0x09, {}, 640, 200, {{2, 0, kWhite}, {0, 7, kWhite}}},
      {"mode 4, palette 1", 4, 0x1E, 0x07, {}, 320, 200, {{2, 0, kWhite}, {0, 0, kBlack}}},
      {"mode 4, palette 0", 4, 0x1E, 0x07, {.palette = 0}, 320, 200, {{2, 0, kYellow}}},
      {"mode 4, low intensity", 4, 0x1E, 0x07, {.intense = false}, 320, 200, {{2, 0, kGrey}}},
      {"mode 4, blue background", 4, 0x1E, 0x07, {.background = 1}, 320, 200, {{0, 0, kBlue}}},
      {"mode 5", 5, 0x1E, 0x07, {}, 320, 200, {{2, 0, kLightRed}, {0, 0, kLightCyan}}},
      {"mode 6", 6, 0x1E, 0x07, {}, 640, 200, {{2, 0, kWhite}, {0, 0, kBlack}, {8, 6, kBlack}}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    pc::test::reset();
    pc::test::set_mode(t.mode);
    // The settings must be in place before scrinit, which builds the attribute table that scrputs
    // uses. The form feed then puts the A in cell 0 and leaves the cursor on cell 1, where the
    // cases look for it.
    scrcolor = t.color;
    scrmono = t.mono;
    scrinit();
    scrputs("\fA");
    const pc::monitor::Picture p = pc::monitor::render(t.options);
    // These checks end the test on a wrong size, because at() would otherwise index past the
    // pixels.
    ASSERT_EQ(p.width, t.width);
    ASSERT_EQ(p.height, t.height);
    ASSERT_EQ(p.rgba.size(), static_cast<std::size_t>(t.width * t.height * 4));
    for (const Pixel& px : t.pixels) {
      EXPECT_EQ(at(p, px.x, px.y), px.colour) << "pixel " << px.x << "," << px.y;
    }
  }
  pc::test::set_mode(19);
  EXPECT_EQ(pc::monitor::render({}).width, 0);
}

// A code the ROM font lacks shows the hollow box in a text mode, as the
// writers draw it in the graphics modes: one glyph rule.
TEST_F(Monitor, DrawsTheBoxForCodesBeyondTheFont) {
  scrputs("\f\xC8");
  const pc::monitor::Picture p = pc::monitor::render({.cursor = false});
  const char* box[] = {"........", ".#####..", ".#...#..", ".#...#..",
                       ".#...#..", ".#...#..", ".#####..", "........"};
  // At scale 1 each font pixel is one picture pixel, so the 8 by 8 cell compares directly with the
  // pattern.
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(at(p, x, y), box[y][x] == '#' ? kYellow : kBlue) << "pixel " << x << "," << y;
    }
  }
}

TEST(ScrshotText, Unescapes) {
  // A hex escape may have one digit or two: \x7 stops at the z. An octal one takes up to three, so
  // \7770 is \777 followed by a plain 0, and 511 is cut to the byte 0xFF. The length given to
  // std::string keeps the zero byte from ending the expected text.
  const struct {
    const char* in;
    std::string out;  // empty: refused
  } cases[] = {
      {"plain", "plain"},
      {"a\\r\\n\\f\\tb\\a\\b\\e\\v", "a\r\n\f\tb\a\b\x1b\v"},
      {"\\\\ \\\" \\' \\?", "\\ \" ' ?"},
      {"\\x41\\x7z\\xffG", std::string("A\x07z\xff") + "G"},
      {"\\101\\0\\7770", std::string("A\0\xff", 3) + "0"},
      {"\\q", ""},
      {"end\\", ""},
      {"\\xZZ", ""},
  };
  for (const auto& t : cases) {
    std::string out;
    std::string error;
    const bool ok = scrshot::unescape(t.in, &out, &error);
    EXPECT_EQ(ok, !t.out.empty()) << t.in;
    if (ok) {
      EXPECT_EQ(out, t.out) << t.in;
    } else {
      EXPECT_FALSE(error.empty()) << t.in;
    }
  }
}

// Width and height from the PNG's header chunk; 0, 0 when it is no PNG.
std::pair<unsigned, unsigned> png_size(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char head[24] = {};
  // A missing file, or one shorter than 24 bytes, fails the read and counts as no picture.
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return {0, 0};
  // Byte 0 of the signature is not a letter, so the name is compared from byte 1.
  if (std::string(reinterpret_cast<char*>(head) + 1, 3) != "PNG") return {0, 0};
  // PNG numbers are big-endian: bytes 00 00 02 80 give 2 * 256 + 128 = 640. Widening to unsigned
  // first keeps the shift by 24 out of a sign bit.
  auto be32 = [&](int i) {
    return (unsigned{head[i]} << 24) | (unsigned{head[i + 1]} << 16) |
           (unsigned{head[i + 2]} << 8) | unsigned{head[i + 3]};
  };
  return {be32(16), be32(20)};
}

TEST(ScrshotProgram, CommandLine) {
  const std::filesystem::path program = TABSHEET_BINARY_DIR "/tools/scrshot/scrshot";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "scrshot not built: libpng not found";
  const tabsheet_test::TempDir tmp("scrshot-test");
  const std::filesystem::path& dir = tmp.path();
  const auto picture = dir / "out.png";
  tabsheet_test::writefile(dir / "text.txt", "\fraw\tbytes\r\n");
  const std::string scrshot = tabsheet_test::quote(program.string());
  // Status 2 answers a command line that is wrong in itself, status 1 a text that cannot be
  // unescaped or read. Size 0, 0 means that no picture may be left behind. -s 2 doubles mode 1
  // both ways to 640x400, while -y 2 doubles only the height of mode 6.
  const struct {
    std::string args;
    int status;
    unsigned width, height;
  } cases[] = {
      {"-o OUT '\\fHello\\r\\n'", 0, 640, 200},
      {"-m 1 -s 2 -o OUT 'x'", 0, 640, 400},
      {"-m 4 -r 24 -c 39 -o OUT 'ab'", 0, 320, 200},
      {"-m 6 -y 2 -f TXT -o OUT", 0, 640, 400},
      {"-m 7 -o OUT < TXT", 0, 640, 200},
      {"-m 8 -o OUT x", 2, 0, 0},
      {"-s 9 -o OUT x", 2, 0, 0},
      {"x", 2, 0, 0},
      {"-f TXT -o OUT x", 2, 0, 0},
      {"-o OUT 'bad\\q'", 1, 0, 0},
      {"-f NOSUCH -o OUT", 1, 0, 0},
  };
  // Asked for, the usage goes to standard output, with status 0.
  for (const char* help : {" --help", " -h", " -m 3 --help"}) {
    // A pipeline reports the status of grep, so the program's own status needs the second run.
    EXPECT_EQ(
        tabsheet_test::run(scrshot + help + " 2>/dev/null | grep -q '^usage: scrshot'").status, 0)
        << help;
    EXPECT_EQ(tabsheet_test::run(scrshot + help + " >/dev/null").status, 0) << help;
  }
  for (const auto& t : cases) {
    // A picture left by the previous case would pass for this one's output.
    std::filesystem::remove(picture);
    std::string args = t.args;
    for (auto [from, to] : {std::pair<std::string, std::string>{"OUT", picture.string()},
                            {"NOSUCH", (dir / "nosuch").string()},
                            {"TXT", (dir / "text.txt").string()}}) {
      // The search starts again from the front after each replacement, so a path must not contain
      // its own placeholder.
      for (std::size_t i; (i = args.find(from)) != std::string::npos;)
        args.replace(i, from.size(), to);
    }
    const tabsheet_test::Ran ran = tabsheet_test::run(scrshot + " " + args + " 2>/dev/null");
    ASSERT_NE(ran.status, -1) << t.args << ": ended by a signal";
    EXPECT_EQ(ran.status, t.status) << t.args;
    EXPECT_EQ(png_size(picture), std::make_pair(t.width, t.height)) << t.args;
  }
}

}  // namespace
