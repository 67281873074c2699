#include <algorithm>
#include <optional>
#include <ostream>

#include "batch/batch.h"
#include "batch/subcommands.h"
#include "console/fatal.h"
#include "tables/table_check.h"

namespace vexilor {
namespace {

constexpr const char* kLocation = "check";
// Affected lines listed per finding unless --all asks for every one.
constexpr std::size_t kListedDetails = 10;

constexpr OptionRule kOptions[] = {{"--all", false}, {"--strict", false}, kTableEncodingOption};

std::vector<std::uint8_t> readWholeFile(const std::string& name) {
  // Opened as the editor opens a table file: a read-only opening, then the bytes.
  auto file = BinaryFile::open(name, OpenMode::ReadOnly, kLocation);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file->length()));
  if (!bytes.empty()) file->readAt(1, bytes);
  return bytes;
}

enum class Section { Problems, Warnings, Notes };

Section sectionOf(const Finding& f) {
  if (f.problem) return Section::Problems;
  return f.warning ? Section::Warnings : Section::Notes;
}

void writeFindings(std::ostream& out, const TableCheck& check, Section section, bool all) {
  for (const Finding& f : check.findings) {
    if (sectionOf(f) != section) continue;
    out << "- " << f.summary << "\n";
    const std::size_t listed = all ? f.details.size() : std::min(f.details.size(), kListedDetails);
    for (std::size_t i = 0; i < listed; ++i) out << "    " << f.details[i] << "\n";
    if (listed < f.details.size()) out << "    ... and " << f.details.size() - listed << " more (--all lists them)\n";
  }
}

}  // namespace

int runCheckSubcommand(std::span<const std::string> words, BatchIo& io) {
  const ParsedArguments args(words, kOptions);
  args.expectPositional({"TABLE"});
  const std::string& name = args.positional()[0];

  // The editor's own loading first, so that a file it cannot read fails with its message.
  const std::optional<TextEncoding> forced = encodingOption(args, "--table-encoding");
  TableSet tables;
  loadTables(tables, name, "", {forced, std::nullopt});
  const std::vector<std::uint8_t> bytes = readWholeFile(name);
  const TableCheck check = checkTableFile(bytes, forced);

  std::ostream& out = io.out;
  out << name << ": " << check.fileLength << " bytes, " << check.fileLines << " lines\n";
  out << "Texts read as " << encodingName(check.encoding.encoding) << ": "
      << encodingReasonText(check.encoding, bytes) << "\n";
  out << "Lines as the loader reads them:\n";
  for (int k = 0; k < kTableLineKinds; ++k) {
    const int n = check.counts[static_cast<std::size_t>(k)];
    if (n > 0) out << "  " << std::string(n < 10 ? 4 : n < 100 ? 3 : n < 1000 ? 2 : n < 10000 ? 1 : 0, ' ') << n << " "
                   << tableLineKindName(static_cast<TableLineKind>(k)) << "\n";
  }
  if (check.lines.empty()) out << "  none: the file is empty\n";

  const bool problems = check.hasProblems();
  const bool warnings = check.hasWarnings();
  const bool notes = std::any_of(check.findings.begin(), check.findings.end(),
                                 [](const Finding& f) { return sectionOf(f) == Section::Notes; });
  if (problems) {
    out << "Problems to fix:\n";
    writeFindings(out, check, Section::Problems, args.has("--all"));
  }
  if (warnings) {
    out << "Warnings: a dump of this table does not insert back to the same bytes where\n";
    writeFindings(out, check, Section::Warnings, args.has("--all"));
  }
  if (notes) {
    out << "Worth knowing:\n";
    writeFindings(out, check, Section::Notes, args.has("--all"));
  }
  if (!problems) out << (warnings ? "No problems found, but warnings (--strict fails on them).\n" : "No problems found.\n");
  // Warnings leave the table usable; --strict holds a build to them.
  return problems || (warnings && args.has("--strict")) ? kBatchRefused : kBatchSuccess;
}

std::span<const OptionRule> checkOptionRules() { return kOptions; }

}  // namespace vexilor
