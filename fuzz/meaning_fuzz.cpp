// Random tables, ROMs and texts through find by meaning, checked against the
// plain decode-then-search of the tests and against the automaton without its
// prefilter: the same places, in order, each once. The table text is read in
// both dialects, classic and TFS.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/files.h"
#include "fuzz_support.h"
#include "search/meaning_search.h"
#include "search/reference_meaning.h"

// Input: the table text, then the search text (random-length strings: a
// backslash and another byte end each), then the ROM; choices from the end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vexilor;
  FuzzedDataProvider provider(data, size);
  const auto startPick = provider.ConsumeIntegral<std::uint16_t>();
  const auto fromPick = provider.ConsumeIntegral<std::uint8_t>();
  const auto lastPick = provider.ConsumeIntegral<std::uint16_t>();
  const std::vector<std::uint8_t> tableBytes = fuzz::bytesOf(provider.ConsumeRandomLengthString(2000));
  const std::string text = provider.ConsumeRandomLengthString(40);
  const std::vector<std::uint8_t> rom = provider.ConsumeRemainingBytes<std::uint8_t>();
  if (rom.empty()) return 0;
  const auto length = static_cast<Position>(rom.size());
  const Position decodeStart = 1 + startPick % length;
  const Position from = decodeStart + fromPick % 8;
  const Position last = decodeStart + lastPick % (length - decodeStart + 1);
  MemoryStore store(rom);
  auto classic = fuzz::loadFromBytes(tableBytes, nullptr);
  auto tfs = std::make_unique<TableSet>();
  loadTableFileIn(*tfs, tableBytes, TextEncoding::Cp437, TableFormat::Tfs);
  buildIndices(*tfs);
  for (TableSet* tables : {classic.get(), tfs.get()}) {
    // Code page 437: every byte is a character, so the reference's characters are the engine's bytes.
    tables->active().encoding = TextEncoding::Cp437;
    std::vector<Position> places;
    findEveryMeaning(*tables, store, text, decodeStart, from, last, [&](const MeaningHit& hit) {
      fuzz::check(hit.position >= from && hit.end > hit.position && hit.end <= last + 1, "a place outside the stretch");
      places.push_back(hit.position);
      return true;
    });
    const std::vector<Position> expected =
        text.size() > kMeaningTextLimit ? std::vector<Position>{}
        : tables->active().isTfs()      ? testing::referenceTfsPlaces(*tables, rom, text, decodeStart, from, last)
                                        : testing::referencePlaces(*tables, rom, text, decodeStart, from, last);
    fuzz::check(places == expected, "find by meaning and the plain decode disagree");
    std::vector<Position> unfiltered;
    findEveryMeaningUnfiltered(*tables, store, text, decodeStart, from, last, [&](const MeaningHit& hit) {
      unfiltered.push_back(hit.position);
      return true;
    });
    fuzz::check(places == unfiltered, "find by meaning and the automaton alone disagree");
  }
  return 0;
}
