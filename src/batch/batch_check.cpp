/*
 * Reports on one table file, or with --convert rewrites it in the other dialect. The file's bytes
 * are read once and given first to the loader, whose result decides the dialect, and then to the
 * line check. A conversion returns before that check runs. Otherwise the size, encoding and
 * dialect lines come first, and a TFS table goes on to its own report while a classic one gets its
 * line counts and findings here. Both reports sort findings into problems, warnings and notes, and
 * end in refusal on a problem, or on a warning under --strict.
 */
#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>

#include "batch/batch.h"
#include "batch/subcommands.h"
#include "console/fatal.h"
#include "tables/table_check.h"
#include "tables/tfs_check.h"

namespace vexilor {
namespace {

constexpr const char* kLocation = "check";
// Affected lines listed per finding unless --all asks for every one.
constexpr std::size_t kListedDetails = 10;

// The flag tells whether the option takes a value: --convert wants a dialect name and -o a file
// name, while --all and --strict stand alone.
constexpr OptionRule kOptions[] = {{"--all", false}, {"--strict", false}, kTableEncodingOption, kTableFormatOption,
                                   {"--convert", true}, {"-o", true}};

// The sections exclude one another, so a finding is printed under one heading.
enum class Section { Problems, Warnings, Notes };

// A problem outranks a warning: a finding with both flags set is listed under the problems and not
// repeated below.
Section sectionOf(const Finding& f) {
  if (f.problem) return Section::Problems;
  return f.warning ? Section::Warnings : Section::Notes;
}
// The same ranking for the TFS type. The overload lets the writeFindings template serve both
// finding types.
Section sectionOf(const TfsFinding& f) {
  if (f.problem) return Section::Problems;
  return f.warning ? Section::Warnings : Section::Notes;
}

// The heading stops in mid-sentence on purpose: the summaries listed below it complete it.
constexpr const char* kWarningsHeading = "Warnings: a dump of this table does not insert back to the same bytes where\n";

// Findings of either dialect's check (Finding, TfsFinding) of one section.
template <typename Findings>
void writeFindings(std::ostream& out, const Findings& findings, Section section, bool all) {
  // Filtering inside the loop keeps the check's own order within a section.
  for (const auto& f : findings) {
    if (sectionOf(f) != section) continue;
    out << "- " << f.summary << "\n";
    // With 13 details and no --all, 10 are printed and the tail line says 3 more; with exactly 10
    // there is no tail line.
    const std::size_t listed = all ? f.details.size() : std::min(f.details.size(), kListedDetails);
    for (std::size_t i = 0; i < listed; ++i) out << "    " << f.details[i] << "\n";
    if (listed < f.details.size()) out << "    ... and " << f.details.size() - listed << " more (--all lists them)\n";
  }
}

// The report on a file read as TFS: its tables and the dialect's own findings.
int reportTfs(std::ostream& out, const TableSet& tables, bool all, bool strict) {
  // The round-trip warnings must be added before hasWarnings is asked below, or neither the report
  // nor --strict would take account of them.
  TfsCheck check = checkTfsTable(tables.active());
  addTfsRoundTripWarnings(check, tables);
  out << "Tables:\n";
  // Tables are capped like details: of 12 tables, 10 are shown and 2 counted in the closing line.
  const std::size_t listed = all ? check.tables.size() : std::min(check.tables.size(), kListedDetails);
  for (std::size_t t = 0; t < listed; ++t) {
    const TfsTableSummary& s = check.tables[t];
    // The first table may have no id and is then described in words; the others are shown as @ and
    // their id.
    out << "  " << (t == 0 && s.id.empty() ? std::string("the file's table") : "@" + s.id) << ": " << s.texts
        << " texts (" << s.longKeys << " with keys of three bytes or more), " << s.lineBreaks << " line breaks, "
        << s.ends << " ends, " << s.linked << " linked entries, " << s.switches << " switches\n";
  }
  if (listed < check.tables.size())
    out << "  ... and " << check.tables.size() - listed << " more (--all lists them)\n";
  const bool problems = check.hasProblems();
  const bool warnings = check.hasWarnings();
  // A note is a finding that is neither problem nor warning, so it is found through sectionOf, the
  // same test writeFindings filters by.
  const bool notes = std::any_of(check.findings.begin(), check.findings.end(),
                                 [](const TfsFinding& f) { return sectionOf(f) == Section::Notes; });
  if (problems) {
    out << "Problems to fix:\n";
    writeFindings(out, check.findings, Section::Problems, all);
  }
  if (warnings) {
    out << kWarningsHeading;
    writeFindings(out, check.findings, Section::Warnings, all);
  }
  if (notes) {
    out << "Worth knowing:\n";
    writeFindings(out, check.findings, Section::Notes, all);
  }
  if (!problems) out << (warnings ? "No problems found, but warnings (--strict fails on them).\n" : "No problems found.\n");
  // Warnings alone return success, and refusal with --strict; a problem returns refusal either
  // way. Notes have no effect on the status.
  return problems || (warnings && strict) ? kBatchRefused : kBatchSuccess;
}

// --convert: the table in the other dialect, written whole or not at all.
int convertTable(BatchIo& io, const TableSet& tables, TableFormat target, const std::string& outputName) {
  // The source is the dialect the loader settled on, which --table-format may have forced, so that
  // option also decides which conversions are possible.
  const TableFormat source = tables.active().isTfs() ? TableFormat::Tfs : TableFormat::Classic;
  if (source == target)
    throw UsageError("the table is already read as " + std::string(formatName(target)) +
                     " (--table-format chooses how it is read)");
  // The whole conversion is built in memory before the output file is created, so a failure while
  // converting comes before the output name is touched.
  const TableConversion conversion = target == TableFormat::Tfs ? convertToTfs(tables) : convertToClassic(tables);
  auto file = ReplacingFile::create(outputName, kLocation);
  // File positions count from 1. An empty conversion skips the write but is still committed, which
  // the report then gives as 0 bytes.
  if (!conversion.text.empty())
    file->writeAt(1, std::span(reinterpret_cast<const std::uint8_t*>(conversion.text.data()), conversion.text.size()));
  file->commit();
  // Printed after the commit, so a commit that throws leaves no line claiming the file was
  // written.
  io.out << "Wrote " << outputName << " in the " << formatName(target) << " dialect ("
         << conversion.text.size() << " bytes).\n";
  // Things left out are listed for the user but do not change the status: the conversion still
  // counts as a success.
  if (conversion.leftOut.empty()) {
    io.out << "Nothing left out.\n";
  } else {
    io.out << "Left out, or said otherwise:\n";
    for (const std::string& line : conversion.leftOut) io.out << "  - " << line << "\n";
  }
  return kBatchSuccess;
}

}  // namespace

// Loading comes before the --convert and -o combinations are looked at, so a table that cannot be
// loaded is reported ahead of those usage errors.
int runCheckSubcommand(std::span<const std::string> words, BatchIo& io) {
  const ParsedArguments args(words, kOptions);
  args.expectPositional({"TABLE"});
  const std::string& name = args.positional()[0];

  // The editor's own loading first, so that a file it cannot read fails with its message.
  const std::optional<TextEncoding> forced = encodingOption(args, "--table-encoding");
  const std::optional<TableFormat> forcedFormat = formatOption(args, "--table-format");
  // Read once: the loader and the line report below take the same bytes.
  const std::vector<std::uint8_t> bytes = readTableFileBytes(name);
  auto loaded = std::make_unique<TableSet>();
  TableSet& tables = *loaded;
  loadTablesFromBytes(tables, name, bytes, "", {forced, std::nullopt}, {forcedFormat, std::nullopt});
  if (const auto convert = args.value("--convert")) {
    const auto target = formatFromOption(*convert);
    if (!target) throw UsageError("--convert: '" + *convert + "' is neither tfs nor classic");
    const auto output = args.value("-o");
    if (!output) throw UsageError("--convert needs -o FILE");
    // Committing the output would replace the very table being converted, so the same file is
    // refused, compared as a file and not by spelling.
    if (sameFile(*output, name)) throw UsageError("-o names the table file itself");
    return convertTable(io, tables, *target, *output);
  }
  // Reached only without --convert, where -o would have nothing to write.
  if (args.has("-o")) throw UsageError("-o goes with --convert");
  const TableCheck check = checkTableFile(bytes, forced);

  std::ostream& out = io.out;
  out << name << ": " << check.fileLength << " bytes, " << check.fileLines << " lines\n";
  out << "Texts read as " << encodingName(check.encoding.encoding) << ": "
      << encodingReasonText(check.encoding, bytes) << "\n";
  out << "Read as the " << formatName(tables.active().isTfs() ? TableFormat::Tfs : TableFormat::Classic)
      << " dialect: " << formatReasonText(tables.active().format) << "\n";
  // The lines above are common to both dialects; the line kinds and findings below belong to the
  // classic report.
  if (tables.active().isTfs()) return reportTfs(out, tables, args.has("--all"), args.has("--strict"));
  out << "Lines as the loader reads them:\n";
  for (int k = 0; k < kTableLineKinds; ++k) {
    const int n = check.counts[static_cast<std::size_t>(k)];
    // Pads the count to five columns: 7 gets four spaces, 123 gets two, and 10000 or more gets
    // none. Kinds that do not occur are left out.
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
    writeFindings(out, check.findings, Section::Problems, args.has("--all"));
  }
  if (warnings) {
    out << kWarningsHeading;
    writeFindings(out, check.findings, Section::Warnings, args.has("--all"));
  }
  if (notes) {
    out << "Worth knowing:\n";
    writeFindings(out, check.findings, Section::Notes, args.has("--all"));
  }
  if (!problems) out << (warnings ? "No problems found, but warnings (--strict fails on them).\n" : "No problems found.\n");
  // Warnings leave the table usable; --strict holds a build to them.
  return problems || (warnings && args.has("--strict")) ? kBatchRefused : kBatchSuccess;
}

// The span points into a constant array that lasts as long as the program, so callers may keep it.
std::span<const OptionRule> checkOptionRules() { return kOptions; }

}  // namespace vexilor
