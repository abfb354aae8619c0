// tools/scrshot/scrshot.cpp: writes a text through scrputs on a fresh
// emulated PC in a chosen video mode and saves the display as a PNG picture.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pc/monitor.h"
#include "pc/pc.h"
#include "pc/testctl.h"
#include "screen/screen.h"
#include "tools/scrshot/escapes.h"

namespace {

// Takes a command line to a PNG file. parse fills an Args, take_text fetches the bytes to show,
// and main then sets up the emulated machine, writes the text to it, renders the display and
// passes the picture to save_png. The machine is global state, so the order in main matters: reset
// first, then mode, page, cursor and colours, then scrinit, and only then the text. Bad arguments
// end with kExitUsage, a failed read, escape or save with kExitFailed.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr long kMaxScale = 8;

constexpr char kUsage[] =
    "usage: scrshot [options] -o PICTURE.png [TEXT]\n"
    "Writes TEXT (C escapes such as \\r \\n \\f \\t \\xHH allowed), or the bytes of\n"
    "-f FILE, or standard input, through scrputs and saves the emulated display.\n"
    "  -m MODE   video mode 0-7 (default 3)\n"
    "  -p PAGE   active display page 0-7 (default 0)\n"
    "  -r ROW    cursor row at the start (default 0)\n"
    "  -c COL    cursor column at the start (default 0)\n"
    "  -a ATTR   scrcolor, the colour modes' attribute (default 0x1E)\n"
    "  -M ATTR   scrmono, the monochrome attribute (default 0x07)\n"
    "  -f FILE   take the text from FILE, '-' for standard input; NUL bytes are skipped\n"
    "  -s N      scale the picture by N (1-8); -x N and -y N scale one direction\n"
    "  -P N      palette of mode 4: 1 cyan, magenta, white (default); 0 green, red, brown\n"
    "  -l        low-intensity colours in modes 4 and 5\n"
    "  -g N      colour 0-15 of background pixels in modes 4 and 5 (default 0)\n"
    "  -n        do not draw the cursor\n";

// The numbers are long because number() stores through long pointers; main narrows them once parse
// has checked their ranges. The strings point into argv and are not owned.
struct Args {
  long mode = 3, page = 0, row = 0, col = 0;
  long color = 0x1E, mono = 0x07;
  const char* file = nullptr;
  const char* text = nullptr;
  const char* output = nullptr;
  pc::monitor::Options options;
};

// Base 0 lets strtol read 0x1E, 30 and 036 as the same value. On failure *out keeps what it held.
bool number(const char* s, long lo, long hi, long* out) {
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(s, &end, 0);
  // errno reports overflow and is cleared beforehand because strtol does not reset it. end == s
  // rejects an empty or non-numeric value, *end a tail such as the x in "12x".
  if (errno != 0 || end == s || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Returns kExitOk when the arguments make sense, else prints why.
int parse(int argc, char** argv, Args* a) {
  struct Numeric {
    char flag;
    long lo, hi;
    long* into;
  };
  // A scale of 0 means -s was not given, as its range starts at 1.
  long xscale = 1, yscale = 1, scale = 0, palette = 1, background = 0;
  const Numeric numerics[] = {
      {'m', 0, 7, &a->mode},       {'p', 0, 7, &a->page},        {'r', 0, 24, &a->row},
      {'c', 0, 79, &a->col},       {'a', 0, 255, &a->color},     {'M', 0, 255, &a->mono},
      {'s', 1, kMaxScale, &scale}, {'x', 1, kMaxScale, &xscale}, {'y', 1, kMaxScale, &yscale},
      {'P', 0, 1, &palette},       {'g', 0, 15, &background},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(kExitOk);
    }
    // Only a dash plus one character counts as an option, so "-x2" is taken as the text and values
    // must be separate arguments. --help is tested earlier because it would end up here too.
    if (arg.size() != 2 || arg[0] != '-') {
      if (a->text != nullptr) {
        std::fprintf(stderr, "scrshot: one text only\n%s", kUsage);
        return kExitUsage;
      }
      a->text = argv[i];
      continue;
    }
    const char flag = arg[1];
    // Options without a value must be handled before the test for a following argument, or a final
    // -n would be refused.
    if (flag == 'n' || flag == 'l') {
      (flag == 'n' ? a->options.cursor : a->options.intense) = false;
      continue;
    }
    if (flag == 'h') {
      std::fputs(kUsage, stdout);
      std::exit(kExitOk);
    }
    if (i + 1 == argc) {
      std::fprintf(stderr, "scrshot: %s needs a value\n%s", argv[i], kUsage);
      return kExitUsage;
    }
    const char* value = argv[++i];
    if (flag == 'o' || flag == 'f') {
      (flag == 'o' ? a->output : a->file) = value;
      continue;
    }
    bool known = false;
    for (const Numeric& n : numerics) {
      if (n.flag != flag) continue;
      known = true;
      if (!number(value, n.lo, n.hi, n.into)) {
        std::fprintf(stderr, "scrshot: -%c wants a number from %ld to %ld, not %s\n", flag, n.lo,
                     n.hi, value);
        return kExitUsage;
      }
    }
    if (!known) {
      // i already stands on the value, so the option itself is one back.
      std::fprintf(stderr, "scrshot: unknown option %s\n%s", argv[i - 1], kUsage);
      return kExitUsage;
    }
  }
  if (a->output == nullptr || (a->text != nullptr && a->file != nullptr)) {
    std::fprintf(stderr, "scrshot: %s\n%s",
                 a->output == nullptr ? "-o PICTURE.png is needed" : "give a text or -f, not both",
                 kUsage);
    return kExitUsage;
  }
  // -s wins over -x and -y whatever their order: "-s 2 -x 3" scales by 2 both ways.
  a->options.xscale = static_cast<int>(scale != 0 ? scale : xscale);
  a->options.yscale = static_cast<int>(scale != 0 ? scale : yscale);
  a->options.palette = static_cast<int>(palette);
  a->options.background = static_cast<int>(background);
  return kExitOk;
}

// fread returns 0 at the end of the file and on an error alike; ferror tells them apart. NUL bytes
// are kept here and dealt with in main.
bool read_all(std::FILE* f, std::string* out) {
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  return std::ferror(f) == 0;
}

// Escapes are replaced only in text from the command line; bytes from a file or standard input are
// taken as they are.
bool take_text(const Args& a, std::string* text) {
  if (a.text != nullptr) {
    std::string error;
    if (!scrshot::unescape(a.text, text, &error)) {
      std::fprintf(stderr, "scrshot: %s\n", error.c_str());
      return false;
    }
    return true;
  }
  if (a.file == nullptr || std::strcmp(a.file, "-") == 0) return read_all(stdin, text);
  std::FILE* f = std::fopen(a.file, "rb");
  if (f == nullptr) {
    std::perror(a.file);
    return false;
  }
  const bool ok = read_all(f, text);
  // Printed before fclose, which may change errno.
  if (!ok) std::perror(a.file);
  std::fclose(f);
  return ok;
}

// The picture's pixels without their alpha, which is always opaque: the PNG
// holds red, green and blue.
bool save_png(const pc::monitor::Picture& pic, const char* name) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(pic.rgba.size() / pc::monitor::kBytesPerPixel * 3);
  // Steps by a whole source pixel but copies just its first three bytes.
  for (std::size_t i = 0; i < pic.rgba.size(); i += pc::monitor::kBytesPerPixel) {
    rgb.insert(rgb.end(), pic.rgba.begin() + static_cast<std::ptrdiff_t>(i),
               pic.rgba.begin() + static_cast<std::ptrdiff_t>(i + 3));
  }
  // libpng's simplified interface needs the structure zeroed and its version set before the write
  // call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(pic.width);
  image.height = static_cast<png_uint_32>(pic.height);
  image.format = PNG_FORMAT_RGB;
  // A row stride of 0 tells libpng that the rows are packed without padding, as rgb is built
  // above.
  if (png_image_write_to_file(&image, name, 0, rgb.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "scrshot: %s: %s\n", name, image.message);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  if (const int status = parse(argc, argv, &a); status != kExitOk) return status;
  std::string text;
  // The text is read before the machine is touched, so bad input ends the run early.
  if (!take_text(a, &text)) return kExitFailed;

  // A fresh machine as the BIOS's mode set leaves it: text pages blank, the
  // graphics memory cleared.
  pc::test::reset();
  const auto mode = static_cast<std::uint8_t>(a.mode);
  const auto page = static_cast<std::uint8_t>(a.page);
  const bool graphics = pc::is_cga_graphics(mode);
  if (graphics) std::memset(pc::colormem(), 0, pc::kColorMemSize);
  pc::test::set_mode(mode);
  pc::test::set_page(page);
  // The graphics modes keep their cursor in page 0's.
  pc::test::set_cursor(graphics ? 0 : page, static_cast<std::uint8_t>(a.row),
                       static_cast<std::uint8_t>(a.col));
  scrcolor = static_cast<std::uint8_t>(a.color);
  scrmono = static_cast<std::uint8_t>(a.mono);
  scrinit();
  // scrputs ends at a NUL; the text is written piece by piece around them.
  for (std::size_t at = 0; at < text.size();) {
    // Without a further NUL, find gives npos and min turns it into the text's end. For "ab", NUL,
    // "cd" the pieces are 0-2 and 3-5; at then becomes 6, past the size of 5, and the loop ends.
    const std::size_t nul = std::min(text.find('\0', at), text.size());
    scrputs(text.substr(at, nul - at).c_str());
    at = nul + 1;
  }
  return save_png(pc::monitor::render(a.options), a.output) ? kExitOk : kExitFailed;
}
