// dbf/dbfer.cpp: the messages of the table reader's codes (dbfopen's,
// dbfgoto's and dbfmemo's), one table of code and text, in the words the
// program shows for them.
#include <array>

#include "dbf/dbf.h"

namespace {

struct Message {
  int16_t code;
  const char* text;
};

constexpr std::array<Message, 11> kMessages = {{
    {DBF_OK, "No error"},
    {DBF_ENOFILE, "Can not open file"},
    {DBF_ENOMEM, "Not enough memory"},
    {DBF_ENOTDBF, "Not a dBASE or FoxPro table"},
    {DBF_EDAMAGED, "Damaged table"},
    {DBF_EREAD, "Read fault"},
    {DBF_ESHORT, "The table's file ends before the record"},
    {DBF_ERANGE, "Record number out of range"},
    {DBF_MEMO_NOFILE, "Memo file not found"},
    {DBF_MEMO_DAMAGED, "Damaged memo file"},
    {DBF_MEMO_EREAD, "Memo file read fault"},
}};

constexpr const char* kInvalid = "dbfer: invalid error value";

}  // namespace

extern "C" const char* dbfer(int16_t code) {
  for (const Message& m : kMessages) {
    if (m.code == code) return m.text;
  }
  return kInvalid;
}
