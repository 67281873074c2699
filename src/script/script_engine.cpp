#include "script/script_engine.h"

#include <algorithm>
#include <map>

#include "console/fatal.h"
#include "console/text_codec.h"
#include "script/script_pointer.h"

namespace vexilor {
namespace {

using Kind = ScriptArgument::Kind;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kShownCharacters = 40;
constexpr std::size_t kKeptText = 256;

std::string shownText(std::string_view text, TextEncoding encoding) {
  std::u32string characters = decodeText(text, encoding);
  const bool cut = characters.size() > kShownCharacters;
  if (cut) characters.resize(kShownCharacters);
  for (char32_t& c : characters)
    if (c < 0x20) c = U'.';
  return toUtf8(characters) + (cut ? "..." : "");
}

std::uint64_t maskOf(int bits) { return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1; }

// How a pointer's value is made: mapping, header, offsetting and the bits it holds.
struct PointerRule {
  AddressMapping mapping = AddressMapping::Linear;
  std::int64_t header = 0;
  std::int64_t offsetting = 0;
  int size = 32;
  bool operator==(const PointerRule&) const = default;
};

// A pointer whose string is not placed yet: it is written once its string is.
struct PendingPointer {
  PointerRule rule;
  int shift = 0;
  int width = 16;
  bool swap = false;
  std::optional<std::int64_t> at;  // where its bytes go
  int embedded = -1;               // an #EMBWRITE's pointer number
  std::int64_t line = 0;
};

struct EmbeddedPointer {
  PointerRule rule;
  std::optional<std::int64_t> at;      // #EMBSET's place
  std::optional<std::int64_t> target;  // #EMBWRITE's string
  bool swap = false;
};

struct PointerTableVariable {
  std::int64_t start = 0;
  std::int64_t increment = 0;
  std::int64_t next = 0;
  PointerRule rule;
};

struct PointerListVariable {
  std::vector<std::int64_t> places;
  std::size_t next = 0;
  PointerRule rule;
};

enum class VariableType { Table, CustomPointer, PointerTable, PointerList, EmbPointerTable, Extension };

std::optional<VariableType> variableTypeFromName(std::string_view name) {
  if (name == "TABLE") return VariableType::Table;
  if (name == "CUSTOMPOINTER") return VariableType::CustomPointer;
  if (name == "POINTERTABLE") return VariableType::PointerTable;
  if (name == "POINTERLIST") return VariableType::PointerList;
  if (name == "EMBPOINTERTABLE") return VariableType::EmbPointerTable;
  if (name == "EXTENSION") return VariableType::Extension;
  return std::nullopt;
}

struct Variable {
  VariableType type = VariableType::Table;
  bool set = false;
  std::size_t index = 0;
};

// The text being gathered into one string.
struct Piece {
  Bytes bytes;
  std::string text;
  std::string endToken;
  std::int64_t line = 0;
  bool any = false;
};

struct FreeRange {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::int64_t next = 0;
  std::int64_t line = 0;
};

// The writes as stretches in address order that do not overlap, a later
// write winning where two meet: each byte of the ROM is written once.
std::vector<ScriptWrite> flattened(const std::vector<ScriptWrite>& writes) {
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
  for (const ScriptWrite& w : writes) spans.emplace_back(w.address, w.address + static_cast<std::int64_t>(w.bytes.size()));
  std::sort(spans.begin(), spans.end());
  std::vector<ScriptWrite> runs;
  for (const auto& [start, end] : spans) {
    if (!runs.empty() && start <= runs.back().address + static_cast<std::int64_t>(runs.back().bytes.size())) {
      const std::int64_t runEnd = std::max(runs.back().address + static_cast<std::int64_t>(runs.back().bytes.size()), end);
      runs.back().bytes.resize(static_cast<std::size_t>(runEnd - runs.back().address));
    } else {
      runs.push_back({start, Bytes(static_cast<std::size_t>(end - start))});
    }
  }
  for (const ScriptWrite& w : writes) {
    auto run = std::upper_bound(runs.begin(), runs.end(), w.address,
                                [](std::int64_t a, const ScriptWrite& r) { return a < r.address; });
    --run;
    std::copy(w.bytes.begin(), w.bytes.end(), run->bytes.begin() + (w.address - run->address));
  }
  return runs;
}

class Engine {
 public:
  Engine(const std::function<ScriptReader()>& open, const ScriptOptions& options) : open_(open), options_(options) {}

