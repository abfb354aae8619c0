// tests/interop/readers.h: the readers' command lines, each turning
// worksheets NAME.WKS of the working folder into csv/NAME.csv, in UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace interop {

// LibreOffice's default filter, in one call for all worksheets (it is slow
// to start), with a profile of its own so that it meets no other instance;
// 76 asks for the CSV in UTF-8.
inline std::string libreoffice(const std::filesystem::path& profile,
                               const std::vector<std::string>& names) {
  std::string command = "soffice -env:UserInstallation=file://" + profile.string() +
                        " --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,"
                        "false,true,false' --outdir csv";
  for (const std::string& n : names) command += " " + n + ".WKS";
  return command + " >/dev/null 2>&1";
}

inline std::string gnumeric(const std::string& name) {
  return "ssconvert --recalc " + name + ".WKS csv/" + name + ".csv >/dev/null 2>&1";
}

inline std::string wks2csv(const std::string& name) {
  return "wks2csv -o csv/" + name + ".csv " + name + ".WKS >/dev/null 2>&1";
}

}  // namespace interop
