// Random key sequences through the prompted line input on the in-memory screen.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "console/console.h"
#include "widgets/line_input.h"

namespace {

// Plays the fuzzer's bytes as keys; an odd byte after 0 makes an extended key.
class BytesConsole : public vexilor::Console {
 public:
  BytesConsole(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  vexilor::Key pollKey() override { return vexilor::Key::none(); }
  vexilor::Key waitKey() override {
    if (at_ >= size_) return vexilor::Key::character(vexilor::keys::kEnter);
    std::uint8_t b = data_[at_++];
    if (b == 0 && at_ < size_) return vexilor::Key::extended(data_[at_++]);
    return vexilor::Key::character(b);
  }
  vexilor::Key waitKeyFor(std::chrono::milliseconds) override { return waitKey(); }
  void beep() override {}
  bool exhausted() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BytesConsole console(data, size);
  console.screen().locate(1 + static_cast<int>(size % 25), 1);
  // Every "Redo from start" asks again, so stop once the keys are used up.
  while (!console.exhausted()) (void)vexilor::readPromptedLine(console, "Adresse: ");
  return 0;
}
