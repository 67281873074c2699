#pragma once

#include <string>
#include <vector>

#include "tables/table_set.h"

namespace vexilor {

// The words of the command line once the table encoding options are taken out.
struct EncodingOptions {
  std::vector<std::string> words;  // every other word, in order
  TableEncodings encodings;
  std::string error;  // a mistake in one of the options; empty when none
};

// Takes --table-encoding=NAME and --table2-encoding=NAME (or NAME as the next
// word) out of the command line's words. NAME is cp437, utf-8 or shift-jis.
EncodingOptions takeEncodingOptions(const std::vector<std::string>& words);

}  // namespace vexilor
