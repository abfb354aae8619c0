// tests/web/screen_pixels.cpp: the screen the page should draw, by the
// native code: web_screen OUT.ppm DIR [ARG...] runs TABSHEET with the
// arguments in DIR on a fresh emulated PC (standard error at the screen's
// cursor, as on the terminal) and saves the display as the
// monitor draws it (cursor included), at the PC's own resolution.
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "app/tabsheet.h"
#include "pc/monitor.h"
#include "pc/testctl.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: web_screen OUT.ppm DIR [ARG...]\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || ::chdir(argv[2]) != 0) {
    std::perror(argv[out == nullptr ? 1 : 2]);
    return 2;
  }
  std::vector<char*> args{const_cast<char*>("TABSHEET")};
  for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  pc::test::reset();
  // Standard error on the screen, as on a terminal that shows it and in the page.
  pc::test::watch_screen([] {});
  tabsheet_main(static_cast<int>(args.size()) - 1, args.data());
  const pc::monitor::Picture pic = pc::monitor::render({});
  std::fprintf(out, "P6\n%d %d\n255\n", pic.width, pic.height);
  bool ok = true;
  for (std::size_t i = 0; i < pic.rgba.size(); i += pc::monitor::kBytesPerPixel) {
    ok = ok && std::fwrite(pic.rgba.data() + i, 1, 3, out) == 3;  // the alpha is always opaque
  }
  return std::fclose(out) == 0 && ok ? 0 : 1;
}
