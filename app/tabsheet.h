// app/tabsheet.h: the program's entry. main only calls it; tests drive it
// in-process against the emulated PC.
#pragma once

// Runs `TABSHEET dbasefile [spreadsheetfile]` and returns the exit status:
// 0 converted, 1 stopped early, 255 the worksheet's close failed.
int tabsheet_main(int argc, char** argv);
