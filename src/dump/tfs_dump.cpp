/*
 * Decodes a stretch of the ROM through a TFS table, into text for an output or into a list of
 * string positions. The constructor prepares the text of each table entry once. After that, run
 * asks the reader for the unit at each position, looks its text up by table and entry, and moves
 * on by the unit's size. Text gathers in out_ and leaves in chunks. The active table must be a TFS
 * one, because the constructor reads its tfs data.
 */
#include "dump/tfs_dump.h"

#include <algorithm>
#include <string>
#include <vector>

#include "console/aligned_buffer.h"
#include "tables/table_unit.h"
#include "tables/tfs_table.h"

namespace vexilor {
namespace {

// Bytes a unit may take beyond its first: the longest key and a linked
// entry's parameters are read through a window this much past the unit.
constexpr std::size_t kUnitReach = 2 * kLongestTfsKey + 2;

class TfsDumpDecoder {
 public:
  // Without an output, only the strings are told (strings).
  TfsDumpDecoder(const TableSet& tables, ByteStore& rom, DumpOutput* output, const DumpBuffers& buffers,
                 std::vector<DumpString>* strings = nullptr)
      : rom_(rom),
        output_(output),
        block_(std::max(buffers.readBlock, kUnitReach * 2)),
        outputBlock_(std::max<std::size_t>(buffers.outputBlock, 1)),
        reader_(tables, tables.active()),
        strings_(strings) {
    const TfsTables& file = *tables.active().tfs;
    texts_.resize(file.tables.size());
    for (std::size_t t = 0; t < file.tables.size(); ++t) {
      for (const TfsEntry& e : file.tables[t].entries) {
        std::string text;
        switch (e.kind) {
          case TfsKind::Text:
          case TfsKind::Linked:
            text = tfsTextWithCrLf(e.text);
            break;
          case TfsKind::LineBreak:
            text = tfsTextWithCrLf(e.text) + std::string(kDumpLineEnd);
            break;
          case TfsKind::End:
            text = e.hasText ? tfsTextWithCrLf(e.text) : std::string(kDumpStringEnd);
            break;
          case TfsKind::Switch:
            break;
        }
        // Every entry adds one text, a switch an empty one, so that a unit's entryIndex finds its
        // text directly.
        texts_[t].push_back(std::move(text));
      }
    }
    closesStrings_ = file.tables.front().hasPlainEnd;
    // No window is longer than block_, so this one reservation serves every read.
    buffer_.reserve(block_);
  }

  void run(Position start, Position end) {
    end_ = end;
    Position s = start;
    while (s < end) {
      // Restarted for each string rather than once for the stretch, so a string decodes the same
      // when it is dumped alone from its first position.
      reader_.restart();
      Position position = s;
      bool ended = false;
      while (position <= end && !ended) {
        const std::span<const std::uint8_t> bytes = at(position);
        const TableUnit unit = reader_.next(bytes);
        switch (unit.kind) {
          case UnitKind::Unknown:
            put(hexTagOf(bytes[0]));
            break;
          case UnitKind::End:
            ended = true;
            [[fallthrough]];
          case UnitKind::Text:
          case UnitKind::LineBreak:
          case UnitKind::Switch:
            put(texts_[static_cast<std::size_t>(unit.table)][static_cast<std::size_t>(unit.entryIndex)]);
            break;
          case UnitKind::Linked:
            put(texts_[static_cast<std::size_t>(unit.table)][static_cast<std::size_t>(unit.entryIndex)]);
            // The parameters are the unit's last bytes: with size 4 and 2 parameters, the bytes at
            // 2 and 3 become tags after the label.
            for (int k = unit.size - unit.parameters; k < unit.size; ++k)
              put(hexTagOf(bytes[static_cast<std::size_t>(k)]));
            break;
        }
        position += unit.size;
      }
      // Reached without an end token only when position has passed end, so this closes at most the
      // last string.
      if (!ended && closesStrings_) put(kDumpStringEnd);
      if (strings_ != nullptr) strings_->push_back({s, position - 1, ended});
      // The unit's size already took position past the end token, so the next string starts here
      // without a further step.
      s = position;
    }
    flush();
  }

 private:
  // The bytes from position on, at least kUnitReach of them (zeros past the ROM's end).
  std::span<const std::uint8_t> at(Position position) {
    // Both window fields start at 0, so the first call loads. A later call loads again once fewer
    // than kUnitReach bytes remain, which keeps a unit from being cut at the window's edge. A
    // reload overwrites the buffer, so a span returned earlier must no longer be used.
    if (position < windowStart_ || position + static_cast<Position>(kUnitReach) > windowStart_ + windowLength_) {
      // A block, but no more than the rest of the stretch needs, so a short
      // dump of a large ROM reads little.
      windowStart_ = position;
      // With end_ 100 and position 91 this asks for 10 + kUnitReach bytes, if block_ allows, which
      // is enough for a unit beginning at any position up to 100 without another read.
      windowLength_ = std::min<Position>(static_cast<Position>(block_),
                                         std::max<Position>(end_ - position + 1, 0) + static_cast<Position>(kUnitReach));
      rom_.readAt(position, buffer_.first(static_cast<std::size_t>(windowLength_)));
    }
    const auto offset = static_cast<std::size_t>(position - windowStart_);
    return {buffer_.data() + offset, static_cast<std::size_t>(windowLength_) - offset};
  }

  void put(std::string_view text) {
    // When only strings are wanted, out_ stays empty, so flush returns before it would use the
    // null output.
    if (output_ == nullptr) return;
    out_.append(text);
    // Tested after the whole text is added, so a chunk can exceed outputBlock_: with a block of 4,
    // two texts of 3 bytes leave as one write of 6.
    if (out_.size() >= outputBlock_) flush();
  }
  void flush() {
    if (out_.empty()) return;
    output_->write(std::span(reinterpret_cast<const std::uint8_t*>(out_.data()), out_.size()));
    out_.clear();
  }

  ByteStore& rom_;
  DumpOutput* output_;
  std::size_t block_;
  std::size_t outputBlock_;
  TableUnitReader reader_;
  std::vector<std::vector<std::string>> texts_;  // by table and entry: what the dump writes
  bool closesStrings_ = false;
  AlignedBuffer buffer_;
  Position windowStart_ = 0;
  Position windowLength_ = 0;
  Position end_ = 0;
  std::string out_;
  std::vector<DumpString>* strings_;
};

}  // namespace

void decodeTfsDump(const TableSet& tables, ByteStore& rom, Position start, Position end, DumpOutput& output,
                   const DumpBuffers& buffers) {
  auto decoder = std::make_unique<TfsDumpDecoder>(tables, rom, &output, buffers);
  decoder->run(start, end);
}

std::vector<DumpString> tfsDumpStrings(const TableSet& tables, ByteStore& rom, Position start, Position end) {
  std::vector<DumpString> strings;
  auto decoder = std::make_unique<TfsDumpDecoder>(tables, rom, nullptr, DumpBuffers{}, &strings);
  decoder->run(start, end);
  return strings;
}

}  // namespace vexilor