  ScriptPlan run() {
    gatherFreeRanges();
    ScriptReader reader = open_();
    while (auto line = reader.next()) {
      if (line->kind == ScriptLine::Kind::Text) {
        addText(*line);
      } else if (line->kind == ScriptLine::Kind::Command) {
        flushPiece();
        if (!execute(line->command)) break;
      }
    }
    flushPiece();
    resolvePending(position_);
    closeBlock();
    for (std::size_t n = 0; n < embedded_.size(); ++n) {
      const EmbeddedPointer& e = embedded_[n];
      if (e.at.has_value() != e.target.has_value())
        plan_.notes.push_back("embedded pointer " + std::to_string(n) + " has " + (e.at ? "an #EMBSET but no #EMBWRITE" : "an #EMBWRITE but no #EMBSET") +
                              "; it was not written");
    }
    for (const FreeRange& range : free_) plan_.free.push_back({range.start, range.end, range.next - range.start});
    // Free space is only free where no block writes.
    for (const ScriptMove& m : plan_.moves)
      for (const ScriptBlockReport& b : plan_.blocks)
        if (m.to < b.start + b.used && b.start < m.to + m.bytes) {
          plan_.refusals.push_back("the string at line " + std::to_string(m.line) + " was moved to " + scriptNumberText(m.to) +
                                   ", where block #JMP(" + scriptNumberText(b.start) + ") at line " + std::to_string(b.line) +
                                   " writes too: a #FREE range overlaps the text");
          break;
        }
    if (!options_.textSink) plan_.writes = flattened(plan_.writes);
    plan_.textInWrites = !options_.textSink;
    return std::move(plan_);
  }

 private:
  // #FREE ranges hold for the whole script, wherever they stand.
  void gatherFreeRanges() {
    ScriptReader reader = open_();
    while (auto line = reader.next()) {
      if (line->kind != ScriptLine::Kind::Command || line->command.name != "FREE") continue;
      const ScriptCommand& c = line->command;
      expect(c, {"NN"});
      const std::int64_t start = c.arguments[0].number;
      const std::int64_t end = c.arguments[1].number;
      if (start < 0 || end < start) throw ScriptError(c.line, c.arguments[1].column, "#FREE needs 0 <= start <= end");
      free_.push_back({start, end, start, c.line});
    }
  }

  [[noreturn]] void fail(const ScriptCommand& c, std::size_t argument, const std::string& message) const {
    throw ScriptError(c.line, argument < c.arguments.size() ? c.arguments[argument].column : c.column, message);
  }

  static char kindLetter(Kind kind) {
    switch (kind) {
      case Kind::Number: return 'N';
      case Kind::String: return 'S';
      case Kind::Name: return 'V';
      case Kind::Empty: return '-';
    }
    return '-';
  }

  static std::string describe(std::string_view signature) {
    std::string shown;
    for (char c : signature)
      shown += std::string(shown.empty() ? "" : ", ") + (c == 'N' ? "number" : c == 'S' ? "\"string\"" : "variable");
    return "(" + shown + ")";
  }

  // Which of the signatures (N number, S string, V variable) the arguments have; a wrong set is an error.
  std::size_t expect(const ScriptCommand& c, std::initializer_list<std::string_view> signatures) const {
    std::string given;
    for (const ScriptArgument& a : c.arguments) given += kindLetter(a.kind);
    std::size_t n = 0;
    for (std::string_view s : signatures) {
      if (s == given) return n;
      ++n;
    }
    std::string wanted;
    for (std::string_view s : signatures) wanted += (wanted.empty() ? "" : " or ") + describe(s);
    // Point at the first argument that differs from the first signature of the same length.
    std::size_t bad = c.arguments.size();
    for (std::string_view s : signatures)
      if (s.size() == given.size())
        for (std::size_t k = 0; k < s.size(); ++k)
          if (s[k] != given[k]) {
            bad = std::min(bad, k);
            break;
          }
    fail(c, bad, "#" + c.name + " takes " + wanted);
  }

  Variable& variable(const ScriptCommand& c, std::size_t argument, std::initializer_list<VariableType> types,
                     bool mustBeSet) {
    const std::string& name = c.arguments[argument].text;
    auto found = variables_.find(name);
    if (found == variables_.end()) fail(c, argument, "'" + name + "' is no variable (declare it with #VAR first)");
    if (std::find(types.begin(), types.end(), found->second.type) == types.end())
      fail(c, argument, "'" + name + "' is a variable of another type here");
    if (mustBeSet && !found->second.set) fail(c, argument, "'" + name + "' has not been given a value yet");
    return found->second;
  }

  PointerRule customRule(const ScriptCommand& c, std::size_t argument) {
    return customPointers_[variable(c, argument, {VariableType::CustomPointer}, true).index];
  }

  AddressMapping mapping(const ScriptCommand& c, std::size_t argument) const {
    auto m = addressMappingFromName(c.arguments[argument].text);
    if (!m) fail(c, argument, "'" + c.arguments[argument].text + "' is none of LINEAR, LOROM00, LOROM80, HIROM, GB");
    return *m;
  }

