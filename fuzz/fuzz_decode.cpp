// fuzz/fuzz_decode.cpp: WKSDECODE on arbitrary formula bytes and buffer sizes,
// and WKSDECODEN and WKSFTEXT on the bytes as they come.
// Input: two bytes choosing the buffer's size (little-endian, signed), then
// the encoded formula, its length word first. The length word is the bound
// WKSDECODE's caller promises; one that claims more than follows is cut down
// to what follows, and the walk must then never read past the input. The
// bounded forms get the bytes uncut and must never read past them either.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "wks/formula/formula.h"
#include "wks/formula/sheet.h"

namespace {

constexpr std::int16_t kFullSize = 32767;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;  // a size and at least the length word
  const std::int16_t bufsize = wks::get16(data);
  const std::size_t n = size - 2;

  // The bounded forms, on the input as it is, in a block of its own size.
  {
    auto raw = std::make_unique<std::uint8_t[]>(n);
    std::memcpy(raw.get(), data + 2, n);
    auto text = std::make_unique<char[]>(kFullSize);
    const std::int16_t d = WKSDECODEN(raw.get(), n, text.get(), kFullSize);
    if (d != WKS_OK && d != WKSE_DECODE && d != WKSE_FORMLEN) std::abort();
    const std::int16_t t = WKSFTEXT(3, 4, raw.get(), n, text.get(), kFullSize);
    if (t != WKS_OK && t != WKSE_DECODE && t != WKSE_FORMLEN && t != WKSE_NOTEXT) std::abort();
    // Exact text compiles back to the very bytes.
    if (t == WKS_OK) {
      auto again = std::make_unique<std::uint8_t[]>(n);
      if (n > static_cast<std::size_t>(kFullSize) ||
          WKSENCODE(3, 4, text.get(), again.get(), static_cast<std::int16_t>(n)) != WKS_OK ||
          std::memcmp(again.get(), raw.get(), wks::kLengthWord + wks::getu16(raw.get())) != 0)
        std::abort();
    }
  }

  // The formula in a block of exactly its own size, so that any read past it
  // is seen.
  auto formula = std::make_unique<std::uint8_t[]>(n);
  std::memcpy(formula.get(), data + 2, n);
  const std::size_t follows = n - 2;
  if (wks::getu16(formula.get()) > follows) {
    wks::put16(formula.get(), static_cast<int>(follows));
  }

  // The text in full, in a buffer of exactly its size.
  auto full = std::make_unique<char[]>(kFullSize);
  const std::int16_t fullstatus = WKSDECODE(formula.get(), full.get(), kFullSize);
  if (fullstatus != WKS_OK && fullstatus != WKSE_DECODE) std::abort();
  const std::size_t fulllen = fullstatus == WKS_OK ? std::strlen(full.get()) : 0;

  // The chosen size: the buffer holds the start of the same text, a NUL
  // only when it all fit.
  const std::size_t places = bufsize > 0 ? static_cast<std::size_t>(bufsize) : 0;
  // No room at all: a block of no size, which any write would overrun.
  auto part = std::make_unique<char[]>(places);
  const std::int16_t status = WKSDECODE(formula.get(), part.get(), bufsize);
  if (status != WKS_OK && status != WKSE_DECODE) std::abort();
  if (places == 0 && status != WKSE_DECODE) std::abort();
  if (fullstatus == WKS_OK && places > 0) {
    const bool fits = fulllen < places;
    if (fits != (status == WKS_OK)) std::abort();
    const std::size_t compared = fits ? fulllen + 1 : places;
    if (std::memcmp(part.get(), full.get(), compared) != 0) std::abort();
  }
  if (status == WKS_OK && std::memcmp(part.get(), "len=", 4) != 0) std::abort();
  return 0;
}
