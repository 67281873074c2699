/*
 * Decides which encoding a table file's texts are read in, and puts the reason for that choice
 * into words. The choice runs through a fixed order of tests and returns at the first that settles
 * it; readableTableFile then drops bomLength bytes before any line is walked. The reason text must
 * be given the same bytes the choice was made from, because firstNonUtf8 is an offset into them.
 */
#include "tables/table_encoding.h"

#include <algorithm>
#include <string_view>

namespace vexilor {
namespace {

constexpr std::uint8_t kBom[kUtf8BomLength] = {0xEF, 0xBB, 0xBF};
// Bytes looked at for UTF-16 written without a byte order mark.
constexpr std::size_t kUtf16Probe = 64;

bool startsWithUtf8Bom(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kUtf8BomLength && std::equal(kBom, kBom + kUtf8BomLength, bytes.begin());
}

// A UTF-16 byte order mark, or ASCII lines in UTF-16: every second byte zero
// from the start on. No table in a single-byte form looks like that.
bool looksLikeUtf16(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
    return true;
  // Clearing the lowest bit leaves whole two-byte units: 7 bytes give a probe of 6.
  const std::size_t probe = std::min(bytes.size(), kUtf16Probe) & ~std::size_t{1};
  if (probe < 4) return false;
  // Little-endian first (the zero at odd offsets, "$" as 24 00), then big-endian (00 24). A run of
  // zeros alone fails both rounds, since the other byte of each pair must be nonzero.
  for (std::size_t zeroAt : {std::size_t{1}, std::size_t{0}}) {
    bool zeros = true;
    bool others = true;
    for (std::size_t i = 0; i < probe && zeros && others; ++i) {
      if (i % 2 == zeroAt) {
        zeros = bytes[i] == 0;
      } else {
        others = bytes[i] != 0;
      }
    }
    if (zeros && others) return true;
  }
  return false;
}

}  // namespace

EncodingChoice chooseTableEncoding(std::span<const std::uint8_t> bytes, std::optional<TextEncoding> forced) {
  // Starts as code page 437 with nothing to drop, so the branches below that keep these values set
  // only a reason.
  EncodingChoice choice;
  const bool bom = startsWithUtf8Bom(bytes);
  if (forced) {
    choice.encoding = *forced;
    choice.reason = EncodingReason::Forced;
    // A byte order mark is a UTF-8 one: dropped only when the texts are read as UTF-8.
    if (bom && *forced == TextEncoding::Utf8) choice.bomLength = kUtf8BomLength;
    return choice;
  }
  if (bom) {
    choice.encoding = TextEncoding::Utf8;
    choice.reason = EncodingReason::ByteOrderMark;
    choice.bomLength = kUtf8BomLength;
    return choice;
  }
  // Must come before the ASCII test: ASCII text in UTF-16 without a mark has only bytes below
  // 0x80, zeros included, and would pass there as AsciiOnly.
  if (looksLikeUtf16(bytes)) {
    choice.reason = EncodingReason::Utf16;
    return choice;
  }
  // An empty file ends here too, as all_of holds for an empty range.
  if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b < 0x80; })) {
    choice.reason = EncodingReason::AsciiOnly;
    return choice;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto invalid = firstInvalidSequence(text, TextEncoding::Utf8)) {
    choice.reason = EncodingReason::NotUtf8;
    choice.firstNonUtf8 = *invalid;
    return choice;
  }
  choice.encoding = TextEncoding::Utf8;
  choice.reason = EncodingReason::Utf8Sequences;
  return choice;
}

std::optional<TextEncoding> encodingFromOption(std::string_view name) {
  std::string lower;
  // Folds A to Z only, independent of the locale; the comparisons below are with lower-case names.
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (auto exact = encodingFromName(lower)) return exact;
  if (lower == "437" || lower == "ibm437" || lower == "cp-437") return TextEncoding::Cp437;
  if (lower == "utf8") return TextEncoding::Utf8;
  if (lower == "sjis" || lower == "shift_jis" || lower == "shiftjis" || lower == "cp932" || lower == "windows-31j")
    return TextEncoding::ShiftJis;
  return std::nullopt;
}

std::string encodingReasonText(const EncodingChoice& choice, std::span<const std::uint8_t> bytes) {
  switch (choice.reason) {
    case EncodingReason::NoFile:
      return "no table file";
    case EncodingReason::Forced:
      return "chosen on the command line";
    case EncodingReason::ByteOrderMark:
      return "the file starts with a UTF-8 byte order mark, which is not read as text";
    case EncodingReason::Utf8Sequences:
      return "the file is valid UTF-8 and holds multi-byte characters";
    case EncodingReason::AsciiOnly:
      return "the file holds ASCII only, which reads the same in every encoding";
    case EncodingReason::NotUtf8: {
      const std::size_t end = std::min(choice.firstNonUtf8, bytes.size());
      const auto line = 1 + std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end), '\n');
      return "the file is not valid UTF-8 (first on line " + std::to_string(line) +
             "), so code page 437; Shift-JIS cannot be told from it by looking: "
             "--table-encoding=shift-jis chooses it";
    }
    case EncodingReason::Utf16:
      return "the file is UTF-16, which the editor refuses";
  }
  return {};
}

}  // namespace vexilor
