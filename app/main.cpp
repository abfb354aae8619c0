// app/main.cpp: powers the PC stand-in and runs the program's entry on it.
#include "app/tabsheet.h"
#include "pc/machine.h"

int main(int argc, char** argv) {
  return pc::run_on_host(tabsheet_main, argc, argv);
}
