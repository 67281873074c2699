/*
 * Measures how much of each block of a ROM reads as text through a table, and shows it as rows of
 * shaded characters, a list of regions and, if asked, a PNG. Options and the PNG's name are
 * checked before the ROM is locked and scanned; the scan then yields one TextMap from which both
 * the console output and the picture are made. The picture is drawn in memory, encoded into a byte
 * buffer and only then written out, so a failed encoding touches no file.
 */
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
#include "console/shown_text.h"
#include "console/text_codec.h"
#include "search/text_map.h"

namespace vexilor {
namespace {

constexpr const char* kLocation = "map";
// The console map and the picture share this width, so a row covers the same addresses in both.
constexpr std::size_t kBlocksPerRow = 64;
// Limits both the printed list and the orange blocks; the legend's "LISTED REGION" holds only
// while the two agree.
constexpr std::size_t kListedRegions = 10;
constexpr std::size_t kSampleCharacters = 40;

constexpr OptionRule kOptions[] = {{"--block", true},    {"--png", true},        kTable2Option,
                                   kActiveOption,       kTableEncodingOption, kTable2EncodingOption, kTableFormatOption, kTable2FormatOption};

// From no text to a block full of it.
constexpr const char* kShades[] = {"\u00B7", "\u2591", "\u2592", "\u2593", "\u2588"};

// Gives an index into kShades. Any text at all leaves shade 0, so 0.01 gives 1; a share on a limit
// goes to the next shade, so 0.25 gives 2 and 0.75 gives 4.
int shadeOf(double share) {
  if (share <= 0) return 0;
  if (share < 0.25) return 1;
  if (share < 0.5) return 2;
  if (share < 0.75) return 3;
  return 4;
}

// A 3x5 pixel font for the addresses and the legend: each row three bits, left first.
struct Glyph {
  char character;
  // In each row 4 is the left pixel, 2 the middle and 1 the right. 'L' is {4, 4, 4, 4, 7}: four
  // rows of left stroke above a full base.
  std::array<std::uint8_t, 5> rows;
};
// Holds the hexadecimal digits, 'x', '-' and just the letters the legend needs. A new legend word
// may need new glyphs, or it will show gaps.
constexpr Glyph kFont[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'A', {2, 5, 7, 5, 5}}, {'B', {6, 5, 6, 5, 6}},
    {'C', {3, 4, 4, 4, 3}}, {'D', {6, 5, 5, 5, 6}}, {'E', {7, 4, 6, 4, 7}}, {'F', {7, 4, 6, 4, 4}},
    {'G', {3, 4, 5, 5, 3}}, {'I', {7, 2, 2, 2, 7}}, {'L', {4, 4, 4, 4, 7}}, {'N', {6, 5, 5, 5, 5}},
    {'O', {2, 5, 5, 5, 2}}, {'R', {6, 5, 6, 5, 5}}, {'S', {3, 4, 2, 1, 6}}, {'T', {7, 2, 2, 2, 2}},
    {'X', {5, 5, 2, 5, 5}}, {'x', {0, 5, 2, 5, 0}}, {'-', {0, 0, 7, 0, 0}},
};
constexpr int kGlyphScale = 2;
// Three pixel columns and one blank one, scaled: 8 pixels a character.
constexpr int kGlyphAdvance = 4 * kGlyphScale;
constexpr Rgb kTextColour{220, 220, 220};
constexpr Rgb kBackground{0, 0, 0};
// Darker than the grey of 40 that shadeColour gives a block without text, so the unused end of the
// last row can be told from real blocks.
constexpr Rgb kPastEnd{24, 24, 24};
constexpr Rgb kRegionColour{255, 150, 0};

// Clips the rectangle to the picture on all four sides, so callers may pass one that lies partly
// or wholly outside.
void fill(MapPicture& picture, int x, int y, int width, int height, Rgb colour) {
  for (int row = std::max(y, 0); row < std::min(y + height, picture.height); ++row)
    for (int column = std::max(x, 0); column < std::min(x + width, picture.width); ++column)
      picture.pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(picture.width) +
                     static_cast<std::size_t>(column)] = colour;
}

// Writes text with its top left corner at x, y; a character the font lacks is a gap.
void drawText(MapPicture& picture, int x, int y, std::string_view text) {
  for (char c : text) {
    for (const Glyph& glyph : kFont) {
      if (glyph.character != c) continue;
      for (int row = 0; row < 5; ++row)
        for (int bit = 0; bit < 3; ++bit)
          if (glyph.rows[static_cast<std::size_t>(row)] & (4 >> bit))
            fill(picture, x + bit * kGlyphScale, y + row * kGlyphScale, kGlyphScale, kGlyphScale, kTextColour);
    }
    // Moves on whether or not a glyph was found, which is what leaves the gap for an unknown
    // character.
    x += kGlyphAdvance;
  }
}

