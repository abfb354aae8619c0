// tests/interop/readers.h: the readers' command lines, each turning
// worksheets NAME.WKS of the working folder into CSV files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace interop {

// LibreOffice's CSV export in UTF-8 (76), with the cells' values in full
// rather than as their formats show them (the export's default).
inline constexpr const char* kCsvValues =
    "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false";

// LibreOffice with its own profile, so that it meets no other instance,
// converting to a format (options after the format's name) into the folder
// out; the worksheets' names follow.
inline std::string soffice(const std::filesystem::path& profile, const std::string& format,
                           const std::string& out) {
  return "soffice -env:UserInstallation=file://" + profile.string() + " --headless --convert-to '" +
         format + "' --outdir " + out;
}

// All worksheets in one call (LibreOffice is slow to start), into csv/.
inline std::string libreoffice(const std::filesystem::path& profile,
                               const std::vector<std::string>& names) {
  std::string command = soffice(profile, kCsvValues, "csv");
  for (const std::string& n : names) command += " " + n + ".WKS";
  return command + " >/dev/null 2>&1";
}

// Gnumeric, as the file holds it or recalculating every formula.
inline std::string gnumeric(const std::string& name, bool recalc = false) {
  return std::string("ssconvert ") + (recalc ? "--recalc " : "") + name + ".WKS csv/" + name +
         ".csv >/dev/null 2>&1";
}

inline std::string wks2csv(const std::string& name) {
  return "wks2csv -o csv/" + name + ".csv " + name + ".WKS >/dev/null 2>&1";
}

}  // namespace interop
