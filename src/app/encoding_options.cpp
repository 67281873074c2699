#include "app/encoding_options.h"

#include <optional>
#include <utility>
#include <string_view>

namespace vexilor {

EncodingOptions takeEncodingOptions(const std::vector<std::string>& words) {
  EncodingOptions result;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    std::optional<TextEncoding>* target = nullptr;
    std::string_view option;
    for (auto [name, slot] : {std::pair{std::string_view("--table-encoding"), &result.encodings.first},
                              std::pair{std::string_view("--table2-encoding"), &result.encodings.second}}) {
      if (word == name || (word.starts_with(name) && word.size() > name.size() && word[name.size()] == '=')) {
        target = slot;
        option = name;
      }
    }
    if (target == nullptr) {
      result.words.push_back(word);
      continue;
    }
    std::string value;
    if (word.size() > option.size()) {
      value = word.substr(option.size() + 1);
    } else if (i + 1 < words.size()) {
      value = words[++i];
    } else {
      result.error = std::string(option) + " needs an encoding: cp437, utf-8 or shift-jis";
      return result;
    }
    if (target->has_value()) {
      result.error = std::string(option) + " is given twice";
      return result;
    }
    *target = encodingFromOption(value);
    if (!target->has_value()) {
      result.error = std::string(option) + ": '" + value + "' is none of cp437, utf-8, shift-jis";
      return result;
    }
  }
  return result;
}

}  // namespace vexilor