Rgb shadeColour(double share) {
  // Runs from 40 for no text to 255 for a full block; 0.5 gives 148. The share must lie between 0
  // and 1, or the sum no longer fits the byte.
  const auto grey = static_cast<std::uint8_t>(40 + std::lround(215 * share));
  return {grey, grey, grey};
}

// The listed regions in orange, bright enough to see at 100 % even where a
// region fills a small part of its block.
Rgb regionColour(double share) {
  // Runs from three quarters to full brightness: share 0 gives red 191 and green 113, share 1
  // gives 255 and 150.
  const double brightness = 0.75 + 0.25 * share;
  return {static_cast<std::uint8_t>(std::lround(kRegionColour.red * brightness)),
          static_cast<std::uint8_t>(std::lround(kRegionColour.green * brightness)), 0};
}

}  // namespace

// Works from the map alone and reads no ROM bytes; romLength only sets the width of the address
// column, through the last byte's address.
MapPicture drawMapPicture(const TextMap& map, std::int64_t romLength) {
  const std::size_t blocks = map.blockShares.size();
  // 100 blocks make 64 columns and 2 rows, 10 blocks make 10 columns and 1 row. Both are held to
  // at least 1, so an empty map still gives a picture with a size.
  const int columns = static_cast<int>(std::max<std::size_t>(std::min(blocks, kBlocksPerRow), 1));
  const int rows = static_cast<int>(std::max<std::size_t>((blocks + kBlocksPerRow - 1) / kBlocksPerRow, 1));
  std::vector<bool> likely(blocks, false);
  // Marks every block a listed region touches, both ends included: with blocks of 256 bytes,
  // addresses 250 to 520 mark blocks 0, 1 and 2. Regions must lie within the mapped blocks, as the
  // index is not checked.
  for (std::size_t r = 0; r < std::min(kListedRegions, map.regions.size()); ++r)
    for (std::int64_t b = addressOf(map.regions[r].first).value() / map.blockSize;
         b <= addressOf(map.regions[r].last).value() / map.blockSize; ++b)
      likely[static_cast<std::size_t>(b)] = true;

  // An address column on the left, the blocks, and the legend below them.
  const int addressWidth = static_cast<int>(addressText(std::max<std::int64_t>(romLength - 1, 0)).size()) *
                               kGlyphAdvance + kGlyphAdvance;
  const std::array<std::pair<Rgb, std::string_view>, 3> legend{
      {{shadeColour(0), "NO TEXT"}, {shadeColour(1), "ALL TEXT"}, {regionColour(0), "LISTED REGION"}}};
  // Adds up the same steps that x takes when the legend is drawn below. Change both together, or
  // fill will clip the end of the legend.
  int legendWidth = kGlyphAdvance;
  for (const auto& [colour, text] : legend)
    legendWidth += kMapCell + kGlyphAdvance / 2 + static_cast<int>(text.size()) * kGlyphAdvance + 2 * kGlyphAdvance;
  MapPicture picture;
  picture.gridLeft = addressWidth;
  // With few blocks the legend is wider than the grid and sets the width.
  picture.width = std::max(addressWidth + columns * kMapCell, legendWidth);
  // The two extra cells hold the legend, with half a cell free above it and half below.
  picture.height = rows * kMapCell + 2 * kMapCell;
  picture.pixels.assign(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height), kBackground);

  const int glyphTop = (kMapCell - 5 * kGlyphScale) / 2;
  for (int row = 0; row < rows; ++row) {
    // The label is the address of the row's first block: with blocks of 256 bytes, row 2 starts at
    // 2 * 64 * 256 = 32768, or 0x8000.
    drawText(picture, kGlyphAdvance / 2, row * kMapCell + glyphTop,
             addressText(static_cast<std::int64_t>(row) * static_cast<std::int64_t>(kBlocksPerRow) * map.blockSize));
    for (int column = 0; column < columns; ++column) {
      const std::size_t block = static_cast<std::size_t>(row) * kBlocksPerRow + static_cast<std::size_t>(column);
      Rgb colour = kPastEnd;
      // The last row may run past the blocks, so the index is tested before likely and blockShares
      // are read. With 100 blocks, the second row has 36 real cells and 28 past the end.
      if (block < blocks) colour = likely[block] ? regionColour(map.blockShares[block]) : shadeColour(map.blockShares[block]);
      fill(picture, addressWidth + column * kMapCell, row * kMapCell, kMapCell, kMapCell, colour);
    }
  }
  int x = kGlyphAdvance / 2;
  const int legendTop = rows * kMapCell + kMapCell / 2;
  for (const auto& [colour, text] : legend) {
    fill(picture, x, legendTop, kMapCell, kMapCell, colour);
    x += kMapCell + kGlyphAdvance / 2;
    drawText(picture, x, legendTop + glyphTop, text);
    x += static_cast<int>(text.size()) * kGlyphAdvance + 2 * kGlyphAdvance;
  }
  return picture;
}

