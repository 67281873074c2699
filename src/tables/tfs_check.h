#pragma once

#include <string>
#include <vector>

#include "tables/table_set.h"

namespace vexilor {

// What check says of a table read in the TFS dialect.
enum class TfsFindingKind {
  DuplicateKey,       // a key given twice in one table: the later line wins
  UnreadLine,         // a line TFS has no reading for (a bare key, an odd key, a wildcard)
  NewlineInKey,       // a backslash-n inside a key: keys are hex digits only
  UnknownSwitch,      // a switch to a table no "@" line names
  UnreachableTable,   // a further table that no switch names
  MixedCase,          // keys in upper and in lower case
  NoEnd,              // no end token: a dump writes the stretch as one string
  InvalidText,        // a text with bytes that are no character of the file's encoding
  // Warnings: a dump does not insert back to the same bytes.
  CodeTakesText,      // a code line ("/", "*", "$") and another entry with one text
  EmptyText,          // an entry with an empty text
  SharedText,         // entries with one text: an insertion writes only one of them
  NoBlank,            // no entry has the text " "
  MojibakeText,       // UTF-8 texts in a file read as code page 437
};

struct TfsFinding {
  TfsFindingKind kind = TfsFindingKind::UnreadLine;
  bool problem = true;  // false for a note
  std::string summary;
  std::vector<std::string> details;
  bool warning = false;  // a round-trip warning (problem false)
};

struct TfsTableSummary {
  std::string id;
  int texts = 0;
  int longKeys = 0;  // texts with keys of three bytes or more
  int lineBreaks = 0;
  int ends = 0;
  int linked = 0;
  int switches = 0;
};

struct TfsCheck {
  std::vector<TfsTableSummary> tables;
  std::vector<TfsFinding> findings;
  bool hasProblems() const;
  bool hasWarnings() const;
  const TfsFinding* find(TfsFindingKind kind) const;
};

// The TFS findings for a table loaded in that dialect (table.isTfs()); texts
// in the details are UTF-8.
TfsCheck checkTfsTable(const TranslationTable& table);

// The warnings of what breaks a round trip (a dump that does not insert back
// to the same bytes), from what the TFS loader stored of the active table's
// file's own table, as the insertion reads it.
void addTfsRoundTripWarnings(TfsCheck& check, const TableSet& tables);

// A table written in the other dialect, and what that dialect cannot say.
struct TableConversion {
  std::string text;                  // the new file's bytes, texts in the table's own encoding
  std::vector<std::string> leftOut;  // one line each, UTF-8
};

// The active table, read in the classic dialect, as a TFS file (LF line ends,
// as Atlas reads them). Favourites, presets, the pointer table, the "#" flag
// and the mark codes have no TFS form and are listed.
TableConversion convertToTfs(const TableSet& tables);
// The active table, read as TFS, as a classic file (CR LF line ends): the
// file's own table's keys of one and two bytes in upper case, its codes; what
// the classic dialect cannot say is listed.
TableConversion convertToClassic(const TableSet& tables);

}  // namespace vexilor
