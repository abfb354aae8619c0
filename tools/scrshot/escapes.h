// tools/scrshot/escapes.h: the C-style escapes of scrshot's text argument.
#pragma once

#include <string>
#include <string_view>

namespace scrshot {

// Replaces the escapes \a \b \t \n \v \f \r \e \\ \' \" \? \xHH and \NNN
// (octal) by their bytes. Returns false, with a message in `error`, for an
// unknown escape or a backslash at the end.
bool unescape(std::string_view text, std::string* out, std::string* error);

}  // namespace scrshot
