#pragma once

#include <iosfwd>
#include <span>
#include <string>

#include "batch/subcommands.h"
#include "script/script_engine.h"

namespace vexilor {

// insert ROM --script FILE: the script's writes as one journal entry.
int runScriptInsertion(std::span<const std::string> words, BatchIo& io);
// dump ... --script FILE and roundtrip ... --script.
int runScriptDump(std::span<const std::string> words, BatchIo& io);
int runScriptRoundtrip(std::span<const std::string> words, BatchIo& io);

// Whether the words ask for a script (--script or --script=...), before "--".
bool asksForScript(std::span<const std::string> words);

// Plans a script's text as insert --script does: tables and pointer lists
// are files relative to the current folder, each #ADDTBL read in format
// (detected without it).
ScriptPlan planScriptText(std::string_view script, std::optional<std::uint8_t> fill,
                          std::optional<TableFormat> format, std::int64_t limit = ScriptOptions{}.limit);

// The per-block report of a run, as text or JSON.
void writeScriptReport(std::ostream& out, const ScriptPlan& plan, bool json, bool dryRun, bool written);

}  // namespace vexilor
