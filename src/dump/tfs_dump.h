#pragma once

#include <vector>

#include "dump/dump_decoder.h"
#include "dump/dump_strings.h"

namespace vexilor {

// decodeDump through a table read in the TFS dialect: at each place the
// longest key of the table a switch made current; a text's line ends as CR LF;
// a line-break token's text and a line end; a linked entry's label and a <$XX>
// tag for each parameter byte; "/HEX=text" ends a string with its text alone,
// "/HEX" with <END> CR LF as the classic end code. A stretch that ends inside
// a string closes it with <END> CR LF when the table has a "/HEX" end.
void decodeTfsDump(const TableSet& tables, ByteStore& rom, Position start, Position end, DumpOutput& output,
                   const DumpBuffers& buffers);

// dumpStrings through a TFS table: the strings decodeTfsDump writes, each
// through its end token's last byte (or the last unit begun in the stretch).
std::vector<DumpString> tfsDumpStrings(const TableSet& tables, ByteStore& rom, Position start, Position end);

}  // namespace vexilor