  int pointerSize(const ScriptCommand& c, std::size_t argument) const {
    const std::int64_t size = c.arguments[argument].number;
    if (size != 8 && size != 16 && size != 24 && size != 32) fail(c, argument, "a pointer has 8, 16, 24 or 32 bits");
    return static_cast<int>(size);
  }

  std::int64_t address(const ScriptCommand& c, std::size_t argument) const {
    const std::int64_t a = c.arguments[argument].number;
    if (a < 0) fail(c, argument, "an address is 0 or more");
    if (a > 0xFFFFFFFFll) fail(c, argument, "an address is below $100000000");
    return a;
  }

  bool boolean(const ScriptCommand& c, std::size_t argument) const {
    const std::string& text = c.arguments[argument].text;
    if (text != "TRUE" && text != "FALSE") fail(c, argument, "'" + text + "' is neither TRUE nor FALSE");
    return text == "TRUE";
  }

  PointerRule defaultRule() const { return {defaultMapping_, header_, 0, 32}; }

  void pointerCommand(const ScriptCommand& c, int shift, int width) {
    const std::size_t form = expect(c, {"N", "VN"});
    PendingPointer p;
    p.rule = form == 0 ? defaultRule() : customRule(c, 0);
    p.shift = shift;
    p.width = width;
    p.swap = swap_;
    p.at = address(c, form);
    p.line = c.line;
    pending_.push_back(p);
  }

