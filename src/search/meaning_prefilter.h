#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "search/spelling_classes.h"

namespace vexilor {

struct PrefilterStore;

// The vectorised prefilter of find by meaning. It follows the text through the
// bytes 64 positions at a time, one bit per position: the positions where a
// unit may hold byte 0 of the text, then for each next byte those where it may
// go on (in the same unit, or in a unit starting one key length further), each
// step a class test on the first bytes of units. What is left after the last
// byte are the positions where the unit holding the text's end may start; every
// place of the text is among them (it may hold more). Positions run on from one
// call to the next, as one stretch.
class MeaningPrefilter {
 public:
  // How the class tests are built: the best the processor has, or one named
  // (to test each; one the processor lacks falls back to the plain tests).
  enum class Build { Best, Avx512, Avx2, Plain };
  static bool available(Build build);

  explicit MeaningPrefilter(const SpellingClasses& classes, Build build = Build::Best);
  ~MeaningPrefilter();
  MeaningPrefilter(const MeaningPrefilter&) = delete;
  MeaningPrefilter& operator=(const MeaningPrefilter&) = delete;

  // Chunks one call tests at most, and the room out must have.
  static constexpr std::size_t kChunksPerScan = 4096;
  static constexpr std::size_t kOutRoom = 64 * kChunksPerScan;

  // Tests chunks of 64 positions from data (64 * chunks bytes readable; in the
  // last chunk only the positions in lastValid count) and writes the offsets
  // from data of the positions found to out[count], out[count + 1] and so on,
  // count growing with them. Tests kChunksPerScan chunks at most; returns the
  // chunks done (the last of them counts as the last chunk only when all are).
  std::size_t scan(const std::uint8_t* data, std::size_t chunks, std::uint64_t lastValid, std::uint32_t* out,
                   std::size_t& count);

  struct State;

 private:
  std::unique_ptr<State> state_;
  std::unique_ptr<PrefilterStore> store_;
  Build build_;
};

}  // namespace vexilor
