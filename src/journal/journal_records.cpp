/*
 * Turns the journal's header, records and payloads into little-endian bytes and back, and checks
 * their sums on reading. Reading starts with readFileHeader, whose version and size a RecordWalker
 * needs to begin. The walker hands out one RecordInfo after another, with which payloadChecks
 * tests a payload and readPayload fetches it for the matching decoder. Encoders write version 2
 * only, while the reading side takes both versions. Decoders answer malformed bytes with an empty
 * optional. Offsets kept here are 0-based but readAt counts from 1, hence the + 1 in its calls.
 */
#include "journal/journal_records.h"

#include <xxhash.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace vexilor::journal_format {
namespace {

// Records are read in pieces of this size when only their checksum is wanted.
constexpr std::size_t kCheckPiece = std::size_t{4} << 20;
// The one flag a block head may carry; decodeBlockHead refuses values above it.
constexpr std::uint32_t kNewBytesKept = 1;
constexpr std::size_t kFixedHeader = 16;  // magic, version, name length

}  // namespace

// Owns the raw xxHash state. Checksum holds it through a unique_ptr, so it can be moved but not
// copied, and is freed once.
struct Checksum::State {
  XXH3_state_t* xxh = XXH3_createState();
  ~State() { XXH3_freeState(xxh); }
};

// A newly created XXH3 state is not initialised, so the reset must come before the first add.
Checksum::Checksum() : state_(std::make_unique<State>()) { XXH3_64bits_reset(state_->xxh); }
// Defaulted here because the unique_ptr can only delete State where its definition is known.
Checksum::~Checksum() = default;
// A moved-from Checksum has no state left: it may be destroyed or assigned to, but not used for
// add or value.
Checksum::Checksum(Checksum&&) noexcept = default;
Checksum& Checksum::operator=(Checksum&&) noexcept = default;

