#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/text_codec.h"

namespace vexilor {

// Why a table got its encoding.
enum class EncodingReason : std::uint8_t {
  NoFile,         // the empty table: no file was loaded into it
  Forced,         // --table-encoding or --table2-encoding
  ByteOrderMark,  // the file starts with the UTF-8 byte order mark
  Utf8Sequences,  // valid UTF-8 with at least one multi-byte sequence
  AsciiOnly,      // no byte beyond ASCII: code page 437, which reads the same as the others
  NotUtf8,        // bytes beyond ASCII that are not valid UTF-8: code page 437
  Utf16,          // a UTF-16 byte order mark or layout; refused when loading from a file
};

inline constexpr std::size_t kUtf8BomLength = 3;

struct EncodingChoice {
  TextEncoding encoding = TextEncoding::Cp437;
  EncodingReason reason = EncodingReason::NoFile;
  std::size_t bomLength = 0;  // bytes dropped before the lines are read
  // NotUtf8: the offset of the first byte that is not UTF-8.
  std::size_t firstNonUtf8 = 0;
};

// The encoding of one table file's texts: forced, or told by its bytes.
EncodingChoice chooseTableEncoding(std::span<const std::uint8_t> bytes, std::optional<TextEncoding> forced);

// "UTF-8 BOM", "valid UTF-8 with multi-byte sequences" and so on, in English,
// for reports; NotUtf8 names the line of the first byte that is not UTF-8.
std::string encodingReasonText(const EncodingChoice& choice, std::span<const std::uint8_t> bytes);

// The encoding an option names: "cp437", "utf-8" or "shift-jis", in any case,
// or one of their common other names (utf8, sjis, cp932, 437).
std::optional<TextEncoding> encodingFromOption(std::string_view name);

// The message with which a UTF-16 table file is refused.
inline constexpr const char* kUtf16TableMessage = "Table file in UTF-16 (save it as UTF-8)";

}  // namespace vexilor