  bool execute(const ScriptCommand& c) {
    const std::string& name = c.name;
    if (name == "LOADEXT" || name == "EXECEXT" || name == "AUTOEXEC" || name == "EXTLOAD" || name == "EXTEXEC")
      fail(c, c.arguments.size(), "#" + name + " runs code of an extension (a DLL), which Vexilor never does; "
                                  "the script must do without it");
    if (name == "EMBPTRTBL" || name == "SETTARGETFILE" || name == "SETPTRFILE")
      fail(c, c.arguments.size(), "#" + name + " is not supported: a script writes the one ROM it is given");
    if (name == "FREE") return true;  // gathered before
    if (name == "BREAK") {
      expect(c, {""});
      return false;
    }
    if (name == "VAR") {
      expect(c, {"VV"});
      auto type = variableTypeFromName(c.arguments[1].text);
      if (!type)
        fail(c, 1, "'" + c.arguments[1].text +
                       "' is none of TABLE, CUSTOMPOINTER, POINTERTABLE, POINTERLIST, EMBPOINTERTABLE, EXTENSION");
      if (variables_.count(c.arguments[0].text) != 0) fail(c, 0, "'" + c.arguments[0].text + "' is declared already");
      variables_[c.arguments[0].text] = Variable{*type, false, 0};
      return true;
    }
    if (name == "ADDTBL") {
      expect(c, {"SV"});
      Variable& v = variable(c, 1, {VariableType::Table}, false);
      try {
        tables_.push_back(options_.loadTable(c.arguments[0].text));
      } catch (const FatalError& error) {
        fail(c, 0, "the table " + c.arguments[0].text + " cannot be read: " + error.what());
      }
      v.set = true;
      v.index = tables_.size() - 1;
      return true;
    }
    if (name == "ACTIVETBL") {
      expect(c, {"V"});
      active_ = tables_[variable(c, 0, {VariableType::Table}, true).index].get();
      return true;
    }
    if (name == "JMP") {
      const std::size_t form = expect(c, {"N", "NN"});
      const std::int64_t start = address(c, 0);
      std::optional<std::int64_t> end;
      if (form == 1) {
        end = address(c, 1);
        if (*end < start) fail(c, 1, "the end of a #JMP block lies before its start");
      }
      resolvePending(position_);
      closeBlock();
      block_ = Block{};
      block_.report.line = c.line;
      block_.report.start = start;
      block_.report.end = end;
      position_ = start;
      inBlock_ = true;
      return true;
    }
    if (name == "HDR") {
      expect(c, {"N"});
      header_ = c.arguments[0].number;
      return true;
    }
    if (name == "SMA") {
      expect(c, {"S"});
      defaultMapping_ = mapping(c, 0);
      return true;
    }
    if (name == "STRTYPE") {
      expect(c, {"S"});
      const std::string& type = c.arguments[0].text;
      if (type != "ENDTERM" && type != "PASCAL") fail(c, 0, "'" + type + "' is neither ENDTERM nor PASCAL");
      pascal_ = type == "PASCAL";
      return true;
    }
    if (name == "PASCALLEN") {
      expect(c, {"N"});
      const std::int64_t n = c.arguments[0].number;
      if (n < 1 || n > 4) fail(c, 0, "a Pascal length has 1 to 4 bytes");
      pascalLength_ = static_cast<int>(n);
      return true;
    }
    if (name == "FIXEDLENGTH") {
      expect(c, {"NN"});
      if (c.arguments[0].number < 0) fail(c, 0, "a fixed length is 0 (off) or more");
      if (c.arguments[1].number < 0 || c.arguments[1].number > 255) fail(c, 1, "the padding is one byte, 0 to 255");
      if (c.arguments[0].number > options_.limit) fail(c, 0, "a fixed length longer than the ROM can hold");
      fixedLength_ = c.arguments[0].number;
      padding_ = static_cast<std::uint8_t>(c.arguments[1].number);
      return true;
    }
    if (name == "STRINGALIGN") {
      expect(c, {"N"});
      if (c.arguments[0].number < 0) fail(c, 0, "an alignment is 0 (off) or more");
      if (c.arguments[0].number > options_.limit) fail(c, 0, "an alignment larger than the ROM can hold");
      align_ = c.arguments[0].number;
      return true;
    }
    if (name == "ENDIANSWAP") {
      expect(c, {"S"});
      swap_ = boolean(c, 0);
      return true;
    }
    if (name == "CREATEPTR") {
      expect(c, {"VSNN"});
      Variable& v = variable(c, 0, {VariableType::CustomPointer}, false);
      if (v.set) fail(c, 0, "'" + c.arguments[0].text + "' has been created already");
      // The header in force now stays with the pointer, as in Atlas.
      customPointers_.push_back({mapping(c, 1), header_, c.arguments[2].number, pointerSize(c, 3)});
      v.set = true;
      v.index = customPointers_.size() - 1;
      return true;
    }
    if (name == "PTRTBL") {
      expect(c, {"VNNV"});
      Variable& v = variable(c, 0, {VariableType::PointerTable}, false);
      if (v.set) fail(c, 0, "'" + c.arguments[0].text + "' has been created already");
      const PointerRule rule = customRule(c, 3);
      pointerTables_.push_back({address(c, 1), c.arguments[2].number, c.arguments[1].number, rule});
      v.set = true;
      v.index = pointerTables_.size() - 1;
      return true;
    }
    if (name == "PTRLIST") {
      expect(c, {"VSV"});
      Variable& v = variable(c, 0, {VariableType::PointerList}, false);
      if (v.set) fail(c, 0, "'" + c.arguments[0].text + "' has been created already");
      PointerListVariable list;
      list.rule = customRule(c, 2);
      list.places = readPointerList(c);
      pointerLists_.push_back(std::move(list));
      v.set = true;
      v.index = pointerLists_.size() - 1;
      return true;
    }
    if (name == "WRITE") {
      const std::size_t form = expect(c, {"VN", "V"});
      Variable& v = variable(c, 0, {VariableType::CustomPointer, VariableType::PointerTable, VariableType::PointerList},
                             true);
      PendingPointer p;
      p.swap = swap_;
      p.line = c.line;
      if (v.type == VariableType::CustomPointer) {
        if (form != 0) fail(c, 0, "#WRITE of a custom pointer takes (pointer, address)");
        p.rule = customPointers_[v.index];
        p.at = address(c, 1);
      } else if (v.type == VariableType::PointerTable) {
        PointerTableVariable& table = pointerTables_[v.index];
        if (form == 0) table.next = table.start + c.arguments[1].number * table.increment;
        p.rule = table.rule;
        p.at = table.next;
        table.next += table.increment;
      } else {
        if (form == 0) fail(c, 1, "#WRITE of a pointer list takes the list alone");
        PointerListVariable& list = pointerLists_[v.index];
        if (list.next >= list.places.size())
          fail(c, 0, "the pointer list '" + c.arguments[0].text + "' has no place left for another pointer");
        p.rule = list.rule;
        p.at = list.places[list.next++];
      }
      p.width = p.rule.size;
      pending_.push_back(p);
      return true;
    }
    if (name == "AUTOWRITE" || name == "DISABLE") {
      expect(c, {"VS"});
      Variable& v = variable(c, 0, {VariableType::PointerTable, VariableType::PointerList}, true);
      const std::string& tag = c.arguments[1].text;
      // Any end token of the active table, as in Atlas: "<END>", or a TFS end token's own text.
      if (active_ != nullptr ? !active_->isEndToken(tag) : tag != kScriptEndToken)
        fail(c, 1, "'" + tag + "' is no end token of the table (" + std::string(kScriptEndToken) + " is)");
      auto& slot = v.type == VariableType::PointerTable ? autoTable_ : autoList_;
      auto& token = v.type == VariableType::PointerTable ? autoTableToken_ : autoListToken_;
      if (name == "AUTOWRITE") {
        // As in Atlas, the first #AUTOWRITE of a kind for an end token holds until #DISABLE.
        if (!slot) {
          slot = c.arguments[0].text;
          token = tag;
        }
      } else {
        if (slot != c.arguments[0].text) fail(c, 0, "no #AUTOWRITE of '" + c.arguments[0].text + "' is in force");
        slot.reset();
      }
      return true;
    }
    if (name == "W16") return pointerCommand(c, 0, 16), true;
    if (name == "W24") return pointerCommand(c, 0, 24), true;
    if (name == "W32") return pointerCommand(c, 0, 32), true;
    if (name == "WLB") return pointerCommand(c, 0, 8), true;
    if (name == "WHB") return pointerCommand(c, 8, 8), true;
    if (name == "WBB") return pointerCommand(c, 16, 8), true;
    if (name == "WUB") return pointerCommand(c, 24, 8), true;
    if (name == "WHW") return pointerCommand(c, 16, 16), true;
    if (name == "EMBTYPE") {
      expect(c, {"SNN"});
      embType_ = {mapping(c, 0), 0, c.arguments[2].number, pointerSize(c, 1)};
      embTyped_ = true;
      return true;
    }
    if (name == "EMBSET" || name == "EMBWRITE") {
      expect(c, {"N"});
      if (!embTyped_) fail(c, c.arguments.size(), "#" + name + " needs an #EMBTYPE before it");
      const std::int64_t n = c.arguments[0].number;
      if (n < 0 || n > 65535) fail(c, 0, "an embedded pointer's number is 0 to 65535");
      EmbeddedPointer& e = embedded(static_cast<std::size_t>(n));
      e.swap = swap_;
      if (name == "EMBWRITE") {
        if (e.target) fail(c, 0, "embedded pointer " + std::to_string(n) + " has had its #EMBWRITE already");
        PendingPointer p;
        p.rule = e.rule;
        p.width = e.rule.size;
        p.swap = swap_;
        p.embedded = static_cast<int>(n);
        p.line = c.line;
        pending_.push_back(p);
        return true;
      }
      if (e.at) fail(c, 0, "embedded pointer " + std::to_string(n) + " has had its #EMBSET already");
      if (!inBlock_) fail(c, c.arguments.size(), "#EMBSET needs a #JMP before it: the pointer goes into the text");
      resolvePending(position_);
      e.at = position_;
      Piece reserved;
      reserved.line = c.line;
      reserved.any = true;
      reserved.bytes.assign(static_cast<std::size_t>(e.rule.size / 8), 0);
      if (e.target) reserved.bytes = pointerBytes(e.rule, 0, e.rule.size, e.swap, *e.target);
      placeFixed(reserved);
      return true;
    }
    fail(c, c.arguments.size(), "#" + name + " is no command Vexilor knows");
  }

