// tests/formula/oracle/oracle.h: the reference parser for the differential
// test, made by bison from the formula grammar (oracle.y).
#pragma once

#include <cstdint>

// Compiles text for the formula cell (col, row) into buffer, as WKSENCODE
// does, with a parser that bison generated from the formula grammar and
// tokens from the same lexer. Returns 0 or the status code.
std::int16_t oracle_encode(std::int16_t col, std::int16_t row, const char* text,
                           std::uint8_t* buffer, std::int16_t size);