void Checksum::add(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) XXH3_64bits_update(state_->xxh, bytes.data(), bytes.size());
}
// Taking the digest leaves the state as it is, so more bytes may be added afterwards.
std::uint64_t Checksum::value() const { return XXH3_64bits_digest(state_->xxh); }
std::uint64_t Checksum::of(std::span<const std::uint8_t> bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

// Passing an earlier result as crc continues it: the sum of A handed in with B gives the sum of A
// followed by B.
std::uint32_t crc32Of(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  // zlib restarts on a null pointer, which an empty span may hold.
  for (std::size_t done = 0; done < bytes.size();) {
    // zlib takes a 32-bit count, so pieces of 1 GiB keep the cast from cutting off a longer
    // length.
    const std::size_t piece = std::min<std::size_t>(bytes.size() - done, std::size_t{1} << 30);
    crc = static_cast<std::uint32_t>(::crc32(crc, bytes.data() + done, static_cast<uInt>(piece)));
    done += piece;
  }
  return crc;
}

FieldWriter& FieldWriter::u8(std::uint8_t v) {
  out_.push_back(v);
  return *this;
}
FieldWriter& FieldWriter::u32(std::uint32_t v) {
  // Lowest byte first, whatever the machine's own order: 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}
FieldWriter& FieldWriter::u64(std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}
FieldWriter& FieldWriter::zeros(std::size_t count) {
  out_.insert(out_.end(), count, 0);
  return *this;
}
FieldWriter& FieldWriter::bytes(std::span<const std::uint8_t> b) {
  out_.insert(out_.end(), b.begin(), b.end());
  return *this;
}
// Writes neither length nor terminator, so the caller has to store the size in a field of its own.
FieldWriter& FieldWriter::text(const std::string& t) {
  out_.insert(out_.end(), t.begin(), t.end());
  return *this;
}

// The other reads all go through here. A request that is too long uses up the rest and clears ok_
// for good, so later fields fail as well and are not read from the wrong place.
std::span<const std::uint8_t> FieldReader::bytes(std::size_t count) {
  if (count > left()) {
    ok_ = false;
    at_ = bytes_.size();
    return {};
  }
  const std::span<const std::uint8_t> out = bytes_.subspan(at_, count);
  at_ += count;
  return out;
}
std::uint8_t FieldReader::u8() {
  const auto b = bytes(1);
  return b.empty() ? 0 : b[0];
}
std::uint32_t FieldReader::u32() {
  const auto b = bytes(4);
  std::uint32_t v = 0;
  // Goes from the last byte to the first, so 04 03 02 01 gives 0x01020304. After a failed read the
  // span is empty and the value stays 0.
  for (std::size_t i = b.size(); i-- > 0;) v = (v << 8) | b[i];
  return v;
}
std::uint64_t FieldReader::u64() {
  const auto b = bytes(8);
  std::uint64_t v = 0;
  for (std::size_t i = b.size(); i-- > 0;) v = (v << 8) | b[i];
  return v;
}
// A read past the end also returns true, since an empty span has no byte that is not zero. Callers
// must look at ok() as well.
bool FieldReader::zeros(std::size_t count) {
  const auto b = bytes(count);
  return std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
}

std::vector<std::uint8_t> encodeFileHeader(const std::string& romName) {
  FieldWriter w;
  w.bytes(std::span(reinterpret_cast<const std::uint8_t*>(kMagic), sizeof kMagic))
      .u32(kVersion2)
      .u32(static_cast<std::uint32_t>(romName.size()))
      .text(romName);
  // Summed before it is appended, so it covers magic, version, name length and name.
  const std::uint64_t sum = Checksum::of(w.data());
  w.u64(sum);
  // The header's full size, counting the two slots added next, which is where the first record
  // will start. A 10-byte name gives 16 + 10 + 8 + 48 = 82.
  const auto size = static_cast<std::int64_t>(w.data().size() + 2 * kSlotBytes);
  // Slot 0 holds sequence 0, slot 1 sequence 1: nothing committed yet.
  w.bytes(encodeSlot(0, size)).bytes(encodeSlot(1, size));
  return w.data();
}

// Even sequences go to the first slot and odd ones to the second, so a write leaves the slot
// before it untouched. With a 10-byte name the slots are at 34 and 58, and sequence 7 goes to 58.
// The offset is 0-based.
std::int64_t slotOffset(const std::string& romName, std::uint64_t sequence) {
  return static_cast<std::int64_t>(kFixedHeader + romName.size() + 8 + kSlotBytes * (sequence % 2));
}

// Eight bytes each for sequence, end and sum make up the 24 of kSlotBytes. The sum covers the
// first 16.
std::vector<std::uint8_t> encodeSlot(std::uint64_t sequence, std::int64_t committedEnd) {
  FieldWriter w;
  w.u64(sequence).i64(committedEnd);
  const std::uint64_t sum = Checksum::of(w.data());
  w.u64(sum);
  return w.data();
}

// Each step proves what the next one relies on: enough bytes for the fixed part, then the magic,
// the version, the lengths and the sums. Name and size are filled in only when everything has
// passed.
HeaderRead readFileHeader(ByteStore& journal) {
  HeaderRead read;
  const std::int64_t length = journal.length();
  if (length == 0) {
    read.problem = HeaderProblem::Empty;
    return read;
  }
  if (length < static_cast<std::int64_t>(kFixedHeader)) {
    read.problem = HeaderProblem::CutOff;
    return read;
  }
  std::uint8_t fixedBytes[kFixedHeader];
  journal.readAt(1, fixedBytes);
  FieldReader fixed(fixedBytes);
  const auto magic = fixed.bytes(sizeof kMagic);
  if (!std::equal(magic.begin(), magic.end(), reinterpret_cast<const std::uint8_t*>(kMagic))) {
    read.problem = HeaderProblem::NoMagic;
    return read;
  }
  read.header.version = fixed.u32();
  const std::uint32_t nameLength = fixed.u32();
  // Has to come before the length and sum tests, since a newer version may lay out the rest
  // differently. The version is already in the result, so the caller can name it.
  if (read.header.version > kVersion2) {
    read.problem = HeaderProblem::Newer;
    return read;
  }
  // What follows the name: 4 bytes of CRC in version 1, and in version 2 an 8-byte sum and two
  // slots, 56 in all.
  const std::size_t sumBytes = read.header.version == kVersion1 ? 4 : 8 + 2 * kSlotBytes;
  // The name length comes from the file, so it is bounded here before it sizes the buffer below.
  if (read.header.version == 0 || nameLength > kLongestPath ||
      length < static_cast<std::int64_t>(kFixedHeader + nameLength + sumBytes)) {
    read.problem = HeaderProblem::Damaged;
    return read;
  }
  std::vector<std::uint8_t> all(kFixedHeader + nameLength + sumBytes);
  journal.readAt(1, all);
  const std::span<const std::uint8_t> covered(all.data(), kFixedHeader + nameLength);
  // Starts right behind the name. The sum must be read first, because the slot loop goes on from
  // where it ends.
  FieldReader tail(std::span<const std::uint8_t>(all).subspan(covered.size()));
  const bool sumOk = read.header.version == kVersion1 ? crc32Of(covered) == tail.u32()
                                                      : Checksum::of(covered) == tail.u64();
  if (!sumOk) {
    read.problem = HeaderProblem::BadChecksum;
    return read;
  }
  if (read.header.version != kVersion1) {
    // A slot is one small write inside one sector: a bad one is damage, and
    // falling back to the older one would let a cut-back journal pass.
    bool both = true;
    for (int slot = 0; slot < 2; ++slot) {
      const auto bytes = tail.bytes(kSlotBytes);
      FieldReader r(bytes);
      const std::uint64_t sequence = r.u64();
      const std::int64_t end = r.i64();
      // The parity ties a sequence to its place: a slot 1 that holds sequence 4 is refused even if
      // its sum is right.
      if (r.u64() != Checksum::of(bytes.first(16)) || sequence % 2 != static_cast<std::uint64_t>(slot)) both = false;
      // Slot 0 is the starting value and slot 1 replaces it only with a higher sequence, so 6 and
      // 7 give 7 and its end.
      if (slot == 0 || sequence > read.header.sequence) {
        read.header.sequence = sequence;
        read.header.committedEnd = end;
      }
    }
    if (!both) {
      read.problem = HeaderProblem::BadChecksum;
      return read;
    }
  }
  read.header.romName.assign(all.begin() + kFixedHeader, all.begin() + static_cast<std::ptrdiff_t>(covered.size()));
  read.header.size = static_cast<std::int64_t>(all.size());
  return read;
}

// Tells the versions apart by the gap between record and payload, 16 or 40 bytes, so both offsets
// must be set first. At 100 with a payload of 50, version 1 ends at 116 + 50 + 4 = 170 and version
// 2 at 190.
std::int64_t RecordInfo::end() const {
  const bool v1 = payloadOffset - offset == static_cast<std::int64_t>(kRecordHeadV1);
  return payloadOffset + static_cast<std::int64_t>(payloadLength) + (v1 ? static_cast<std::int64_t>(kRecordTailV1) : 0);
}

std::array<std::uint8_t, kRecordHeaderBytes> encodeRecordHeader(RecordType type, std::uint64_t entry,
                                                                 std::uint64_t payloadLength,
                                                                 std::uint64_t payloadSum) {
  FieldWriter w;
  // These fields come to 32 bytes; the sum over them fills the header up to 40, the size of the
  // array.
  w.u8(static_cast<std::uint8_t>(type)).zeros(3).u32(0).u64(entry).u64(payloadLength).u64(payloadSum);
  const std::uint64_t sum = Checksum::of(w.data());
  w.u64(sum);
  std::array<std::uint8_t, kRecordHeaderBytes> out{};
  std::copy(w.data().begin(), w.data().end(), out.begin());
  return out;
}

// The length is taken once, so this walker does not see records appended later.
RecordWalker::RecordWalker(ByteStore& journal, std::uint32_t version, std::int64_t start)
    : journal_(journal), version_(version), offset_(start), length_(journal.length()) {}

namespace {

bool knownType(std::uint8_t type) {
  // Relies on the types being numbered without a gap and RedoData being the last.
  return type >= static_cast<std::uint8_t>(RecordType::Begin) && type <= static_cast<std::uint8_t>(RecordType::RedoData);
}

// True when every byte from offset to the end is zero: appended, never reached the disk.
bool zerosToEnd(ByteStore& journal, std::int64_t offset, std::int64_t length) {
  std::vector<std::uint8_t> piece(64 * 1024);
  for (std::int64_t at = offset; at < length; at += static_cast<std::int64_t>(piece.size())) {
    // The last piece may be shorter than the buffer, and bytes behind it are left over from the
    // piece before.
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(length - at, static_cast<std::int64_t>(piece.size())));
    journal.readAt(at + 1, std::span(piece.data(), count));
    if (!std::all_of(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(count), [](std::uint8_t b) { return b == 0; }))
      return false;
  }
  return true;
}

}  // namespace

// The offset moves on only when a record is returned. After CutOff or Damaged it still marks the
// failing record, and the RecordInfo may be only partly filled.
RecordWalker::Step RecordWalker::next(RecordInfo& record) {
  if (offset_ >= length_) return Step::End;
  const std::int64_t left = length_ - offset_;
  if (version_ == kVersion1) {
    if (left < static_cast<std::int64_t>(kRecordHeadV1 + kRecordTailV1)) return Step::CutOff;
    std::uint8_t headBytes[kRecordHeadV1];
    journal_.readAt(offset_ + 1, headBytes);
    FieldReader head(headBytes);
    const std::uint8_t type = head.u8();
    const bool padOk = head.zeros(3);
    const std::uint32_t payloadLength = head.u32();
    record.entry = head.u64();
    // Version 1 has no sum over the head alone, so padding and type are all that can be tested
    // here. A wrong length or entry number shows in the CRC, which payloadChecks tests.
    if (!padOk || !knownType(type)) return Step::Damaged;
    record.type = static_cast<RecordType>(type);
    record.offset = offset_;
    record.payloadOffset = offset_ + static_cast<std::int64_t>(kRecordHeadV1);
    record.payloadLength = payloadLength;
    if (record.end() > length_) return Step::CutOff;
    std::uint8_t tail[kRecordTailV1];
    journal_.readAt(record.payloadOffset + static_cast<std::int64_t>(payloadLength) + 1, tail);
    record.payloadSum = FieldReader(tail).u32();
    offset_ = record.end();
    return Step::Record;
  }
  if (left < static_cast<std::int64_t>(kRecordHeaderBytes)) return Step::CutOff;
  std::uint8_t headBytes[kRecordHeaderBytes];
  journal_.readAt(offset_ + 1, headBytes);
  FieldReader head(headBytes);
  const std::uint8_t type = head.u8();
  // If the first three bytes are not zero, the next four are not read and the fields after them
  // shift. That does no harm, as a false padOk refuses the header anyway.
  const bool padOk = head.zeros(3) && head.zeros(4);
  record.entry = head.u64();
  record.payloadLength = head.u64();
  record.payloadSum = head.u64();
  const std::uint64_t headerSum = head.u64();
  if (headerSum != Checksum::of(std::span(headBytes, kRecordHeaderBytes - 8)) || !padOk || !knownType(type)) {
    // Bytes appended that never reached the disk read back as zeros.
    return zerosToEnd(journal_, offset_, length_) ? Step::CutOff : Step::Damaged;
  }
  record.type = static_cast<RecordType>(type);
  record.offset = offset_;
  record.payloadOffset = offset_ + static_cast<std::int64_t>(kRecordHeaderBytes);
  // Tested before end() is called, because a huge length would overflow the signed sum there.
  if (record.payloadLength > static_cast<std::uint64_t>(length_)) return Step::CutOff;
  if (record.end() > length_) return Step::CutOff;
  offset_ = record.end();
  return Step::Record;
}

// A payload shorter than limit gives fewer bytes, which the decoder's FieldReader notices. With
// the default limit the whole payload goes into memory, so callers bound its length first.
std::vector<std::uint8_t> readPayload(ByteStore& journal, const RecordInfo& record, std::size_t limit) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(record.payloadLength, limit)));
  if (!bytes.empty()) journal.readAt(record.payloadOffset + 1, bytes);
  return bytes;
}

