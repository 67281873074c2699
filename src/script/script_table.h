#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tables/table_set.h"

namespace vexilor {

// The text a line-break code without a text of its own has in a script, and
// the end code's: Atlas's and the dump's own tokens.
inline constexpr std::string_view kScriptLineToken = "<LINE>";
inline constexpr std::string_view kScriptEndToken = "<END>";

// A table as a script inserter reads it: every text with its bytes, matched
// longest first, "<$XX>" (and WindHex's "($XX)") for any byte, "<END>" the end
// code and the end of a string, "<LINE>" the first line-break code. A table
// read as TFS: its file's table, keys of any length; an end token's text ends
// a string as Atlas reads it ("/HEX" alone is "<END>", "*HEX" alone the first
// is "<LINE>"); a linked entry's label stands for its key, its parameters
// follow as tags; a switch is not followed (its bytes and what follows read
// through the file's table, as tags where that cannot spell them back).
class ScriptTable {
 public:
  // Loads a table file as the editor does, in the dialect forced or told by
  // its lines; the one place a script's #ADDTBL reads a file. File errors
  // throw FatalError.
  static std::unique_ptr<ScriptTable> load(const std::string& path, std::optional<TableFormat> format = std::nullopt);
  explicit ScriptTable(TableSet tables);

  // The longest text at the front of text: how many bytes of the text it
  // takes (0: none), the bytes it stands for, and whether it ends a string.
  struct Match {
    std::size_t length = 0;
    std::span<const std::uint8_t> bytes;  // valid as long as the table
    bool ends = false;
  };
  Match match(std::string_view text) const;

  // One unit of ROM bytes as a script writes it, the end code first, then the
  // line break, a single byte's text, a pair's: its size in bytes and text.
  struct Unit {
    std::size_t size = 1;
    std::string text;
    bool lineBreak = false;  // a line end follows it in a script
    bool ends = false;
    bool tag = false;  // a "<$XX>"
  };
  Unit unitAt(std::span<const std::uint8_t> bytes, std::size_t at) const;
  // The bytes of the string at the start of bytes: through its first end (the
  // end code's byte; TFS: a unit that ends), else all of them.
  std::size_t stringLength(std::span<const std::uint8_t> bytes) const;
  // Whether text is an end token of the table, as #AUTOWRITE names one.
  bool isEndToken(std::string_view text) const;

  TextEncoding encoding() const { return tables_.active().encoding; }
  const TableSet& tables() const { return tables_; }

 private:
  void add(std::string_view text, std::vector<std::uint8_t> bytes, bool ends = false);
  void addTfs(const TfsTable& table);
  Unit tfsUnitAt(std::span<const std::uint8_t> bytes, std::size_t at) const;

  TableSet tables_;
  const TfsTable* tfs_ = nullptr;  // the file's table of a TFS file
  // "<END>" and "<LINE>": a byte (classic), the key of a code without a text (TFS).
  std::optional<std::vector<std::uint8_t>> endBytes_;
  std::optional<std::vector<std::uint8_t>> lineBytes_;
  std::optional<std::uint8_t> endCode_;
  std::optional<std::uint8_t> lineBreak_;
  std::vector<std::vector<std::uint8_t>> nodes_;
  std::vector<bool> ends_;  // an end token's text
  std::array<std::uint8_t, 256> byteValues_{};  // each byte value, for the spans of "<$XX>"
  std::vector<bool> hasBytes_;
  std::vector<std::uint8_t> hasChildren_;
  std::array<std::uint32_t, 256> root_{};  // the root's children by byte, 0 for none
  std::unordered_map<std::uint64_t, std::size_t> children_;
};

}  // namespace vexilor
