// A real journal beside a ROM, spoilt by the fuzzer: bytes cut off, flipped
// and set. The reader never trusts it (every entry it takes is numbered in
// order, its blocks lie inside the checked part, a second reading gives the
// same), and whatever the start, the undos and the redos then do, the ROM is
// always the state before or after some entry, never a mix; a journal that is
// refused is left as it was.
//
// Input: byte 0 holds flags (bit 0: a fourth entry begun and stopped before
// the ROM was written; bits 1-3: undo/redo steps after the start, bits 4-7 of
// byte 1 say which), then groups of six bytes: what (0 cut, 1 flip a bit,
// 2 set a byte), the offset (u32, little-endian, modulo the journal's size)
// and the bit or value.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/files.h"
#include "fuzz_support.h"
#include "journal/journal.h"

namespace {

using namespace vexilor;
using Bytes = std::vector<std::uint8_t>;

Bytes readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes pattern(std::size_t length, std::uint8_t seed) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 13);
  return bytes;
}

struct Stopped {};

// Three entries (a small replacement; a text too large to keep its new bytes
// with a pointer table written over it; a growth past the end), the states
// before and after each, and the journal's bytes without and with a fourth
// entry stopped after its old bytes were flushed.
struct Scene {
  std::string folder;
  std::string rom;
  std::string journal;
  std::vector<Bytes> states;
  Bytes finished;
  Bytes withUnfinished;

  Scene() {
    char pattern_[] = "/tmp/vexilor-journal-fuzz-XXXXXX";
    folder = ::mkdtemp(pattern_);
    rom = folder + "/game.gb";
    journal = rom + kJournalSuffix;
    writeAll(rom, pattern(80 * 1024, 1));
    states.push_back(readAll(rom));
    std::vector<std::string> messages;
    auto j = Journal::open(rom, messages);
    const auto write = [&](std::vector<std::pair<Position, Bytes>> pieces) {
      auto store = BinaryFile::open(rom, OpenMode::ReadWrite, "fuzz");
      std::vector<WritePiece> list;
      for (const auto& [position, bytes] : pieces) list.push_back({position, bytes});
      j->writeWhole(JournalCommand::Replacement, *store, rom, list);
      states.push_back(readAll(rom));
    };
    write({{11, pattern(20, 2)}});
    write({{101, pattern(kKeptNewBytes + 500, 3)}, {103, pattern(4, 4)}});
    write({{80 * 1024 - 5, pattern(30, 5)}});
    finished = readAll(journal);
    j->setPhaseHook([](JournalPhase p) {
      if (p == JournalPhase::OldBytesSaved) throw Stopped{};
    });
    try {
      write({{2001, pattern(300, 6)}, {40001, pattern(10, 7)}});
    } catch (const Stopped&) {
    }
    j.reset();
    withUnfinished = readAll(journal);
    writeAll(rom, states.back());
  }
  ~Scene() { std::filesystem::remove_all(folder); }
};

bool isAState(const Scene& scene, const Bytes& rom) {
  for (const Bytes& state : scene.states)
    if (state == rom) return true;
  return false;
}

void checkReading(const Bytes& bytes) {
  MemoryStore store(bytes);
  const JournalContents contents = readJournal(store);
  const auto length = static_cast<std::int64_t>(bytes.size());
  fuzz::check(contents.validEnd <= length, "the checked part ends inside the input");
  fuzz::check(!contents.problems.empty() || contents.validEnd == length, "unread bytes without a problem");
  fuzz::check(!(contents.newerVersion || contents.notAJournal) || contents.entries.empty(),
              "entries taken from a journal that is not read");
  std::uint64_t number = contents.entries.empty() ? 0 : contents.entries.front().number - 1;
  int open = 0;
  for (const JournalEntry& entry : contents.entries) {
    fuzz::check(entry.number == ++number, "entries out of order");
    fuzz::check(entry.beginOffset < contents.validEnd, "an entry past the checked part");
    fuzz::check(entry.oldLength >= 0 && entry.newLength >= 0, "a negative length");
    if (entry.state == JournalEntryState::Unfinished || entry.state == JournalEntryState::Undoing ||
        entry.state == JournalEntryState::Redoing)
      ++open;
    for (const JournalBlock& block : entry.blocks) {
      fuzz::check(block.position >= 1, "a block before the file's start");
      fuzz::check(block.oldCount <= block.newCount, "more old bytes than new ones");
      fuzz::check(block.recordOffset > entry.beginOffset &&
                      block.recordOffset + static_cast<std::int64_t>(block.oldCount) <= contents.validEnd,
                  "a block outside the checked part");
      fuzz::check(block.newOffset < 0 || (block.newOffset > entry.beginOffset &&
                                          block.newOffset + static_cast<std::int64_t>(block.newCount) <= contents.validEnd),
                  "new bytes outside the checked part");
    }
  }
  fuzz::check(open <= 1, "two pieces of unfinished work");
  const JournalContents again = readJournal(store);
  fuzz::check(again.validEnd == contents.validEnd && again.entries.size() == contents.entries.size(),
              "two readings differ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Scene scene;
  const std::uint8_t flags = size > 0 ? data[0] : 0;
  const std::uint8_t which = size > 1 ? data[1] : 0;
  Bytes journal = (flags & 1) ? scene.withUnfinished : scene.finished;
  for (std::size_t at = 2; at + 6 <= size && !journal.empty(); at += 6) {
    const std::uint32_t offset = static_cast<std::uint32_t>(data[at + 1]) | static_cast<std::uint32_t>(data[at + 2]) << 8 |
                                 static_cast<std::uint32_t>(data[at + 3]) << 16 |
                                 static_cast<std::uint32_t>(data[at + 4]) << 24;
    const std::size_t place = offset % journal.size();
    switch (data[at] % 3) {
      case 0:
        journal.resize(place);
        break;
      case 1:
        journal[place] ^= static_cast<std::uint8_t>(1u << (data[at + 5] % 8));
        break;
      default:
        journal[place] = data[at + 5];
        break;
    }
  }
  checkReading(journal);

  writeAll(scene.journal, journal);
  writeAll(scene.rom, scene.states.back());
  {
    std::vector<std::string> messages;
    auto opened = Journal::open(scene.rom, messages, false);
    const Bytes rom = readAll(scene.rom);
    fuzz::check(isAState(scene, rom), "the start left the ROM between two states");
    if (!opened->keepsHistory()) {
      fuzz::check(rom == scene.states.back(), "a refused journal changed the ROM");
      fuzz::check(readAll(scene.journal) == journal, "a refused journal was changed");
    }
    const int steps = (flags >> 1) & 7;
    for (int s = 0; s < steps; ++s) {
      if ((which >> (s % 8)) & 1) {
        opened->redo();
      } else {
        opened->undo();
      }
      fuzz::check(isAState(scene, readAll(scene.rom)), "an undo or redo left the ROM between two states");
    }
  }
  std::filesystem::remove(scene.journal);
  return 0;
}