bool payloadChecks(ByteStore& journal, std::uint32_t version, const RecordInfo& record, AlignedBuffer& buffer) {
  // Small records (most of them) need no large buffer.
  buffer.reserve(std::min<std::size_t>(kCheckPiece, roundUpToPage(static_cast<std::size_t>(
                                                        std::min<std::uint64_t>(record.payloadLength + 1, kCheckPiece)))));
  Checksum xxh;
  std::uint32_t crc = 0;
  if (version == kVersion1) {
    // Version 1's CRC begins with the 16 head bytes, so this test also covers type, length and
    // entry number.
    std::uint8_t head[kRecordHeadV1];
    journal.readAt(record.offset + 1, head);
    crc = crc32Of(head);
  }
  for (std::uint64_t done = 0; done < record.payloadLength;) {
    // With a capacity of 4 MiB, a 10 MiB payload is read in pieces of 4, 4 and 2.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(record.payloadLength - done, buffer.capacity()));
    const std::span<std::uint8_t> piece = buffer.first(count);
    journal.readAt(record.payloadOffset + static_cast<std::int64_t>(done) + 1, piece);
    if (version == kVersion1) {
      crc = crc32Of(piece, crc);
    } else {
      xxh.add(piece);
    }
    done += count;
  }
  return version == kVersion1 ? crc == record.payloadSum : xxh.value() == record.payloadSum;
}

