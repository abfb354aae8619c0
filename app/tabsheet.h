// app/tabsheet.h: the program's entry. main only calls it; tests drive it
// in-process against the emulated PC.
#pragma once

// Runs `TABSHEET dbasefile [spreadsheetfile]` and returns the exit status:
// 0 converted, 1 stopped early, 2 written but not all of the table fits, 255
// the worksheet could not be written (the file of its name is left as it was).
int tabsheet_main(int argc, char** argv);