namespace {

// The strip as a picture: a square per block, brighter for more text, the
// likeliest regions in orange, an address at each row and a legend below.
void writePng(const std::string& name, const TextMap& map, std::int64_t romLength) {
  const MapPicture picture = drawMapPicture(map, romLength);
  std::vector<std::uint8_t> bytes;
  // Everything the writing needs is made before setjmp: libpng's errors jump back to it.
  std::vector<std::uint8_t> line(static_cast<std::size_t>(picture.width) * 3, 0);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // The null tests come first because png_jmpbuf needs a valid png. setjmp returns 0 here at
  // first; an error in a later libpng call returns to this line with another value, and the branch
  // frees both structures and throws.
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw FatalError(fatal::kDeviceError, std::string(kLocation) + " (" + shownName(name) + ")");
  }
  png_set_write_fn(
      png, &bytes,
      [](png_structp p, png_bytep data, png_size_t length) {
        // The lambda captures nothing, as libpng takes a plain function pointer; the buffer
        // reaches it through the pointer registered with it.
        auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + length);
      },
      nullptr);
  // Eight bits each for red, green and blue make 3 bytes a pixel, which is the size line was
  // given.
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int row = 0; row < picture.height; ++row) {
    for (int column = 0; column < picture.width; ++column) {
      const Rgb& pixel = picture.at(column, row);
      const auto at = static_cast<std::size_t>(column) * 3;
      line[at] = pixel.red;
      line[at + 1] = pixel.green;
      line[at + 2] = pixel.blue;
    }
    png_write_row(png, line.data());
  }
  png_write_end(png, nullptr);
  // Freed before the file is written, so an exception from writeOutputFile leaves no libpng memory
  // behind.
  png_destroy_write_struct(&png, &info);
  writeOutputFile(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), kLocation);
}

}  // namespace

int runMapSubcommand(std::span<const std::string> words, BatchIo& io) {
  const ParsedArguments args(words, kOptions);
  args.expectPositional({"ROM", "TABLE"});
  const std::string& romName = args.positional()[0];
  // 0 means no size was given and is passed on to mapText as it is. After the scan, use
  // map.blockSize, not this.
  std::int64_t block = 0;
  if (args.has("--block")) {
    block = addressOption(args, "--block");
    if (block < 1) throw UsageError("--block: a block holds at least one byte");
  }
  // Done before the scan, so an unusable name costs no waiting; the ROM and the loaded tables are
  // the names it is held against.
  if (auto png = args.value("--png")) refuseProtectedOutput(*png, romName, loadedTableNames(args, 1));
  TableSet tables;
  loadBatchTables(tables, args.positional()[1], args);
  const std::unique_ptr<FileLock> lock = lockBatchRom(romName, RomUse::Read, io);
  auto rom = BinaryFile::open(romName, OpenMode::ReadOnly, kLocation);
  const std::int64_t length = rom->length();
  if (length == 0) {
    reportError(io, "the ROM is empty");
    return kBatchRefused;
  }
  TextMap map;
  {
    // The inner scope ends the bar before any results are printed. Positions count from 1, so
    // reaching position 1 means 0 bytes are done.
    ProgressBar bar(io.err, io.errIsTerminal, length, "map");
    map = mapText(tables, *rom, block, [&](Position reached) { bar.update(reached - 1); });
    bar.clear();
  }

  const std::size_t blocks = map.blockShares.size();
  io.out << length << " bytes in " << blocks << " blocks of " << map.blockSize << " bytes, " << kBlocksPerRow
         << " to a row; " << kShades[0] << " no text, " << kShades[1] << " " << kShades[2] << " " << kShades[3] << " "
         << kShades[4] << " up to a quarter, half, three quarters, all of a block\n";
  // Shorter addresses are padded to the width of the last one. The max with 0 below matters: a
  // negative count cast to size_t would ask for an enormous string.
  const int digits = static_cast<int>(addressText(addressOf(length)).size());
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
      // Both ends belong to the region, hence the + 1: positions 16 to 47 are 32 bytes.
      io.out << "  " << addressText(addressOf(region.first)) << "-" << addressText(addressOf(region.last)) << "  "
             << region.last - region.first + 1 << " bytes, score " << std::lround(region.score) << "  "
             << shownPageText(tables, *rom, region.first, region.last, kSampleCharacters) << "\n";
    }
    if (map.regions.size() > kListedRegions)
      io.out << "  and " << map.regions.size() - kListedRegions << " smaller ones\n";
  }
  if (auto png = args.value("--png")) writePng(*png, map, length);
  io.out.flush();
  // Checked after the flush, since an error in buffered output may show only then. The PNG, if
  // asked for, is already written by this point.
  if (!io.out) throw FatalError(fatal::kDeviceError, std::string(kLocation) + " (standard output)");
  // Finding no region ends with the refused status, though the map and any PNG were still
  // produced; scripts can tell by it that nothing was found.
  return map.regions.empty() ? kBatchRefused : kBatchSuccess;
}

std::span<const OptionRule> mapOptionRules() { return kOptions; }

}  // namespace vexilor
