#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "tables/table_set.h"

namespace vexilor {

// When arguments[at] is --table-encoding=NAME or --table2-encoding=NAME (or
// the option with NAME as the next word), takes the encoding into encodings
// and returns the index of the option's last word; a mistake (a name that is
// none of cp437, utf-8, shift-jis, a missing name, an option given twice) goes
// to error. Any other argument gives nothing.
std::optional<std::size_t> takeEncodingOption(std::span<const std::string> arguments, std::size_t at,
                                              TableEncodings& encodings, std::string& error);

// The same for --table-format=tfs|classic and --table2-format=.
std::optional<std::size_t> takeFormatOption(std::span<const std::string> arguments, std::size_t at,
                                            TableFormats& formats, std::string& error);

}  // namespace vexilor
