// pc/dosname.h: DOS names on the host's files (dosname.cpp), for the DOS
// file handles. Private to pc/.
#pragma once

#include <string>

namespace pc::detail {

// The host path of a DOS name: "\" separates directories as "/" does, and
// each part of the name that does not exist as typed is looked up without
// regard to case. A program running on its own (no emulated program) names
// host files, taken as given.
std::string host_path(const char* name);

// The folder `dir` has changed by the stand-in's own hand: its listing is
// read again when it is next needed.
void forget_listing(const std::string& dir);

}  // namespace pc::detail
