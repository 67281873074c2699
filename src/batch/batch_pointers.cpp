/*
 * Looks through a ROM for pointers to one address and prints each with its bytes and the script
 * line that would write it. The arguments are first turned into a list of bases with distinct
 * addresses; for each base the target is encoded as a pointer of the chosen width, and the ROM is
 * searched for those bytes. With --near, a hit counts only when the slot right after or right
 * before it holds a pointer to a second address from the same base. The exit code tells whether at
 * least one pointer was printed.
 */
#include <algorithm>
#include <ostream>

#include "batch/batch.h"
#include "batch/subcommands.h"
#include "console/fatal.h"
#include "script/script_writer.h"
#include "search/find_hits.h"

namespace vexilor {
namespace {

constexpr const char* kLocation = "pointers";

constexpr OptionRule kOptions[] = {
    {"--table", true}, {"--width", true}, {"--big-endian", false}, {"--base", true}, {"--near", true},
};

// A base the pointers count from, and whether values wrap as the insertion's
// pointers with an "&" offset do.
struct Base {
  std::int64_t address = 0;
  bool wraps = false;
  std::string origin;  // where it came from, for the report
};

// The order of the pushes matters: of several bases with one address the first stays, with its own
// wraps and origin. So --base comes before the table's offset, and that before the insert presets.
std::vector<Base> basesFrom(const ParsedArguments& args, BatchIo& io) {
  std::vector<Base> bases;
  if (auto given = args.value("--base")) {
    // A ROM that the machine sees at 8000h has pointers 8000h above its addresses: --base -8000h.
    const bool negative = given->starts_with("-");
    // The sign is cut off before parsing and put back on the result, so "-8000h" is parsed as
    // 8000h and becomes -32768.
    const std::optional<std::int64_t> base = parseAddress(negative ? given->substr(1) : *given);
    if (!base) throw UsageError("--base: '" + *given + "' is not an address (hex as 400h or 0x400, or decimal, - in front for a negative one)");
    bases.push_back({negative ? -*base : *base, false, "--base"});
  }
  if (auto table = args.value("--table")) {
    TableSet tables;
    loadTables(tables, *table, "");
    if (tables.pointerTableStart != 0 && tables.pointerOffset > 0)
      bases.push_back({tables.pointerOffset, true, "the \"&\" line's offset"});
    if (tables.pointerTableStart != 0 && tables.pointerOffset < 0)
      reportNote(io, "the \"&\" line's offset is negative; the insertion refuses such pointers");
    // Offset 0 counts from the address the text is inserted at.
    for (int k = 1; k <= std::min(tables.insertPresetCount, kInsertPresetCapacity); ++k)
      bases.push_back({tables.insertPresets[k].address.value(), false, "insert preset " + std::to_string(k)});
  }
  // With base 0 a pointer's value is the address itself.
  if (bases.empty()) bases.push_back({0, false, "the ROM's start"});
  std::vector<Base> unique;
  for (const Base& base : bases)
    if (std::none_of(unique.begin(), unique.end(), [&](const Base& b) { return b.address == base.address; }))
      unique.push_back(base);
  return unique;
}

// The bytes of a pointer to address from base, or nothing when it cannot hold it.
std::optional<std::vector<std::uint8_t>> pointerBytes(std::int64_t address, const Base& base, int width,
                                                      bool bigEndian) {
  const std::int64_t range = std::int64_t{1} << width;
  std::int64_t value = address - base.address;
  // The remainder of a negative number is negative in C++, so the range is added and the remainder
  // taken again. With 16 bits, address 100h and base 200h: -256 stays -256, becomes 65280, and the
  // pointer is FF00h.
  if (base.wraps) value = ((value % range) + range) % range;
  // This can only stop a base that does not wrap; a wrapped value already lies in 0 to range - 1.
  if (value < 0 || value >= range) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  // The lowest byte goes first, so 1234h gives 34 12, which the reversal below turns into 12 34.
  for (int k = 0; k < width / 8; ++k) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
  if (bigEndian) std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

}  // namespace

int runPointersSubcommand(std::span<const std::string> words, BatchIo& io) {
  const ParsedArguments args(words, kOptions);
  args.expectPositional({"ROM", "ADDRESS"});
  const std::optional<std::int64_t> target = parseAddress(args.positional()[1]);
  if (!target) throw UsageError("ADDRESS: '" + args.positional()[1] + "' is not an address (hex as 400h or 0x400, or decimal)");
  const int width = pointerWidthOption(args);
  const bool bigEndian = args.has("--big-endian");
  const bool near = args.has("--near");
  // The 0 is a filler: next is read only where near is set.
  const std::int64_t next = near ? addressOption(args, "--near") : 0;
  const std::vector<Base> bases = basesFrom(args, io);

  const std::unique_ptr<FileLock> lock = lockBatchRom(args.positional()[0], RomUse::Read, io);
  auto rom = BinaryFile::open(args.positional()[0], OpenMode::ReadOnly, kLocation);
  const std::int64_t romLength = rom->length();
  const auto size = static_cast<Position>(width / 8);
  std::int64_t found = 0;
  for (const Base& base : bases) {
    const auto bytes = pointerBytes(*target, base, width, bigEndian);
    if (!bytes) {
      reportNote(io, "from " + addressText(base.address) + " (" + base.origin + ") no " + std::to_string(width) +
                         "-bit pointer reaches " + addressText(*target));
      continue;
    }
    // The neighbour must count from the same base as the hit. When this base cannot reach next, no
    // hit of it could qualify, so the search is spared.
    const auto nextBytes = near ? pointerBytes(next, base, width, bigEndian) : std::nullopt;
    if (near && !nextBytes) continue;
    // The hits are gathered first, so the neighbour reads below start after the search has ended.
    std::vector<Position> hits;
    findEveryHit(*rom, *bytes, false, romLength, [&](Position hit) {
      hits.push_back(hit);
      return true;
    });
    for (Position hit : hits) {
      std::string beside;
      if (near) {
        // A pointer table holds the next string's pointer beside this one.
        for (Position neighbour : {hit + size, hit - size}) {
          // Positions count from 1 and the whole neighbour must lie in the ROM. With 256 bytes and
          // a 16-bit pointer, a slot at 255 still fits and one at 256 does not.
          if (neighbour < 1 || neighbour + size - 1 > romLength) continue;
          std::vector<std::uint8_t> held(static_cast<std::size_t>(size));
          rom->readAt(neighbour, held);
          if (held == *nextBytes) {
            beside = ", and the one at " + addressText(addressOf(neighbour)) + " points at " + addressText(next);
            break;
          }
        }
        if (beside.empty()) continue;
      }
      ++found;
      io.out << addressText(addressOf(hit)) << "  " << hexList(*bytes) << "  from " << addressText(base.address) << " ("
             << base.origin << ")" << beside << "\n";
      // The line an Atlas script would write this pointer with.
      const ScriptPointerLines lines =
          scriptPointerLines({width, bigEndian, AddressMapping::Linear, base.address}, hit - 1);
      // The setup can take several lines; they are joined with spaces so that the script stays on
      // one line of the report.
      std::string setup = lines.setup;
      std::replace(setup.begin(), setup.end(), '\n', ' ');
      io.out << "  script: " << (setup.empty() ? "" : setup + " ") << lines.write << "\n";
    }
  }
  // Flushed before the test, so that a failure to write buffered text shows up here and not after
  // the exit code is chosen.
  io.out.flush();
  if (!io.out) throw FatalError(fatal::kDeviceError, std::string(kLocation) + " (standard output)");
  if (found == 0) reportNote(io, "no pointer to " + addressText(*target) + (near ? " beside one to " + addressText(next) : std::string()) + " found");
  return found > 0 ? kBatchSuccess : kBatchRefused;
}

std::span<const OptionRule> pointersOptionRules() { return kOptions; }

}  // namespace vexilor
