// Random tables and ROM bytes through the dump decoder. Tiny read and output
// blocks, written into a store, must give the same bytes as the default blocks
// in memory (units meet every edge of both), every dump of a stretch ends with
// "<END>" CR LF, and the ROM is only read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/fatal.h"
#include "console/files.h"
#include "dump/dump_decoder.h"
#include "fuzz_support.h"

namespace {

// Input: the table text (FuzzedDataProvider's random-length string, a backslash
// and another byte end it), then the ROM; the choices come from the last bytes.
struct DumpCase {
  std::vector<std::uint8_t> table;
  std::vector<std::uint8_t> rom;
  bool tab = false;
  vexilor::Position start = 1;
  vexilor::Position end = 1;
  vexilor::DumpBuffers tiny;
};

DumpCase readCase(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  DumpCase c;
  c.tab = provider.ConsumeBool();
  c.tiny.readBlock = provider.ConsumeIntegralInRange<std::size_t>(1, 40);
  c.tiny.outputBlock = provider.ConsumeIntegralInRange<std::size_t>(1, 40);
  const auto startPick = provider.ConsumeIntegral<std::uint16_t>();
  const auto endPick = provider.ConsumeIntegral<std::uint16_t>();
  c.table = vexilor::fuzz::bytesOf(provider.ConsumeRandomLengthString(4096));
  c.rom = provider.ConsumeRemainingBytes<std::uint8_t>();
  // Positions from a little before the ROM's start to a little past its end.
  const auto span = static_cast<vexilor::Position>(c.rom.size()) + 24;
  c.start = static_cast<vexilor::Position>(startPick % span) - 2;
  c.end = static_cast<vexilor::Position>(endPick % span) - 2;
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vexilor;
  const DumpCase c = readCase(data, size);
  auto tables = fuzz::loadFromBytes(c.table, nullptr);
  if (c.tab) exchangeTables(*tables);

  MemoryStore rom(c.rom);
  StringDumpOutput usual;
  try {
    decodeDump(*tables, rom, c.start, c.end, usual);
  } catch (const FatalError& error) {
    // Only a stretch that starts before the first byte may fail, as a read at 0 does.
    fuzz::check(error.message() == fatal::kBadRecordNumber && c.start < 1, "unexpected fatal error");
    return 0;
  }
  fuzz::check(rom.bytes() == c.rom, "the dump changed the ROM");

  // Tiny blocks, written into a store: the same bytes as the usual decode.
  MemoryStore file;
  StoreDumpOutput stored(file);
  decodeDump(*tables, rom, c.start, c.end, stored, c.tiny);
  fuzz::check(std::string(file.bytes().begin(), file.bytes().end()) == usual.text, "tiny blocks give another dump");
  fuzz::check(stored.written() == static_cast<std::int64_t>(usual.text.size()), "written() is not the length");

  if (c.start >= c.end) {
    fuzz::check(usual.text.empty(), "an empty stretch wrote something");
  } else {
    const std::string_view tail = kDumpStringEnd;
    fuzz::check(usual.text.size() >= tail.size() && usual.text.compare(usual.text.size() - tail.size(), tail.size(), tail) == 0,
                "a dump does not end with <END> CR LF");
  }
  return 0;
}
