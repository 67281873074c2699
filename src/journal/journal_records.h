#pragma once

// The journal's bytes: the file header, the records and their payloads, in
// the current version (2) and the one before it (1), which is still read. The
// undo/redo state machine over them is journal.{h,cpp}; the README describes
// the format.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/aligned_buffer.h"
#include "console/files.h"

namespace vexilor::journal_format {

inline constexpr char kMagic[8] = {'V', 'X', 'J', 'O', 'U', 'R', 'N', 'L'};
inline constexpr std::uint32_t kVersion1 = 1;
inline constexpr std::uint32_t kVersion2 = 2;
inline constexpr std::uint32_t kLongestPath = 4096;

enum class RecordType : std::uint8_t {
  Begin = 1,
  Block = 2,
  Done = 3,
  UndoBegin = 4,
  UndoDone = 5,
  RedoBegin = 6,
  RedoDone = 7,
  RedoData = 8,  // the new bytes of a block that did not keep them, saved by an undo
};

// How the done record's per-block sums were made.
enum class SumKind : std::uint8_t { Xxh3 = 0, Crc32 = 1 /* carried over from version 1 */ };

// 64-bit XXH3 of bytes fed in pieces.
class Checksum {
 public:
  Checksum();
  ~Checksum();
  Checksum(Checksum&&) noexcept;
  Checksum& operator=(Checksum&&) noexcept;
  void add(std::span<const std::uint8_t> bytes);
  std::uint64_t value() const;
  static std::uint64_t of(std::span<const std::uint8_t> bytes);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// CRC-32 (zlib's), the checksum of version 1.
std::uint32_t crc32Of(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// Little-endian fields, one after another.
class FieldWriter {
 public:
  FieldWriter& u8(std::uint8_t v);
  FieldWriter& u32(std::uint32_t v);
  FieldWriter& u64(std::uint64_t v);
  FieldWriter& i64(std::int64_t v) { return u64(static_cast<std::uint64_t>(v)); }
  FieldWriter& zeros(std::size_t count);
  FieldWriter& bytes(std::span<const std::uint8_t> b);
  FieldWriter& text(const std::string& t);
  const std::vector<std::uint8_t>& data() const { return out_; }

 private:
  std::vector<std::uint8_t> out_;
};

// Reads what a FieldWriter wrote. Reading past the end gives zeros and makes
// the reader not ok, so a short payload is refused once, at the end.
class FieldReader {
 public:
  explicit FieldReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint8_t u8();
  std::uint32_t u32();
  std::uint64_t u64();
  std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
  bool zeros(std::size_t count);  // true when the bytes are all zero
  std::span<const std::uint8_t> bytes(std::size_t count);
  std::size_t left() const { return bytes_.size() - at_; }
  bool ok() const { return ok_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// The file header: magic, version, the name (v2: the ROM's file name; v1: its
// absolute path), a checksum of everything before it (v2: XXH3-64, v1: CRC-32).
// Version 2 then has two slots, each a sequence number, an offset and the
// XXH3-64 of both: the valid slot with the higher number says up to where the
// records are committed (whole, and never cut back). The slots take turns.
struct FileHeader {
  std::uint32_t version = 0;
  std::string romName;
  std::int64_t size = 0;  // its bytes in the file
  std::uint64_t sequence = 0;
  std::int64_t committedEnd = 0;
};
inline constexpr std::size_t kSlotBytes = 24;
std::vector<std::uint8_t> encodeFileHeader(const std::string& romName);
// The slot that records committedEnd as the sequence-th: its offset in the file and bytes.
std::int64_t slotOffset(const std::string& romName, std::uint64_t sequence);
std::vector<std::uint8_t> encodeSlot(std::uint64_t sequence, std::int64_t committedEnd);

enum class HeaderProblem { None, Empty, CutOff, NoMagic, Newer, Damaged, BadChecksum };
struct HeaderRead {
  HeaderProblem problem = HeaderProblem::None;
  FileHeader header;
};
HeaderRead readFileHeader(ByteStore& journal);

// Where a record stands and what its header says. Version 2's header (40
// bytes): type, three zero bytes, a zero u32, the entry number, the payload's
// length and XXH3-64, and the XXH3-64 of those 32 bytes. Version 1's (16
// bytes): type, three zero bytes, payload length (u32), entry number, with the
// CRC-32 of head and payload after the payload.
struct RecordInfo {
  RecordType type = RecordType::Begin;
  std::uint64_t entry = 0;
  std::int64_t offset = 0;         // 0-based start of the record
  std::int64_t payloadOffset = 0;  // 0-based start of its payload
  std::uint64_t payloadLength = 0;
  std::uint64_t payloadSum = 0;    // v2: XXH3-64 of the payload; v1: CRC-32 of head and payload
  std::int64_t end() const;        // the offset after the record
};
inline constexpr std::size_t kRecordHeaderBytes = 40;
inline constexpr std::size_t kRecordHeadV1 = 16;
inline constexpr std::size_t kRecordTailV1 = 4;

std::array<std::uint8_t, kRecordHeaderBytes> encodeRecordHeader(RecordType type, std::uint64_t entry,
                                                                 std::uint64_t payloadLength,
                                                                 std::uint64_t payloadSum);

// Walks the records from after the header, reading only their headers.
class RecordWalker {
 public:
  RecordWalker(ByteStore& journal, std::uint32_t version, std::int64_t start);
  enum class Step { Record, End, CutOff, Damaged };
  // The next record's header. CutOff: only the file's last record may be so,
  // and nothing of it counts. Damaged: the header does not check.
  Step next(RecordInfo& record);
  std::int64_t offset() const { return offset_; }

 private:
  ByteStore& journal_;
  std::uint32_t version_;
  std::int64_t offset_;
  std::int64_t length_;
};

// Reads a record's payload, at most limit bytes of it from its start.
std::vector<std::uint8_t> readPayload(ByteStore& journal, const RecordInfo& record, std::size_t limit = SIZE_MAX);
// True when the payload reads back whole against its checksum (streamed
// through buffer, which is reused).
bool payloadChecks(ByteStore& journal, std::uint32_t version, const RecordInfo& record, AlignedBuffer& buffer);

// Payloads.
struct BeginPayload {
  std::int64_t time = 0;
  std::uint8_t command = 0;
  std::int64_t oldLength = 0;
  std::string path;  // v2: relative to the journal's folder; v1: absolute
  std::uint64_t blocks = 0;  // v2: the block records that follow (v1: unknown)
};
std::vector<std::uint8_t> encodeBegin(const BeginPayload& begin);
std::optional<BeginPayload> decodeBegin(std::uint32_t version, std::span<const std::uint8_t> payload);

// A block's fixed head; its old bytes follow, then its new bytes if kept.
struct BlockHead {
  std::int64_t position = 0;  // 1-based
  std::uint64_t oldCount = 0;
  std::uint64_t newCount = 0;
  bool newKept = false;
  std::uint64_t headBytes = 0;  // where the old bytes start in the payload
};
inline constexpr std::size_t kBlockHeadBytes = 32;  // v2: position, old, new (u64 each), flags, zero (u32)
inline constexpr std::size_t kBlockHeadV1 = 20;     // v1: position (i64), old, new, flags (u32)
std::vector<std::uint8_t> encodeBlockHead(const BlockHead& head);
std::optional<BlockHead> decodeBlockHead(std::uint32_t version, std::span<const std::uint8_t> head,
                                         std::uint64_t payloadLength);

struct DonePayload {
  std::int64_t newLength = 0;
  SumKind kind = SumKind::Xxh3;
  std::vector<std::uint64_t> finalSums;  // per block
};
std::vector<std::uint8_t> encodeDone(const DonePayload& done);
std::optional<DonePayload> decodeDone(std::uint32_t version, std::span<const std::uint8_t> payload,
                                      std::size_t blocks);

// The head of a RedoData record: the block's index (v2: u64; v1: u32 and a zero u32).
inline constexpr std::size_t kRedoHeadBytes = 8;
std::vector<std::uint8_t> encodeRedoHead(std::uint64_t block);
std::optional<std::uint64_t> decodeRedoHead(std::uint32_t version, std::span<const std::uint8_t> head);

}  // namespace vexilor::journal_format
