#include "batch/batch.h"

#include <array>
#include <chrono>
#include <thread>
#include <optional>
#include <ostream>

#include "batch/subcommands.h"
#include "console/fatal.h"
#include "console/text_codec.h"
#include "search/meaning_search.h"
#include "tables/table_unit.h"
#include "console/files.h"
#include "console/shown_text.h"
#include "tables/hex_text.h"

namespace vexilor {
namespace {

constexpr std::string_view kProgram = "vexilor-batch";

// The options of the two table files, alike in every command that loads them.
#define TABLE_FILE_OPTIONS \
    "  --table-encoding E the encoding of the table file's texts: cp437, utf-8 or\n" \
    "                     shift-jis (default: utf-8 for a file with a UTF-8 byte\n" \
    "                     order mark or UTF-8 characters, else cp437)\n" \
    "  --table2-encoding E the same for the second table file\n" \
    "  --table-format F   the dialect of the table file: tfs (Table File Standard)\n" \
    "                     or classic (default: tfs for a file with a line only\n" \
    "                     TFS reads and none only classic knows, else classic)\n" \
    "  --table2-format F  the same for the second table file\n"

constexpr std::string_view kDumpHelp =
    "Writes a stretch of the ROM as text, decoded through the table, exactly as\n"
    "the editor's D command writes it: texts, <$XX> tags for bytes without an\n"
    "entry and for control codes, CR LF for line breaks, <END> CR LF after each\n"
    "string. Texts are written as the table file holds them, so the dump is in\n"
    "the table's encoding.\n"
    "\n"
    "  --range START-END  the stretch by 0-based addresses as the viewer shows\n"
    "                     them, the end included; hex as 400h or 0x400, or decimal\n"
    "  --preset N         the N-th dump preset (\"[\" line) of the table files, its\n"
    "                     numbers used as the D command uses them\n"
    "  -o FILE            write to FILE instead of standard output: replaced\n"
    "                     whole, through a temporary file beside it; never the\n"
    "                     ROM, a table file or the ROM's journal\n"
    "  --table2 FILE      the second table file, as the editor loads it\n"
    "  --active 1|2       decode through table 1 (default) or table 2, as Tab\n"
    "                     would choose it\n"
    TABLE_FILE_OPTIONS
    "\n"
    "With --script FILE, an Atlas script instead, which insert --script writes\n"
    "back byte for byte: the table's #ADDTBL, a bounded #JMP for each run of\n"
    "strings, each string's original text as // lines and its text to edit, a\n"
    "line end after each line break and end; a byte the table would spell back\n"
    "otherwise is a <$XX> tag.\n"
    "\n"
    "  --script FILE      write the script to FILE (replaced; - for standard output;\n"
    "                     -o is refused with it)\n"
    "  --pointers ADDRESS follow the pointer table at ADDRESS ...\n"
    "  --count N          ... of N pointers, each string once with all its pointers\n"
    "  --width 16|24|32   bits per pointer (default 16)\n"
    "  --big-endian       high byte first (#ENDIANSWAP in the script)\n"
    "  --map M            linear (default), lorom, hirom or gb: how the pointer's\n"
    "                     address maps to the file, as Atlas's mappings do\n"
    "  --offset N         a pointer's value is the address less N (-8000h for\n"
    "                     8000h above the file; #CREATEPTR's offsetting)\n"
    "  --range START-END  a stretch without pointers, its strings split at ends\n"
    "  --table-format F   as above; #ADDTBL names no dialect, so give insert\n"
    "                     --script the same --table-format\n";

constexpr std::string_view kInsertHelp =
    "Encodes a text file in the dump's format through the table and writes it\n"
    "into the ROM in place, with the pointer table when the table has an \"&\"\n"
    "line, exactly as the editor's I command does with a preset. An insertion\n"
    "that the I command refuses is refused here too, and nothing is written.\n"
    "A file without any CR is read as if every LF were CR LF, as the I command\n"
    "reads it; a final line feed is not encoded by itself. The insertion may\n"
    "grow the ROM by the text's own length at most, and may not start past the\n"
    "ROM's end, unless --grow is given.\n"
    "A file that is valid UTF-8 with a character of several bytes is read as\n"
    "UTF-8, any other in the table's encoding, one character at a time; a byte\n"
    "sequence that is no character refuses the insertion. A character that no\n"
    "entry has (no single byte, nor a pair whose text is just that character)\n"
    "is written as 20h and listed on standard error with its line and column.\n"
    "\n"
    "  --preset N         the N-th insert preset (\"{\" line): its file, opened\n"
    "                     relative to the current folder, at its address\n"
    "  --text FILE        the text file to insert ...\n"
    "  --at ADDRESS       ... at this 0-based address (hex as 400h or 0x400, or\n"
    "                     decimal)\n"
    "  --limit ADDRESS    refuse the insertion when its text would reach past\n"
    "                     this address (the last one it may fill)\n"
    "  --strict           refuse the insertion when a character has no entry\n"
    "  --text-encoding E  read the text file in E: cp437, utf-8 or shift-jis\n"
    "  --grow             let the insertion start past the ROM's end, or grow the\n"
    "                     ROM by more than the text's length (the gap is zeros)\n"
    "  --dry-run          write nothing; report the stretch that would be\n"
    "                     written, its length and the pointers (and whether the\n"
    "                     pointer table grows past the one the ROM had)\n"
    "  -v, --verbose      report the same after a real insertion\n"
    "  --match longest    encode each place with the longest table text that\n"
    "                     stands there (pairs and multi-character entries too,\n"
    "                     ties to the lowest byte), as script inserters do; only\n"
    "                     <$XX> and <END> are tags then. --match chars (the\n"
    "                     default) is the I command's way, one byte per character\n"
    "                     (through a TFS table it is the longest match)\n"
    "  --match shortest   the encoding with the fewest bytes over the whole text\n"
    "                     (ties to the longest text at each place)\n"
    "  --no-journal       record nothing in the ROM's journal (no undo); the\n"
    "                     write stays whole or nothing\n"
    "  --journal-limit SIZE the journal's cap (default 1G, and at most 1000\n"
    "                     entries; K, M, G allowed): past it the oldest entries\n"
    "                     are dropped, and a note says how many\n"
    "  --table2 FILE      the second table file, as the editor loads it\n"
    "  --active 1|2       encode through table 1 (default) or table 2\n"
    TABLE_FILE_OPTIONS
    "\n"
    "With --script, an Atlas script instead (see the README): its #ADDTBL tables,\n"
    "#JMP blocks, pointer commands and Vexilor's #FREE ranges. The whole script is\n"
    "read and checked first; a mistake names its line and column, a block whose\n"
    "text passes its end or a string that fits nowhere is refused, and then\n"
    "nothing is written. Its writes are one journal entry. A report per block\n"
    "follows every run: bytes used of the room, free bytes, strings, pointers, the\n"
    "longest string, and every string moved to free space.\n"
    "\n"
    "  --script FILE      the Atlas script to insert (no TABLE is given then)\n"
    "  --fill BYTE        fill the rest of each bounded #JMP block with BYTE (hex as\n"
    "                     FFh or 0xFF, or decimal)\n"
    "  --json             the report as one JSON object, for scripts and CI\n"
    "  --dry-run          write nothing; report what would be written\n"
    "  --grow             let the script write past the ROM's end\n"
    "  --no-journal       record nothing in the ROM's journal (no undo)\n"
    "  --journal-limit SIZE the journal's cap, as above\n"
    "  --table-format F   read every #ADDTBL table as tfs or classic (default:\n"
    "                     detected); the one dump --script was given\n"
    "  -v, --verbose      accepted; the report follows every run anyway\n";

constexpr std::string_view kLogHelp =
    "Lists the ROM's journal (ROM.vxj), the record of every change the editor\n"
    "and the insert command made: number, time (UTC), command, 0-based address,\n"
    "length, state (done, undone, dropped) and file, then the old and the new\n"
    "text of the first stretch decoded through the table, as a dump writes it\n"
    "(the first 240 bytes of each). An interrupted write is put back first.\n"
    "When older entries were dropped at the journal's cap, a first line says\n"
    "where the history now begins.\n"
    "\n"
    "  --json             one JSON array of objects, for scripts\n"
    "  --table2 FILE      the second table file, as the editor loads it\n"
    "  --active 1|2       decode through table 1 (default) or table 2\n"
    TABLE_FILE_OPTIONS;

// With entries 1 to 5 all done, --to 3 undoes 5 and 4 and leaves 3 in place.
constexpr std::string_view kUndoHelp =
    "Undoes the journal's last finished change, as U in the editor does: the\n"
    "file gets its old bytes and length back. A file changed since by another\n"
    "program is refused.\n"
    "\n"
    "  --all              undo every change the journal holds\n"
    "  --to N             undo the changes after entry N (see log)\n";

constexpr std::string_view kFindHelp =
    "Finds TEXT by what it reads: every place where the text decoded through the\n"
    "table as the page shows it (byte pairs first, then single bytes; line-break,\n"
    "end and control codes as their table texts) contains TEXT, whatever bytes\n"
    "spell it: letters, a multi-character entry, a pair, a name. Each place is\n"
    "listed with its 0-based hex address, the bytes that spell TEXT there and the\n"
    "decoded text from there on. A byte without an entry is a gap no place spans.\n"
    "TEXT is typed in UTF-8 and converted to the table's encoding. Exit status 1\n"
    "when nothing is found.\n"
    "\n"
    "  --range START-END  decode and search only this stretch (0-based addresses,\n"
    "                     the end included)\n"
    "  --first            stop at the first place\n"
    "  -v, --verbose      also show the bytes of TEXT on standard error\n"
    "  --table2 FILE      the second table file, as the editor loads it\n"
    "  --active 1|2       decode through table 1 (default) or table 2\n"
    TABLE_FILE_OPTIONS
    "\n"
    "With --bytes, the S command's way instead: TEXT is written in the dump's\n"
    "format (tags such as <$F8> allowed) and encoded as an insertion encodes a\n"
    "text file, one byte per character, so a two-byte entry's text is written as\n"
    "its tags; a line end stands for the line-break code, and <END> takes the two\n"
    "characters after it, as in a dump. Every hit is listed as an address, one\n"
    "per line: the places S and then R, pressed again and again, would show.\n"
    "\n"
    "  --bytes            search for the encoded bytes\n"
    "  --16bit            compare every second ROM byte (text in 16-bit units)\n"
    "  --cp437            TEXT is typed in UTF-8 and the table file is in code\n"
    "                     page 437: convert TEXT first (TEXT is used byte for\n"
    "                     byte otherwise). For a UTF-8 or Shift-JIS table TEXT\n"
    "                     is always read as UTF-8 and converted.\n"
    "\n";

constexpr std::string_view kRoundtripHelp =
    "Dumps the stretch, inserts the dump again into a scratch copy (the ROM is\n"
    "not written) and lists every string whose bytes would change, with both\n"
    "spellings, its text and why: the text a build would get back from an\n"
    "unedited script. Each string goes back on its own, so a string that\n"
    "changes length does not make the ones after it look changed; pointers play\n"
    "no part. Exit status 1 when a string would change.\n"
    "\n"
    "  --range START-END  the stretch by 0-based addresses, the end included\n"
    "  --match longest    insert as insert --match longest does (default: chars,\n"
    "                     the I command's way); --match shortest likewise\n"
    "  --table2 FILE      the second table file, as the editor loads it\n"
    "  --active 1|2       use table 1 (default) or table 2\n"
    TABLE_FILE_OPTIONS
    "\n"
    "With --script, the script dump --script writes (the same --range, or\n"
    "--pointers with --count, --width, --big-endian, --map and --offset) is\n"
    "inserted into nothing and compared with the ROM: every stretch it would\n"
    "change is listed with both spellings, pointers included.\n"
    "\n"
    "  --script           check the Atlas script of dump --script\n"
    "  --pointers ADDRESS the pointer table, as dump --script takes it\n"
    "  --count N          its pointers\n"
    "  --width 16|24|32   bits per pointer (default 16)\n"
    "  --big-endian       high byte first\n"
    "  --map M            linear (default), lorom, hirom or gb\n"
    "  --offset N         the pointers' offsetting (a pointer's value is the\n"
    "                     address less N)\n"
    "  --range START-END  a stretch without pointers instead\n"
    "  --table-format F   as above, for the dump and its #ADDTBL alike\n";

constexpr std::string_view kMapHelp =
    "Shows where the text is: scores each block of the ROM by how much of it\n"
    "reads as text through the table (runs of printable table texts, line-break\n"
    "and end codes between them; a byte repeated eight times or more, such as\n"
    "padding, is no text, nor are bytes that climb by one or repeat with a short\n"
    "period too often, as tile numbers and tables of values do), draws the ROM\n"
    "as a strip of block characters with addresses, and lists the likeliest\n"
    "text regions as address ranges with their first characters.\n"
    "\n"
    "  --block N          bytes per block (default: a power of two that keeps the\n"
    "                     strip to about 1024 blocks, 16 at least)\n"
    "  --png FILE         write the strip as a picture too: a square per block,\n"
    "                     brighter for more text, the listed regions' blocks in\n"
    "                     bright orange, each row's address and a legend\n"
    "  --table2 FILE      the second table file, as the editor loads it\n"
    "  --active 1|2       read through table 1 (default) or table 2\n"
    TABLE_FILE_OPTIONS;

#undef TABLE_FILE_OPTIONS

constexpr std::string_view kPointersHelp =
    "Lists every place in the ROM that holds a pointer to ADDRESS, so that the\n"
    "pointer table of a text can be found: its 0-based address, the pointer's\n"
    "bytes and the base it counts from. Exit status 1 when there is none.\n"
    "\n"
    "  --base B           pointers count from B (default 0, the ROM's start): a\n"
    "                     pointer's value is ADDRESS - B; a ROM the machine sees\n"
    "                     at 8000h takes --base -8000h\n"
    "  --table TABLE      the bases the table file gives: the \"&\" line's offset,\n"
    "                     and each insert preset's address (an offset of 0 counts\n"
    "                     from there, as the insertion does)\n"
    "  --width 16|24|32   bits per pointer (default 16)\n"
    "  --big-endian       high byte first (default: low byte first)\n"
    "  --near ADDRESS2    keep only pointers beside a pointer to ADDRESS2 (the\n"
    "                     next string), as in a pointer table\n"
    "\n"
    "Under each pointer found stands the line an Atlas script writes it with:\n"
    "#W16 for a 16-bit pointer from the ROM's start, else #CREATEPTR and #WRITE.\n";

// For the word CAB the differences are -2 and +1, so the bytes 12h 10h 11h are a hit, and 10h is
// the byte reported for A.
constexpr std::string_view kRelsearchHelp =
    "Relative search, for a game whose text encoding is not known yet: finds\n"
    "every place where the differences between consecutive bytes equal those\n"
    "between the letters of WORD (letters of one case, at least two of them,\n"
    "not all the same). Each hit is listed with its 0-based hex address, the\n"
    "byte that would stand for A (or a) and the bytes from there read through\n"
    "that alphabet. Exit status 1 when nothing is found.\n"
    "\n"
    "  --16bit            the letters stand in every second byte\n"
    "  --table OUT        write a table file (CR LF) that maps the whole alphabet\n"
    "                     from the chosen hit\n"
    "  --hit N            the hit the table is made from (default 1)\n";

constexpr std::string_view kCheckHelp =
    "Loads the table file as the editor does and tells, in plain words, what\n"
    "it holds and what will not work as its author may think: duplicated keys,\n"
    "lines beyond a list's capacity, stray lines that replace the text of the\n"
    "entry before them, LF-only line ends, a missing end or line-break code,\n"
    "keys that the dump never finds, byte sequences that are no character of the\n"
    "file's encoding. It says which encoding the file's texts were read in, and\n"
    "why. It warns of what breaks a round trip (a dump inserted back): codes\n"
    "that take a real entry's text, empty texts, bytes sharing a text, no blank\n"
    "entry, a pointer offset that is not what it seems, UTF-8 texts read as\n"
    "code page 437. Exit status 1 when it found something that should be fixed;\n"
    "warnings keep it 0 unless --strict is given.\n"
    "\n"
    "  --all              list every affected line (default: the first ten)\n"
    "  --strict           exit status 1 on warnings too\n"
    "  --table-encoding E the encoding of the table file's texts: cp437, utf-8 or\n"
    "                     shift-jis (default: utf-8 for a file with a UTF-8 byte\n"
    "                     order mark or UTF-8 characters, else cp437)\n"
    "  --table-format F   the dialect of the table file: tfs or classic (default:\n"
    "                     tfs for a file with a line only TFS reads and none only\n"
    "                     classic knows, else classic)\n"
    "  --convert tfs|classic\n"
    "                     write the table in that dialect to the file -o names,\n"
    "                     and list what that dialect cannot say\n"
    "  -o FILE            the file --convert writes (replaced)\n";

constexpr std::array kSubcommands{
    Subcommand{"dump", "dump ROM TABLE (--range START-END | --preset N) [-o FILE] [--table2 FILE] [--active 1|2]\n"
               "       [--table-encoding E] [--table2-encoding E] [--table-format F] [--table2-format F]\n"
               "       dump ROM TABLE (--pointers ADDRESS --count N [--width 16|24|32] [--big-endian] [--map M]\n"
               "       [--offset N] | --range START-END) --script FILE [--table-format F]",
               kDumpHelp, runDumpSubcommand, dumpOptionRules, scriptDumpOptionRules},
    Subcommand{"insert",
               "insert ROM TABLE (--preset N | --text FILE --at ADDRESS) [--dry-run] [--limit ADDRESS] [--grow]\n"
               "       [-v] [--match chars|longest|shortest] [--strict] [--text-encoding E] [--no-journal] [--journal-limit SIZE]\n"
               "       [--table2 FILE] [--active 1|2] [--table-encoding E] [--table2-encoding E] [--table-format F]\n"
               "       [--table2-format F]\n"
               "       insert ROM --script FILE [--dry-run] [--fill BYTE] [--json] [--grow] [--no-journal]\n"
               "       [--journal-limit SIZE] [--table-format F]",
               kInsertHelp, runInsertSubcommand, insertOptionRules, scriptInsertOptionRules},
    Subcommand{"find",
               "find ROM TABLE TEXT [--range START-END] [--first] [-v] [--table2 FILE] [--active 1|2]\n"
               "       find ROM TABLE TEXT --bytes [--16bit] [--first] [--cp437] [-v] [--table2 FILE] [--active 1|2]\n"
               "       (both: [--table-encoding E] [--table2-encoding E] [--table-format F] [--table2-format F])",
               kFindHelp, runFindSubcommand, findOptionRules, findBytesOptionRules},
    Subcommand{"roundtrip", "roundtrip ROM TABLE --range START-END [--match chars|longest|shortest] [--table2 FILE] [--active 1|2]\n"
               "       [--table-encoding E] [--table2-encoding E] [--table-format F] [--table2-format F]\n"
               "       roundtrip ROM TABLE (--pointers ADDRESS --count N [--width 16|24|32] [--big-endian] [--map M]\n"
               "       [--offset N] | --range START-END) --script [--table-format F]",
               kRoundtripHelp, runRoundtripSubcommand, roundtripOptionRules, scriptRoundtripOptionRules},
    Subcommand{"map", "map ROM TABLE [--block N] [--png FILE] [--table2 FILE] [--active 1|2] [--table-encoding E]\n"
               "       [--table2-encoding E] [--table-format F] [--table2-format F]", kMapHelp,
               runMapSubcommand, mapOptionRules},
    Subcommand{"pointers",
               "pointers ROM ADDRESS [--table TABLE] [--width 16|24|32] [--big-endian] [--base B]\n"
               "       [--near ADDRESS2]",
               kPointersHelp, runPointersSubcommand, pointersOptionRules},
    Subcommand{"relsearch", "relsearch ROM WORD [--16bit] [--table OUT [--hit N]]", kRelsearchHelp,
               runRelsearchSubcommand, relsearchOptionRules},
    Subcommand{"check", "check TABLE [--all] [--strict] [--table-encoding E] [--table-format F]\n"
               "       check TABLE --convert tfs|classic -o FILE [--table-encoding E] [--table-format F]", kCheckHelp,
               runCheckSubcommand, checkOptionRules},
    Subcommand{"log", "log ROM TABLE [--json] [--table2 FILE] [--active 1|2] [--table-encoding E] [--table2-encoding E]\n"
               "       [--table-format F] [--table2-format F]",
               kLogHelp, runLogSubcommand, logOptionRules},
    Subcommand{"undo", "undo ROM [--all | --to N]", kUndoHelp, runUndoSubcommand, undoOptionRules},
};

}  // namespace

std::span<const Subcommand> batchSubcommands() { return kSubcommands; }

namespace {

// The caller picks the stream: standard output when help was asked for, the error stream when the
// command is missing.
void writeOverview(std::ostream& out) {
  out << "Usage: " << kProgram << " COMMAND ...\n"
      << "\n"
      << "The editor's engines from the command line, for scripted translation builds.\n"
      << "\n";
  for (const Subcommand& s : kSubcommands) out << "  " << kProgram << " " << s.usage << "\n";
  // The statuses are written out as digits here and have to be kept equal to kBatchSuccess,
  // kBatchRefused and kBatchUsage.
  out << "\n"
      << "Run '" << kProgram << " COMMAND --help' for a command's options. Exit status: 0 done,\n"
      << "1 refused, nothing found, a problem found or a file error, 2 a mistake on the\n"
      << "command line.\n";
}

// The blank line after the usage comes from here, so a help text starts directly with its first
// sentence and brings its own final line feed.
void writeSubcommandHelp(std::ostream& out, const Subcommand& s) {
  out << "Usage: " << kProgram << " " << s.usage << "\n\n" << s.help;
}

// Looks for a help option before the subcommand parses anything, so that "dump --help" works
// without a ROM or a table. Words are compared as they stand, without regard to which option takes
// a value.
bool asksForHelp(std::span<const std::string> words) {
  for (const std::string& word : words) {
    // After "--" the words are no options: "find ROM TABLE -- -h" goes on to the subcommand
    // instead of printing help.
    if (word == "--") return false;
    if (word == "--help" || word == "-h") return true;
  }
  return false;
}

}  // namespace

// Messages carry names from outside (arguments, presets, journals): no control
// character of theirs reaches the terminal.
void reportError(BatchIo& io, std::string_view message) { io.err << kProgram << ": " << shownName(message) << "\n"; }

void reportNote(BatchIo& io, std::string_view message) {
  io.err << kProgram << ": note: " << shownName(message) << "\n";
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      static const char* hex = "0123456789abcdef";
      out += "\\u00";
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string hexList(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t count) {
  std::string shown;
  for (std::size_t k = from; k < bytes.size() && k - from < count; ++k)
    shown += (shown.empty() ? "" : " ") + byteToHex(bytes[k]);
  return shown;
}

std::string cutHexList(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t count) {
  std::string shown = hexList(bytes, from, count);
  if (from < bytes.size() && count < bytes.size() - from) shown += " ...";
  return shown;
}

// Returns no value when the option is absent, which leaves the choice of encoding to the table
// loading. The name is a parameter because the first and the second table file have an option
// each, and it also opens the error message.
std::optional<TextEncoding> encodingOption(const ParsedArguments& args, std::string_view name) {
  const auto value = args.value(name);
  if (!value) return std::nullopt;
  const auto encoding = encodingFromOption(*value);
  // A misspelt encoding must not come back as an empty result, since the caller would take that
  // for an option not given and go on with an encoding the user did not ask for.
  if (!encoding) throw UsageError(std::string(name) + ": '" + *value + "' is none of cp437, utf-8, shift-jis");
  return encoding;
}

std::optional<TableFormat> formatOption(const ParsedArguments& args, std::string_view name) {
  const auto value = args.value(name);
  if (!value) return std::nullopt;
  const auto format = formatFromOption(*value);
  if (!format) throw UsageError(std::string(name) + ": '" + *value + "' is neither tfs nor classic");
  return format;
}

std::int64_t journalLimitOption(const ParsedArguments& args) {
  const auto text = args.value("--journal-limit");
  if (!text) return kJournalLimit;
  const std::optional<std::int64_t> parsed = parseJournalLimit(*text);
  if (!parsed) throw UsageError("--journal-limit: '" + *text + "' is not a size (such as 1G, 512M or 1048576)");
  return *parsed;
}

void loadBatchTables(TableSet& tables, const std::string& tableFileName, const ParsedArguments& args) {
  const std::string active = args.value("--active").value_or("1");
  if (active != "1" && active != "2") throw UsageError("--active: '" + active + "' is neither 1 nor 2");
  const TableEncodings encodings{encodingOption(args, "--table-encoding"), encodingOption(args, "--table2-encoding")};
  const TableFormats formats{formatOption(args, "--table-format"), formatOption(args, "--table2-format")};
  loadTables(tables, tableFileName, args.value("--table2").value_or(""), encodings, formats);
  if (active == "2") exchangeTables(tables);
}

InsertMatch matchOption(const ParsedArguments& args) {
  const std::string match = args.value("--match").value_or("chars");
  if (match == "chars") return InsertMatch::Characters;
  if (match == "longest") return InsertMatch::Longest;
  if (match == "shortest") return InsertMatch::Shortest;
  throw UsageError("--match: '" + match + "' is none of chars, longest and shortest");
}

std::string shownPageText(const TableSet& tables, ByteStore& rom, Position position, Position last,
                          std::size_t characters) {
  const TranslationTable& table = tables.active();
  TableUnitReader reader(tables, table);
  // A unit and what it may look at after its first byte: a pair, a TFS key, parameters.
  std::array<std::uint8_t, 64> window{};
  std::string shown;
  std::size_t count = 0;
  while (position <= last && count < characters) {
    const auto available = static_cast<std::size_t>(std::min<Position>(last - position + 1, window.size()));
    const std::span<std::uint8_t> bytes = std::span(window).first(available);
    rom.readAt(position, bytes);
    const TableUnit unit = reader.next(bytes);
    std::u32string text;
    if (!unit.known()) {
      text = U"#";
    } else if (unit.kind == UnitKind::LineBreak && (!unit.entry || !unit.entry->hasText)) {
      text = U"\u21B5";
    } else {
      // Character by character: an entry may hold megabytes, of which only the
      // start is shown.
      std::string_view rest = unit.shown;
      while (!rest.empty() && count + text.size() < characters) {
        const DecodedCharacter d = decodeCharacter(rest, table.encoding);
        text += d.character;
        rest.remove_prefix(d.length);
      }
      // Cut inside the entry: its last place shown says that it goes on.
      if (!rest.empty() && !text.empty()) text.back() = U'\u2026';
    }
    for (int k = unit.size - unit.parameters; k < unit.size && static_cast<std::size_t>(k) < available; ++k)
      text += decodeText(hexTagOf(bytes[static_cast<std::size_t>(k)]), TextEncoding::Cp437);
    for (char32_t& c : text) c = contextCharacter(c);
    count += text.size();
    shown += toUtf8(text);
    position += unit.size;
  }
  return shown;
}

void refuseProtectedOutput(const std::string& outputName, const std::string& romName,
                           std::vector<std::string> tableNames) {
  const std::string rom[] = {romName};
  const std::string journal[] = {resolveExistingName(resolveExistingName(romName) + kJournalSuffix)};
  const char* what = writesOneOf(outputName, rom)          ? "the ROM"
                     : writesOneOf(outputName, tableNames) ? "a table file"
                     : writesOneOf(outputName, journal)    ? "the ROM's journal"
                                                           : nullptr;
  if (what)
    throw BatchRefusal("the output " + shownName(outputName) + " is " + what + "; nothing was read or written");
}

std::vector<std::string> loadedTableNames(const ParsedArguments& args, std::size_t tablePosition) {
  std::vector<std::string> names;
  if (args.positional().size() > tablePosition) names.push_back(args.positional()[tablePosition]);
  if (auto second = args.value("--table2")) names.push_back(*second);
  return names;
}

void writeOutputFile(const std::string& name, std::string_view bytes, const std::string& location) {
  auto file = ReplacingFile::create(name, location);
  file->writeAt(1, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  file->commit();
}

std::unique_ptr<FileLock> lockBatchRom(const std::string& romName, RomUse use, BatchIo& io) {
  const FileLock::Kind kind = use == RomUse::Read    ? FileLock::Kind::Shared
                              : use == RomUse::Write ? FileLock::Kind::Exclusive
                                                     : FileLock::Kind::Recovering;
  // Said once the wait is long enough to notice: it is mostly milliseconds.
  for (int waits = 0;; ++waits, std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    FileLock::Attempt attempt = FileLock::tryTake(romName, kind);
    // Others only reading: their recovery is done, so reading beside them is safe.
    if (attempt.refused && use == RomUse::Recover) attempt = FileLock::tryTake(romName, FileLock::Kind::Shared);
    if (!attempt.refused) return std::move(attempt.lock);
    // Another reader putting back what a crash left is done in a moment; a writer is not.
    if (use == RomUse::Write || !attempt.holderRecovering)
      throw BatchRefusal(romInUseText(attempt.holder) + ": " + shownName(romName));
    if (waits == 15)
      reportNote(io, "waiting for another Vexilor" +
                         (attempt.holder > 0 ? " (pid " + std::to_string(attempt.holder) + ")" : std::string()) +
                         ", which is checking the ROM's journal");
  }
}

int runBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  BatchIo io{out, err, errIsTerminal};
  if (args.empty()) {
    writeOverview(err);
    return kBatchUsage;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    writeOverview(out);
    return kBatchSuccess;
  }
  if (args[0] == "--version") {
    out << kProgram << " 1.0\n";
    return kBatchSuccess;
  }
  const Subcommand* chosen = nullptr;
  for (const Subcommand& s : kSubcommands)
    if (s.name == args[0]) chosen = &s;
  if (chosen == nullptr) {
    reportError(io, "unknown command '" + args[0] + "'");
    err << "Run '" << kProgram << " --help' for the commands.\n";
    return kBatchUsage;
  }

  const std::span<const std::string> words(args.begin() + 1, args.end());
  if (asksForHelp(words)) {
    writeSubcommandHelp(out, *chosen);
    return kBatchSuccess;
  }
  try {
    return chosen->run(words, io);
  } catch (const UsageError& error) {
    err << kProgram << " " << chosen->name << ": " << shownName(error.what()) << "\n"
        << "Usage: " << kProgram << " " << chosen->usage << "\n"
        << "Run '" << kProgram << " " << chosen->name << " --help' for more.\n";
    return kBatchUsage;
  } catch (const BatchRefusal& refusal) {
    out.flush();
    reportError(io, refusal.what());
    return kBatchRefused;
  } catch (const ChangedOutsideError& error) {
    out.flush();
    reportError(io, "the ROM was changed from outside: it is shorter than when this command read it; nothing was "
                    "written (" + fileErrorText(error) + ")");
    return kBatchRefused;
  } catch (const FatalError& error) {
    out.flush();
    reportError(io, error.what());
    return kBatchRefused;
  }
}

}  // namespace vexilor