  EmbeddedPointer& embedded(std::size_t n) {
    if (embedded_.size() <= n) embedded_.resize(n + 1);
    if (embeddedTouched_.size() <= n) embeddedTouched_.resize(n + 1, false);
    if (!embeddedTouched_[n]) {
      // Its type is the #EMBTYPE and #HDR in force when it is first named.
      embedded_[n].rule = embType_;
      embedded_[n].rule.header = header_;
      embeddedTouched_[n] = true;
    }
    return embedded_[n];
  }

  std::vector<std::int64_t> readPointerList(const ScriptCommand& c) {
    if (!options_.readFile) fail(c, 1, "pointer lists cannot be read here");
    const std::string text = options_.readFile(c.arguments[1].text);
    std::vector<std::int64_t> places;
    ScriptReader lines(text);
    while (auto line = lines.next()) {
      std::string_view t = line->text;
      while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
      while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
      if (t.empty() || t.starts_with("//")) continue;
      auto n = parseScriptNumber(t);
      if (!n || *n < 0)
        fail(c, 1, c.arguments[1].text + " line " + std::to_string(line->number) + ": '" + std::string(t) +
                       "' is no address");
      places.push_back(*n);
    }
    return places;
  }

  // Text: encoded at once, a string placed at each end token.
  void addText(const ScriptLine& line) {
    if (active_ == nullptr) throw ScriptError(line.number, 1, "text needs a table: #ADDTBL and #ACTIVETBL first");
    if (!inBlock_) throw ScriptError(line.number, 1, "text needs an address: a #JMP before it");
    std::string_view rest = line.text;
    std::size_t at = 0;
    while (at < rest.size()) {
      ScriptTable::Match m = active_->match(rest.substr(at));
      if (m.length == 0) {
        const DecodedCharacter ch = decodeCharacter(rest.substr(at), active_->encoding());
        const auto column = static_cast<std::int64_t>(characterCount(rest.substr(0, at), active_->encoding())) + 1;
        if (!ch.valid)
          throw ScriptError(line.number, column,
                            "a byte sequence that is no " + std::string(encodingName(active_->encoding())) +
                                " character");
        throw ScriptError(line.number, column,
                          "'" + toUtf8(std::u32string(1, ch.character)) + "' has no entry in the table");
      }
      if (!piece_.any) {
        piece_.any = true;
        piece_.line = line.number;
      }
      if (m.bytes.size() == 1) piece_.bytes.push_back(m.bytes[0]);
      else piece_.bytes.insert(piece_.bytes.end(), m.bytes.begin(), m.bytes.end());
      // The start of its text names it in messages; the rest need not be kept.
      if (piece_.text.size() < kKeptText) piece_.text.append(rest.substr(at, m.length));
      at += m.length;
      if (m.ends) {
        piece_.endToken = std::string(rest.substr(at - m.length, m.length));
        placeString();
      }
    }
  }

