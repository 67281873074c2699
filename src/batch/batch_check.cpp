#include <algorithm>
#include <memory>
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

constexpr OptionRule kOptions[] = {{"--all", false}, kTableEncodingOption, kTableFormatOption};

std::vector<std::uint8_t> readWholeFile(const std::string& name) {
  // Opened as the editor opens a table file: a read-only opening, then the bytes.
  auto file = BinaryFile::open(name, OpenMode::ReadOnly, kLocation);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file->length()));
  if (!bytes.empty()) file->readAt(1, bytes);
  return bytes;
}

void writeFindings(std::ostream& out, const TableCheck& check, bool problems, bool all) {
  for (const Finding& f : check.findings) {
    if (f.problem != problems) continue;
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
  const std::optional<TableFormat> forcedFormat = formatOption(args, "--table-format");
  auto loaded = std::make_unique<TableSet>();
  TableSet& tables = *loaded;
  loadTables(tables, name, "", {forced, std::nullopt}, {forcedFormat, std::nullopt});
  const std::vector<std::uint8_t> bytes = readWholeFile(name);
  const TableCheck check = checkTableFile(bytes, forced);

  std::ostream& out = io.out;
  out << name << ": " << check.fileLength << " bytes, " << check.fileLines << " lines\n";
  out << "Texts read as " << encodingName(check.encoding.encoding) << ": "
      << encodingReasonText(check.encoding, bytes) << "\n";
  out << "Read as the " << formatName(tables.active.format.format) << " dialect: "
      << formatReasonText(tables.active.format) << "\n";
  out << "Lines as the loader reads them:\n";
  for (int k = 0; k < kTableLineKinds; ++k) {
    const int n = check.counts[static_cast<std::size_t>(k)];
    if (n > 0) out << "  " << std::string(n < 10 ? 4 : n < 100 ? 3 : n < 1000 ? 2 : n < 10000 ? 1 : 0, ' ') << n << " "
                   << tableLineKindName(static_cast<TableLineKind>(k)) << "\n";
  }
  if (check.lines.empty()) out << "  none: the file is empty\n";

  const bool problems = check.hasProblems();
  const bool notes = std::any_of(check.findings.begin(), check.findings.end(), [](const Finding& f) { return !f.problem; });
  if (problems) {
    out << "Problems to fix:\n";
    writeFindings(out, check, true, args.has("--all"));
  }
  if (notes) {
    out << "Worth knowing:\n";
    writeFindings(out, check, false, args.has("--all"));
  }
  if (!problems) out << "No problems found.\n";
  return problems ? kBatchRefused : kBatchSuccess;
}

}  // namespace vexilor
