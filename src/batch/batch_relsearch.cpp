/*
 * Searches a ROM for a word whose letter codes are not known, by relative search, and lists each
 * hit with the byte its alphabet starts at and a preview read through that alphabet. With --table
 * the alphabet of one hit, the first unless --hit names another, is then written as a table file.
 * An interrupted write to the ROM is undone before the search, so that the search sees the
 * restored bytes.
 */
#include <array>
#include <ostream>
#include <vector>

#include "batch/batch.h"
#include "batch/progress_bar.h"
#include "batch/subcommands.h"
#include "console/fatal.h"
#include "search/relative_search.h"
#include "tables/hex_text.h"

namespace vexilor {
namespace {

constexpr const char* kLocation = "relsearch";
// Letters shown after each hit, read through its alphabet.
constexpr int kPreviewUnits = 24;

constexpr OptionRule kOptions[] = {{"--16bit", false}, {"--table", true}, {"--hit", true}};

// The bytes from the hit on, letters where the hit's alphabet has them, dots elsewhere.
std::string preview(ByteStore& rom, const RelativeHit& hit, bool sixteenBit, bool lowerCase, std::int64_t romLength) {
  // In 16-bit mode the letters lie two bytes apart and the first byte of each pair is looked up.
  const std::size_t step = sixteenBit ? 2 : 1;
  std::array<std::uint8_t, kPreviewUnits * 2> bytes{};
  rom.readAt(hit.position, bytes);
  std::string shown;
  // Stops at the ROM's last position, so the rest of the buffer is never shown as text. A hit at
  // 250 in a ROM of 256 bytes shows 7 units in 8-bit mode, and 4 in 16-bit mode (250, 252, 254,
  // 256).
  for (std::size_t k = 0; k < kPreviewUnits && hit.position + static_cast<Position>(k * step) <= romLength; ++k) {
    auto letter = alphabetLetter(bytes[k * step], hit.alphabetStart, lowerCase);
    shown += letter ? *letter : '.';
  }
  return shown;
}

}  // namespace

int runRelsearchSubcommand(std::span<const std::string> words, BatchIo& io) {
  const ParsedArguments args(words, kOptions);
  args.expectPositional({"ROM", "WORD"});
  const std::string& romName = args.positional()[0];
  const std::string& word = args.positional()[1];
  if (auto problem = relativeWordProblem(word)) throw UsageError(*problem);
  if (args.has("--hit") && !args.has("--table")) throw UsageError("--hit chooses the hit for --table");
  const int chosenHit = args.has("--hit") ? countOption(args, "--hit") : 1;
  const bool sixteenBit = args.has("--16bit");
  // The first letter decides the case for the whole run; in ASCII the small letters come after the
  // capitals.
  const bool lowerCase = word[0] >= 'a';
  const char firstLetter = lowerCase ? 'a' : 'A';

  // Checked before the lock and the search, so a refused output name costs no waiting.
  if (auto tableName = args.value("--table")) refuseProtectedOutput(*tableName, romName);
  // An interrupted write is put back before the ROM is read.
  const std::unique_ptr<FileLock> lock = lockBatchRom(romName, RomUse::Recover, io);
  openBatchJournal(romName, io, true, false).reset();
  // Only reading is left from here on, so other readers need not wait for the search to end.
  if (lock) lock->share();
  auto rom = BinaryFile::open(romName, OpenMode::ReadOnly, kLocation);
  const std::int64_t romLength = rom->length();
  ProgressBar bar(io.err, io.errIsTerminal, romLength, "relsearch");
  // Kept as a list because the lines below and the choice by --hit both need the hits in the order
  // found.
  std::vector<RelativeHit> hits;
  findRelative(
      *rom, word, sixteenBit, romLength,
      [&](const RelativeHit& hit) {
        hits.push_back(hit);
        return true;
      },
      [&](Position reached) { bar.update(reached - 1); });
  // Cleared before the listing, so that the bar does not share a terminal line with the first hit.
  bar.clear();

  for (const RelativeHit& hit : hits) {
    io.out << addressText(addressOf(hit.position)) << " " << firstLetter << "=" << byteToHex(hit.alphabetStart) << " "
           << preview(*rom, hit, sixteenBit, lowerCase, romLength) << "\n";
  }
  io.out.flush();
  if (hits.empty()) {
    reportError(io, "no place in the ROM matches the letters of " + word);
    return kBatchRefused;
  }

  if (auto tableName = args.value("--table")) {
    // The listing is already out at this point, so the user can see which numbers --hit could
    // take.
    if (chosenHit > static_cast<int>(hits.size())) {
      reportError(io, "--hit " + std::to_string(chosenHit) + ": there are only " + std::to_string(hits.size()) +
                          " hits; no table was written");
      return kBatchRefused;
    }
    // --hit counts from 1: --hit 3 takes hits[2].
    const RelativeHit& hit = hits[static_cast<std::size_t>(chosenHit - 1)];
    writeOutputFile(*tableName, alphabetTable(hit.alphabetStart, lowerCase), kLocation);
  }
  return kBatchSuccess;
}

std::span<const OptionRule> relsearchOptionRules() { return kOptions; }

}  // namespace vexilor
