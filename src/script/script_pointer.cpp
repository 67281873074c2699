/*
 * Converts offsets in a ROM file to the addresses the machine sees, and back. The forward
 * arithmetic sits in mapped, which takes an offset with the header already off; machineAddress
 * cuts its input and result to 32 bits, and pointerValue pairs that wrapped number with an
 * unwrapped one. fileOffsetOf undoes the mapping alone, so a caller that has a header adds it
 * afterwards. No state is kept between calls.
 */
#include "script/script_pointer.h"

namespace vexilor {

// The match is exact and case-sensitive: "lorom00" gives none.
std::optional<AddressMapping> addressMappingFromName(std::string_view name) {
  if (name == "LINEAR") return AddressMapping::Linear;
  if (name == "LOROM00") return AddressMapping::LoRom00;
  if (name == "LOROM80") return AddressMapping::LoRom80;
  if (name == "HIROM") return AddressMapping::HiRom;
  if (name == "GB") return AddressMapping::GameBoy;
  return std::nullopt;
}

std::string_view addressMappingName(AddressMapping mapping) {
  switch (mapping) {
    case AddressMapping::Linear: return "LINEAR";
    case AddressMapping::LoRom00: return "LOROM00";
    case AddressMapping::LoRom80: return "LOROM80";
    case AddressMapping::HiRom: return "HIROM";
    case AddressMapping::GameBoy: return "GB";
  }
  return "LINEAR";
}

namespace {

// The mapping over 64-bit numbers, so that callers can see a wrap.
std::int64_t mapped(std::int64_t a, AddressMapping mapping) {
  // Both callers pass a number that is not negative, so the shifts, divisions and remainders below
  // need no care for signs.
  switch (mapping) {
    case AddressMapping::Linear: return a;
    case AddressMapping::LoRom00:
    case AddressMapping::LoRom80: {
      // Each 32 KiB of the file is the upper half of one bank.
      const std::int64_t bank = (a >> 16) & 0xFF;
      const std::int64_t word = a & 0xFFFF;
      // Offset 0x12345 has bank 1 and word 0x2345, which gives 0x20000 + 0xA345 = 0x2A345. Offset
      // 0x18000 lies in the second half of its 64 KiB and gives 0x20000 + 0x18000 = 0x38000.
      const std::int64_t address = bank * 0x20000 + (word >= 0x8000 ? 0x10000 + word : word + 0x8000);
      return mapping == AddressMapping::LoRom80 ? address + 0x800000 : address;
    }
    case AddressMapping::HiRom: return a + 0xC00000;
    case AddressMapping::GameBoy: {
      // Bank 0 at 0000-3FFF, every other 16 KiB bank at 4000-7FFF with its number above.
      const std::int64_t bank = (a / 0x4000) & 0xFFFF;
      // Offset 0x8123 is in bank 2 with 0x123 left over, so it becomes 0x24123.
      const std::int64_t word = (bank == 0 ? a : a % 0x4000 + 0x4000) & 0xFFFF;
      return bank * 0x10000 + word;
    }
  }
  return a;
}

}  // namespace

std::uint32_t machineAddress(std::int64_t offset, AddressMapping mapping, std::int64_t header) {
  const auto a = static_cast<std::uint32_t>(offset - header);
  return static_cast<std::uint32_t>(mapped(a, mapping));
}

PointerValue pointerValue(std::int64_t offset, AddressMapping mapping, std::int64_t header, std::int64_t offsetting) {
  const std::int64_t a = offset - header;
  PointerValue value;
  // An offset inside the header stays unmapped here: the bank masks would turn it into an ordinary
  // positive address and hide that it lies below 0.
  value.exact = (a < 0 ? a : mapped(a, mapping)) - offsetting;
  value.bits = static_cast<std::uint32_t>(static_cast<std::int64_t>(machineAddress(offset, mapping, header)) - offsetting);
  return value;
}

std::optional<std::int64_t> fileOffsetOf(std::int64_t machine, AddressMapping mapping) {
  switch (mapping) {
    case AddressMapping::Linear: return machine >= 0 ? std::optional(machine) : std::nullopt;
    case AddressMapping::LoRom00:
    case AddressMapping::LoRom80: {
      const std::int64_t m = mapping == AddressMapping::LoRom80 ? machine - 0x800000 : machine;
      if (m < 0 || (m & 0xFFFF) < 0x8000) return std::nullopt;
      // 0x2A345 gives 2 * 0x8000 + 0x2345 = 0x12345, the offset it came from.
      return ((m >> 16) & 0xFF) * 0x8000 + (m & 0x7FFF);
    }
    case AddressMapping::HiRom:
      return machine >= 0xC00000 ? std::optional(machine - 0xC00000) : std::nullopt;
    case AddressMapping::GameBoy: {
      if (machine < 0) return std::nullopt;
      const std::int64_t bank = machine >> 16;
      const std::int64_t word = machine & 0xFFFF;
      // Without a bank number the whole range below 0x8000 is taken as it stands, so 0x5000 and
      // 0x15000 both give offset 0x5000.
      if (bank == 0) return word < 0x8000 ? std::optional(word) : std::nullopt;
      if (word < 0x4000 || word >= 0x8000) return std::nullopt;
      return bank * 0x4000 + (word - 0x4000);
    }
  }
  return std::nullopt;
}

}  // namespace vexilor
