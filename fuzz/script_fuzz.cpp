// Any bytes as an Atlas script, read through a small fixed table: the reader
// and the engine must end with a plan or a ScriptError that names a line and
// column inside the script, never anything else; a plan's writes stand in
// address order without overlapping. With a first byte of 01, the rest is a
// ROM instead: its script dump must read back to exactly the ROM's bytes; 02
// the same through a fixed table read as TFS.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/fatal.h"
#include "console/files.h"
#include "fuzz_support.h"
#include "script/script_engine.h"
#include "script/script_writer.h"
#include "tables/table_set.h"

namespace {

using vexilor::fuzz::check;

vexilor::TableSet fixedTable() {
  vexilor::TableSet tables;
  const std::string text =
      "41=A\r\n42=B\r\n43=C\r\n20= \r\n2F=/\r\n23=#\r\n3C=<\r\n24=$\r\n3E=>\r\n4142=AB\r\n8081=ab\r\n80=x\r\n/00\r\n*0D\r\n$F0=1\r\n";
  vexilor::loadTableFile(tables, std::vector<std::uint8_t>(text.begin(), text.end()));
  vexilor::buildIndices(tables);
  return tables;
}

// Keys of three bytes, end tokens with and without texts, a linked entry, a
// switch, texts with line ends and script signs.
vexilor::TableSet fixedTfsTable() {
  vexilor::TableSet tables;
  const std::string text =
      "41=A\n42=B\n20= \n2F=/\n23=#\n3C=<\n3E=>\n414243=<ABC>\n4142=AB\n0a=a\n45=x\\ny\n/FF=[end]\\n\n/FE\n"
      "*0D\n*0C=<nl>\n$F0=[w],1\n!F1=[k],1\n@k\n41=q\n";
  vexilor::loadTableFileIn(tables, std::vector<std::uint8_t>(text.begin(), text.end()), std::nullopt,
                           vexilor::TableFormat::Tfs);
  vexilor::buildIndices(tables);
  return tables;
}

// A ROM in memory for the dump.
class Rom final : public vexilor::ByteStore {
 public:
  explicit Rom(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::int64_t length() const override { return static_cast<std::int64_t>(bytes_.size()); }
  void readAt(vexilor::Position position, std::span<std::uint8_t> out) override {
    for (std::size_t k = 0; k < out.size(); ++k) {
      const auto at = static_cast<std::size_t>(position - 1) + k;
      out[k] = at < bytes_.size() ? bytes_[at] : 0;
    }
  }
  void writeAt(vexilor::Position, std::span<const std::uint8_t>) override { vexilor::fuzz::fail("the dump wrote"); }
  void flush() override {}
  void truncate(std::int64_t) override { vexilor::fuzz::fail("the dump cut the ROM"); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vexilor::TableSet classicTable = fixedTable();
  static const vexilor::TableSet tfsTable = fixedTfsTable();
  const bool tfs = size > 0 && data[0] == 0x02;
  const vexilor::TableSet& table = tfs ? tfsTable : classicTable;
  vexilor::ScriptOptions options;
  options.loadTable = [&table](const std::string&) { return std::make_unique<vexilor::ScriptTable>(table); };
  options.readFile = [](const std::string&) { return std::string("$10\n4\n// x\n"); };
  options.limit = std::int64_t{1} << 20;
  if (size > 0 && (data[0] == 0x01 || tfs)) {
    std::vector<std::uint8_t> bytes(data + 1, data + std::min<std::size_t>(size, 2049));
    if (bytes.empty()) return 0;
    Rom rom(bytes);
    const vexilor::ScriptTable scriptTable(table);
    vexilor::ScriptDumpRequest request;
    request.tablePath = "t.tbl";
    request.rangeEnd = static_cast<std::int64_t>(bytes.size()) - 1;
    const vexilor::ScriptDump dump = vexilor::writeScriptDump(scriptTable, rom, request);
    const vexilor::ScriptPlan plan = vexilor::planScript(dump.text, options);
    check(plan.refusals.empty(), "a dump is refused");
    std::vector<std::uint8_t> back(bytes.size(), 0);
    for (const vexilor::ScriptWrite& w : plan.writes) {
      check(w.address >= 0 && w.address + static_cast<std::int64_t>(w.bytes.size()) <= rom.length(), "a dump writes outside");
      std::copy(w.bytes.begin(), w.bytes.end(), back.begin() + w.address);
    }
    check(back == bytes, "a dump does not read back to its ROM");
    return 0;
  }
  const std::string script(reinterpret_cast<const char*>(data), size);
  const auto lines = static_cast<std::int64_t>(std::count(script.begin(), script.end(), '\n')) + 1;
  try {
    const vexilor::ScriptPlan plan = vexilor::planScript(script, options);
    for (std::size_t k = 1; k < plan.writes.size(); ++k)
      check(plan.writes[k - 1].address + static_cast<std::int64_t>(plan.writes[k - 1].bytes.size()) <
                plan.writes[k].address + 1,
            "writes overlap or stand out of order");
  } catch (const vexilor::ScriptError& error) {
    check(error.line() >= 1 && error.line() <= lines, "an error names a line outside the script");
    check(error.column() >= 1, "an error names no column");
  }
  return 0;
}
