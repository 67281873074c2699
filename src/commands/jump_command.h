#pragma once

#include <cstdint>
#include <string>

#include "program/program.h"

namespace vexilor {

// J: jump to a typed address or a favourite, or add a favourite. The caller
// redraws the page.
void runJumpMenu(Program& program);

// Asks "Adresse: " at the start of promptRow and moves the page there: hex with a
// final H (either case) or a leading 0x, decimal otherwise. The caller's redrawPage clamps it.
void jumpToTypedAddress(Program& program, int promptRow);

// Asks "Beschreibung: " at the screen cursor and stores address (0-based) with it
// as a new favourite, in the list and at the end of table file 1. A full list
// refuses it with a message; a table file that cannot be written takes nothing,
// and row 25 says why.
void addFavourite(Program& program, Address address);

// The bytes appended to table file 1 for a favourite: CR LF "(" hex "h)"
// description CR LF, or with LF alone for a table file that holds no CR.
std::string favouriteLine(Address address, const std::string& description, bool crLf = true);

}  // namespace vexilor
