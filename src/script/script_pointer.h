#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vexilor {

// How a file offset becomes the address the machine sees, as Atlas's
// #SMA, #CREATEPTR and #EMBTYPE name them.
enum class AddressMapping { Linear, LoRom00, LoRom80, HiRom, GameBoy };

std::optional<AddressMapping> addressMappingFromName(std::string_view name);
std::string_view addressMappingName(AddressMapping mapping);

// The machine address of a 0-based file offset: the header is taken off
// first, then the mapping applies, in 32-bit arithmetic as Atlas computes it.
std::uint32_t machineAddress(std::int64_t offset, AddressMapping mapping, std::int64_t header);

// A pointer's whole value before it is cut to the bytes written: the machine
// address less the offsetting, 32 bits wide. Also the unwrapped value (64-bit)
// to tell whether a place can be reached at all.
struct PointerValue {
  std::uint32_t bits = 0;
  std::int64_t exact = 0;  // without the 32-bit wrap; negative when it wrapped below 0
};
PointerValue pointerValue(std::int64_t offset, AddressMapping mapping, std::int64_t header, std::int64_t offsetting);

// The file offset a machine address stands for (the inverse of the mapping,
// without header), or none when the address is outside what the mapping gives.
std::optional<std::int64_t> fileOffsetOf(std::int64_t machine, AddressMapping mapping);

}  // namespace vexilor