  void flushPiece() {
    if (piece_.any) placeString();
  }

  static Bytes pointerBytes(const PointerRule& rule, int shift, int width, bool swap, std::int64_t target) {
    const std::uint64_t value = pointerValue(target, rule.mapping, rule.header, rule.offsetting).bits & maskOf(rule.size);
    const std::uint64_t written = (value >> shift) & maskOf(width);
    Bytes bytes;
    for (int k = 0; k < width / 8; ++k) bytes.push_back(static_cast<std::uint8_t>(written >> (8 * k)));
    if (swap) std::reverse(bytes.begin(), bytes.end());
    return bytes;
  }

  PointerRule ruleOf(const PendingPointer& p) const {
    return p.embedded >= 0 ? embedded_[static_cast<std::size_t>(p.embedded)].rule : p.rule;
  }

  // Whether every pointer of a string, once written for `to`, still leads
  // there: the bits a pointer leaves out (a bank, a high byte) must be those of
  // `from`, where the block would have put it.
  bool reaches(const std::vector<PendingPointer>& pointers, std::int64_t to, std::int64_t from) const {
    std::vector<std::pair<PointerRule, std::uint64_t>> written;
    for (const PendingPointer& p : pointers) {
      const PointerRule rule = ruleOf(p);
      const std::uint64_t mask = (maskOf(p.width) << p.shift) & maskOf(rule.size);
      auto same = std::find_if(written.begin(), written.end(), [&](const auto& w) { return w.first == rule; });
      if (same == written.end()) written.emplace_back(rule, mask);
      else same->second |= mask;
    }
    for (const auto& [rule, mask] : written) {
      const PointerValue a = pointerValue(to, rule.mapping, rule.header, rule.offsetting);
      const PointerValue b = pointerValue(from, rule.mapping, rule.header, rule.offsetting);
      if (a.exact < 0 || a.exact > 0xFFFFFFFFll) return false;
      if (((static_cast<std::uint64_t>(a.exact) ^ static_cast<std::uint64_t>(b.exact)) & ~mask & 0xFFFFFFFFull) != 0)
        return false;
    }
    return true;
  }

  void resolve(const PendingPointer& p, std::int64_t target) {
    ++plan_.pointers;
    ++block_.report.pointers;
    if (p.embedded >= 0) {
      EmbeddedPointer& e = embedded_[static_cast<std::size_t>(p.embedded)];
      e.target = target;
      if (e.at) emit(*e.at, pointerBytes(e.rule, 0, e.rule.size, p.swap, target), false);
      return;
    }
    emit(*p.at, pointerBytes(p.rule, p.shift, p.width, p.swap, target), false);
  }

  void resolvePending(std::int64_t target) {
    for (const PendingPointer& p : pending_) resolve(p, target);
    pending_.clear();
  }

  // count bytes of one value (padding, fill), unless they would pass the limit.
  void emitRun(std::int64_t address, std::int64_t count, std::uint8_t value) {
    if (count <= 0) return;
    if (address + count > options_.limit) {
      plan_.end = std::max(plan_.end, address + count);
      plan_.beyondLimit = true;
      return;
    }
    emit(address, Bytes(static_cast<std::size_t>(count), value), true);
  }

  void emit(std::int64_t address, Bytes bytes, bool text) {
    if (bytes.empty()) return;
    plan_.end = std::max(plan_.end, address + static_cast<std::int64_t>(bytes.size()));
    if (plan_.end > options_.limit) {
      plan_.beyondLimit = true;
      return;
    }
    if (text) {
      const auto length = static_cast<std::int64_t>(bytes.size());
      textEmitted_ += length;
      auto& spans = plan_.textSpans;
      if (!spans.empty() && spans.back().first + spans.back().second == address) spans.back().second += length;
      else spans.emplace_back(address, length);
      if (options_.textSink) {
        options_.textSink(address, bytes);
        return;
      }
    }
    if (text && lastWasText_ && !plan_.writes.empty()) {
      ScriptWrite& last = plan_.writes.back();
      if (last.address + static_cast<std::int64_t>(last.bytes.size()) == address) {
        last.bytes.insert(last.bytes.end(), bytes.begin(), bytes.end());
        return;
      }
    }
    plan_.writes.push_back({address, std::move(bytes), textEmitted_});
    lastWasText_ = text;
  }