std::vector<std::uint8_t> encodeBegin(const BeginPayload& begin) {
  FieldWriter w;
  // The fixed fields take 32 bytes. The path comes last, so what is left of the payload must match
  // its length.
  w.i64(begin.time).u8(begin.command).zeros(3).u32(static_cast<std::uint32_t>(begin.path.size())).i64(begin.oldLength)
      .u64(begin.blocks).text(begin.path);
  return w.data();
}

std::optional<BeginPayload> decodeBegin(std::uint32_t version, std::span<const std::uint8_t> payload) {
  FieldReader r(payload);
  BeginPayload begin;
  begin.time = r.i64();
  begin.command = r.u8();
  const bool padOk = r.zeros(3);
  const std::uint32_t pathLength = r.u32();
  begin.oldLength = r.i64();
  if (version != kVersion1) begin.blocks = r.u64();
  // The path must fill the rest exactly, so both a short payload and extra bytes at the end are
  // refused.
  if (!r.ok() || !padOk || pathLength > kLongestPath || r.left() != pathLength || begin.oldLength < 0) return std::nullopt;
  const auto path = r.bytes(pathLength);
  begin.path.assign(path.begin(), path.end());
  return begin;
}

std::vector<std::uint8_t> encodeBlockHead(const BlockHead& head) {
  FieldWriter w;
  // headBytes is not stored; decodeBlockHead sets it from the version.
  w.i64(head.position).u64(head.oldCount).u64(head.newCount).u32(head.newKept ? kNewBytesKept : 0).u32(0);
  return w.data();
}

