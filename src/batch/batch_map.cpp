#include <png.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>

#include "batch/batch.h"
#include "batch/progress_bar.h"
#include "batch/subcommands.h"
#include "console/fatal.h"
#include "console/text_codec.h"
#include "search/text_map.h"

namespace vexilor {
namespace {

constexpr const char* kLocation = "map";
constexpr std::size_t kBlocksPerRow = 64;
constexpr std::size_t kListedRegions = 10;
constexpr std::size_t kSampleCharacters = 40;
// Pixels per block in the picture.
constexpr int kCell = 8;

constexpr OptionRule kOptions[] = {{"--block", true},    {"--png", true},        kTable2Option,
                                   kActiveOption,       kTableEncodingOption, kTable2EncodingOption, kTableFormatOption, kTable2FormatOption};

// From no text to a block full of it.
constexpr const char* kShades[] = {"\u00B7", "\u2591", "\u2592", "\u2593", "\u2588"};

int shadeOf(double share) {
  if (share <= 0) return 0;
  if (share < 0.25) return 1;
  if (share < 0.5) return 2;
  if (share < 0.75) return 3;
  return 4;
}

// The strip as a grey picture, one square per block, the likeliest regions' blocks in orange.
void writePng(const std::string& name, const TextMap& map) {
  const std::size_t blocks = map.blockShares.size();
  const auto columns = static_cast<png_uint_32>(std::min(blocks, kBlocksPerRow));
  const auto rows = static_cast<png_uint_32>((blocks + kBlocksPerRow - 1) / kBlocksPerRow);
  std::vector<bool> likely(blocks, false);
  for (std::size_t r = 0; r < std::min(kListedRegions, map.regions.size()); ++r)
    for (std::int64_t b = (map.regions[r].first - 1) / map.blockSize; b <= (map.regions[r].last - 1) / map.blockSize; ++b)
      likely[static_cast<std::size_t>(b)] = true;

  auto file = BinaryFile::open(name, OpenMode::Write, kLocation);
  std::vector<std::uint8_t> bytes;
  // Everything the writing needs is made before setjmp: libpng's errors jump back to it.
  std::vector<std::uint8_t> line(static_cast<std::size_t>(std::max<png_uint_32>(columns, 1)) * kCell * 3, 0);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw FatalError(fatal::kDeviceError, std::string(kLocation) + " (" + name + ")");
  }
  png_set_write_fn(
      png, &bytes,
      [](png_structp p, png_bytep data, png_size_t length) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + length);
      },
      nullptr);
  png_set_IHDR(png, info, std::max<png_uint_32>(columns, 1) * kCell, std::max<png_uint_32>(rows, 1) * kCell, 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (png_uint_32 row = 0; row < std::max<png_uint_32>(rows, 1); ++row) {
    for (png_uint_32 column = 0; column < columns; ++column) {
      const std::size_t block = static_cast<std::size_t>(row) * kBlocksPerRow + column;
      std::array<std::uint8_t, 3> colour{24, 24, 24};  // past the end
      if (block < blocks) {
        const auto grey = static_cast<std::uint8_t>(40 + std::lround(215 * map.blockShares[block]));
        colour = likely[block] ? std::array<std::uint8_t, 3>{grey, static_cast<std::uint8_t>(grey * 3 / 5), 0}
                               : std::array<std::uint8_t, 3>{grey, grey, grey};
      }
      for (int x = 0; x < kCell; ++x)
        std::copy(colour.begin(), colour.end(), line.begin() + (static_cast<std::ptrdiff_t>(column) * kCell + x) * 3);
    }
    for (int y = 0; y < kCell; ++y) png_write_row(png, line.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  WritePiece piece{1, bytes};
  file->writeWhole(std::span(&piece, 1));
}

}  // namespace

int runMapSubcommand(std::span<const std::string> words, BatchIo& io) {
  const ParsedArguments args(words, kOptions);
  args.expectPositional({"ROM", "TABLE"});
  const std::string& romName = args.positional()[0];
  std::int64_t block = 0;
  if (args.has("--block")) {
    block = addressOption(args, "--block");
    if (block < 1) throw UsageError("--block: a block holds at least one byte");
  }
  TableSet tables;
  loadBatchTables(tables, args.positional()[1], args);
  if (auto png = args.value("--png")) refuseOutputOverRom(*png, romName, kLocation);
  auto rom = BinaryFile::open(romName, OpenMode::ReadOnly, kLocation);
  const std::int64_t length = rom->length();
  if (length == 0) {
    reportError(io, "the ROM is empty");
    return kBatchRefused;
  }
  TextMap map;
  {
    ProgressBar bar(io.err, io.errIsTerminal, length, "map");
    map = mapText(tables, *rom, block, [&](Position reached) { bar.update(reached - 1); });
    bar.clear();
  }

  const std::size_t blocks = map.blockShares.size();
  io.out << length << " bytes in " << blocks << " blocks of " << map.blockSize << " bytes, " << kBlocksPerRow
         << " to a row; " << kShades[0] << " no text, " << kShades[1] << " " << kShades[2] << " " << kShades[3] << " "
         << kShades[4] << " up to a quarter, half, three quarters, all of a block\n";
  const int digits = static_cast<int>(addressText(length - 1).size());
  for (std::size_t first = 0; first < blocks; first += kBlocksPerRow) {
    std::string address = addressText(static_cast<std::int64_t>(first) * map.blockSize);
    io.out << std::string(static_cast<std::size_t>(std::max<int>(digits - static_cast<int>(address.size()), 0)), ' ')
           << address << "  ";
    for (std::size_t b = first; b < std::min(blocks, first + kBlocksPerRow); ++b) io.out << kShades[shadeOf(map.blockShares[b])];
    io.out << "\n";
  }
  if (map.regions.empty()) {
    io.out << "no stretch reads as text through this table\n";
  } else {
    io.out << "likeliest text regions:\n";
    for (std::size_t r = 0; r < std::min(kListedRegions, map.regions.size()); ++r) {
      const TextRegion& region = map.regions[r];
      io.out << "  " << addressText(region.first - 1) << "-" << addressText(region.last - 1) << "  "
             << region.last - region.first + 1 << " bytes, score " << std::lround(region.score) << "  "
             << shownPageText(tables, *rom, region.first, region.last, kSampleCharacters) << "\n";
    }
    if (map.regions.size() > kListedRegions)
      io.out << "  and " << map.regions.size() - kListedRegions << " smaller ones\n";
  }
  if (auto png = args.value("--png")) writePng(*png, map);
  io.out.flush();
  if (!io.out) throw FatalError(fatal::kDeviceError, std::string(kLocation) + " (standard output)");
  return map.regions.empty() ? kBatchRefused : kBatchSuccess;
}

}  // namespace vexilor