  std::int64_t aligned(std::int64_t position) const {
    if (align_ <= 1) return position;
    // Alignment counts from the header's end, as the ROM's addresses do.
    const std::int64_t into = ((position - header_) % align_ + align_) % align_;
    return into == 0 ? position : position + align_ - into;
  }

  // The string's bytes as written: its length first for a Pascal string, its padding for a fixed length.
  bool finalBytes(Piece& piece) {
    if (pascal_) {
      const std::uint64_t length = piece.bytes.size();
      if (pascalLength_ < 4 && length > maskOf(8 * pascalLength_)) {
        refuse(piece, "is " + std::to_string(length) + " bytes long, more than a " + std::to_string(pascalLength_) +
                          "-byte #PASCALLEN can count");
        return false;
      }
      Bytes prefix;
      for (int k = 0; k < pascalLength_; ++k) prefix.push_back(static_cast<std::uint8_t>(length >> (8 * k)));
      if (swap_) std::reverse(prefix.begin(), prefix.end());
      piece.bytes.insert(piece.bytes.begin(), prefix.begin(), prefix.end());
    }
    if (fixedLength_ > 0) {
      const auto size = static_cast<std::int64_t>(piece.bytes.size());
      if (size > fixedLength_) {
        refuse(piece, "is " + std::to_string(size) + " bytes long, " + std::to_string(size - fixedLength_) +
                          " more than #FIXEDLENGTH(" + std::to_string(fixedLength_) + ")");
        return false;
      }
      piece.bytes.resize(static_cast<std::size_t>(fixedLength_), padding_);
    }
    return true;
  }

  std::string stringName(const Piece& piece) const {
    const TextEncoding encoding = active_ != nullptr ? active_->encoding() : TextEncoding::Utf8;
    return "the string at line " + std::to_string(piece.line) + " (\"" + shownText(piece.text, encoding) + "\")";
  }

  void refuse(const Piece& piece, const std::string& why) { plan_.refusals.push_back(stringName(piece) + " " + why); }

  void placeString() {
    Piece piece = std::move(piece_);
    piece_ = Piece{};
    std::vector<PendingPointer> pointers = std::move(pending_);
    pending_.clear();
    addAutoWrites(piece, pointers);
    ++plan_.strings;
    if (!finalBytes(piece)) return;
    const auto length = static_cast<std::int64_t>(piece.bytes.size());
    const std::int64_t start = aligned(position_);
    const bool fits = !block_.report.end || length == 0 || start + length - 1 <= *block_.report.end;
    if (!fits && !free_.empty()) {
      moveToFree(piece, pointers, start);
      return;
    }
    if (!fits && !block_.crossed) {
      block_.crossed = true;
      block_.crossing = stringName(piece);
    }
    emitRun(position_, start - position_, 0);
    for (const PendingPointer& p : pointers) resolve(p, start);
    countString(piece, length);
    emit(start, std::move(piece.bytes), true);
    position_ = start + length;
    block_.report.used = std::max(block_.report.used, position_ - block_.report.start);
  }

  void countString(const Piece& piece, std::int64_t length) {
    ++block_.report.strings;
    if (length > block_.report.longest) {
      block_.report.longest = length;
      block_.report.longestLine = piece.line;
      block_.report.longestText = shownText(piece.text, active_->encoding());
    }
  }

  // Bytes that stay where they stand (an #EMBSET's place): no free space for them.
  void placeFixed(Piece& piece) {
    const auto length = static_cast<std::int64_t>(piece.bytes.size());
    if (block_.report.end && position_ + length - 1 > *block_.report.end && !block_.crossed) {
      block_.crossed = true;
      block_.crossing = "the #EMBSET at line " + std::to_string(piece.line);
    }
    emit(position_, std::move(piece.bytes), true);
    position_ += length;
    block_.report.used = std::max(block_.report.used, position_ - block_.report.start);
  }

  void addAutoWrites(const Piece& piece, std::vector<PendingPointer>& pointers) {
    if (piece.endToken.empty()) return;
    // A string that ends with another end token of the table writes no pointer.
    if (autoTable_ && piece.endToken == autoTableToken_) {
      PointerTableVariable& table = pointerTables_[variables_[*autoTable_].index];
      PendingPointer p;
      p.rule = table.rule;
      p.width = table.rule.size;
      p.swap = swap_;
      p.at = table.next;
      p.line = piece.line;
      table.next += table.increment;
      pointers.push_back(p);
    }
    if (autoList_ && piece.endToken == autoListToken_) {
      PointerListVariable& list = pointerLists_[variables_[*autoList_].index];
      if (list.next >= list.places.size()) {
        refuse(piece, "ends with " + piece.endToken + ", but the pointer list '" + *autoList_ + "' has no place left");
        return;
      }
      PendingPointer p;
      p.rule = list.rule;
      p.width = list.rule.size;
      p.swap = swap_;
      p.at = list.places[list.next++];
      p.line = piece.line;
      pointers.push_back(p);
    }
  }