std::optional<BlockHead> decodeBlockHead(std::uint32_t version, std::span<const std::uint8_t> bytes,
                                         std::uint64_t payloadLength) {
  FieldReader r(bytes);
  BlockHead head;
  head.position = r.i64();
  std::uint32_t flags = 0;
  if (version == kVersion1) {
    // The counts are 32 bits wide here. The caller may pass more than version 1's 20 bytes; the
    // rest is not looked at.
    head.oldCount = r.u32();
    head.newCount = r.u32();
    flags = r.u32();
    head.headBytes = kBlockHeadV1;
  } else {
    head.oldCount = r.u64();
    head.newCount = r.u64();
    flags = r.u32();
    if (!r.zeros(4)) return std::nullopt;
    head.headBytes = kBlockHeadBytes;
  }
  head.newKept = flags == kNewBytesKept;
  constexpr std::int64_t kFarthest = std::int64_t{1} << 56;
  // The limit of 2^56 is tested before the length sum, which therefore cannot overflow. With 10
  // old and 12 new bytes, a version 2 payload must be 32 + 10 + 12 = 54 long if the new ones are
  // kept, and 42 if not.
  if (!r.ok() || flags > kNewBytesKept || head.position < 1 || head.position > kFarthest ||
      head.newCount > static_cast<std::uint64_t>(kFarthest) || head.oldCount > head.newCount ||
      payloadLength != head.headBytes + head.oldCount + (head.newKept ? head.newCount : 0))
    return std::nullopt;
  return head;
}

std::vector<std::uint8_t> encodeDone(const DonePayload& done) {
  FieldWriter w;
  // Kind and padding fill 8 bytes, so the sums start at 16.
  w.i64(done.newLength).u8(static_cast<std::uint8_t>(done.kind)).zeros(7);
  for (const std::uint64_t sum : done.finalSums) w.u64(sum);
  return w.data();
}

std::optional<DonePayload> decodeDone(std::uint32_t version, std::span<const std::uint8_t> payload,
                                      std::size_t blocks) {
  FieldReader r(payload);
  DonePayload done;
  done.newLength = r.i64();
  if (version == kVersion1) {
    done.kind = SumKind::Crc32;
    // The payload holds no count of its own. The caller's number of blocks decides how many sums
    // are read, and the final test refuses a payload with more or fewer.
    for (std::size_t b = 0; b < blocks; ++b) done.finalSums.push_back(r.u32());
  } else {
    const std::uint8_t kind = r.u8();
    if (!r.zeros(7) || kind > static_cast<std::uint8_t>(SumKind::Crc32)) return std::nullopt;
    done.kind = static_cast<SumKind>(kind);
    for (std::size_t b = 0; b < blocks; ++b) done.finalSums.push_back(r.u64());
  }
  if (!r.ok() || r.left() != 0 || done.newLength < 0) return std::nullopt;
  return done;
}

std::vector<std::uint8_t> encodeRedoHead(std::uint64_t block) {
  FieldWriter w;
  w.u64(block);
  return w.data();
}

std::optional<std::uint64_t> decodeRedoHead(std::uint32_t version, std::span<const std::uint8_t> head) {
  FieldReader r(head);
  if (version == kVersion1) {
    const std::uint32_t block = r.u32();
    // zeros also returns true on a short read, so ok() is needed as well. Whether the index names
    // an existing block is left to the caller.
    if (!r.zeros(4) || !r.ok()) return std::nullopt;
    return block;
  }
  const std::uint64_t block = r.u64();
  if (!r.ok()) return std::nullopt;
  return block;
}

}  // namespace vexilor::journal_format
