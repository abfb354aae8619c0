// app/tabsheet.h: the program's entry. main only calls it; tests drive it
// in-process against the emulated PC.
#pragma once

// The program's exit statuses.
inline constexpr int kStatusDone = 0;
inline constexpr int kStatusStopped = 1;
inline constexpr int kStatusIncomplete = 2;  // written, but not all of the table fits
// The worksheet could not be written (the file of its name is left as it was).
inline constexpr int kStatusFailed = 255;

// Runs `TABSHEET dbasefile [spreadsheetfile]` and returns its exit status.
int tabsheet_main(int argc, char** argv);