  void moveToFree(Piece& piece, std::vector<PendingPointer>& pointers, std::int64_t from) {
    const auto length = static_cast<std::int64_t>(piece.bytes.size());
    if (pointers.empty()) {
      refuse(piece, "needs " + std::to_string(length) + " bytes, more than block " + blockName() +
                        " has left, and has no pointer of its own to move it to #FREE space with");
      return;
    }
    std::int64_t largest = 0;
    for (FreeRange& range : free_) {
      const std::int64_t start = aligned(range.next);
      if (!reaches(pointers, start, from)) continue;
      const std::int64_t room = range.end - start + 1;
      largest = std::max(largest, room);
      if (room < length) continue;
      emitRun(range.next, start - range.next, 0);
      for (const PendingPointer& p : pointers) resolve(p, start);
      plan_.moves.push_back({piece.line, shownText(piece.text, active_->encoding()), length, from, start,
                             static_cast<std::int64_t>(pointers.size())});
      countString(piece, length);
      emit(start, std::move(piece.bytes), true);
      range.next = start + length;
      return;
    }
    refuse(piece, "needs " + std::to_string(length) + " bytes and fits nowhere: block " + blockName() + " is full and " +
                      (largest == 0 ? std::string("no #FREE range with room is within reach of its pointers")
                                    : "the largest #FREE range its pointers reach has " + std::to_string(largest) +
                                          " bytes left, " + std::to_string(length - largest) + " too few"));
  }

  std::string blockName() const {
    return "#JMP(" + scriptNumberText(block_.report.start) +
           (block_.report.end ? ", " + scriptNumberText(*block_.report.end) : std::string()) + ") at line " +
           std::to_string(block_.report.line);
  }

  void closeBlock() {
    if (!inBlock_) return;
    ScriptBlockReport& report = block_.report;
    if (block_.crossed) {
      const std::int64_t over = report.start + report.used - 1 - *report.end;
      plan_.refusals.push_back("block " + blockName() + ": its text needs " + std::to_string(report.used) +
                               " bytes, " + std::to_string(over) + (over == 1 ? " byte" : " bytes") +
                               " more than its room of " + std::to_string(*report.room()) + "; " + block_.crossing +
                               " is the first to cross " + scriptNumberText(*report.end));
    } else if (options_.fill && report.end && position_ <= *report.end) {
      report.filled = *report.end - position_ + 1;
      emitRun(position_, report.filled, *options_.fill);
    }
    plan_.blocks.push_back(report);
    inBlock_ = false;
  }

  struct Block {
    ScriptBlockReport report;
    bool crossed = false;
    std::string crossing;
  };

  const std::function<ScriptReader()>& open_;
  const ScriptOptions& options_;
  ScriptPlan plan_;
  std::map<std::string, Variable, std::less<>> variables_;
  std::vector<std::unique_ptr<ScriptTable>> tables_;
  std::vector<PointerRule> customPointers_;
  std::vector<PointerTableVariable> pointerTables_;
  std::vector<PointerListVariable> pointerLists_;
  std::vector<EmbeddedPointer> embedded_;
  std::vector<bool> embeddedTouched_;
  PointerRule embType_;
  bool embTyped_ = false;
  std::optional<std::string> autoTable_;
  std::optional<std::string> autoList_;
  std::string autoTableToken_;  // the end token each writes for
  std::string autoListToken_;
  const ScriptTable* active_ = nullptr;
  AddressMapping defaultMapping_ = AddressMapping::Linear;
  std::int64_t header_ = 0;
  bool swap_ = false;
  bool pascal_ = false;
  int pascalLength_ = 1;
  std::int64_t fixedLength_ = 0;
  std::uint8_t padding_ = 0;
  std::int64_t align_ = 0;
  std::vector<FreeRange> free_;
  Block block_;
  bool inBlock_ = false;
  std::int64_t position_ = 0;
  Piece piece_;
  std::vector<PendingPointer> pending_;
  bool lastWasText_ = false;
  std::int64_t textEmitted_ = 0;
};

}  // namespace

std::vector<ScriptWrite> flattenScriptWrites(const std::vector<ScriptWrite>& writes) { return flattened(writes); }

ScriptPlan planScript(std::string_view script, const ScriptOptions& options) {
  return planScript([script] { return ScriptReader(script); }, options);
}

ScriptPlan planScript(const std::function<ScriptReader()>& open, const ScriptOptions& options) {
  return Engine(open, options).run();
}

}  // namespace vexilor
