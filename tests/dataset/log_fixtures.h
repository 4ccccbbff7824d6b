// Logs and text files as the scanner's Windows tools leave them: CRLF line ends, written by the tests.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace log_fixtures {

// The lines joined with CRLF, the last one ended too.
inline std::string CrLf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) (text += line) += "\r\n";
  return text;
}
inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) (text += line) += "\r\n";
  return text;
}

inline void WriteLines(const std::string& path, std::initializer_list<std::string_view> lines) {
  testing_support::WriteText(path, CrLf(lines));
}

// `label` padded with blanks so that `value` starts at character `column` (counted from 0).
inline std::string AtColumn(std::string label, size_t column, std::string_view value) {
  label.resize(column, ' ');
  return label += value;
}

// Every section and key of an INI file as Python's configparser reads it ("section|key|value" per line,
// keys lower-cased as configparser keeps them); strict mode, so a repeated section or key fails the read.
inline testing_support::ToolResult ConfigParserDump(const std::string& path) {
  return testing_support::RunPython(R"(
import configparser, sys
p = configparser.ConfigParser(interpolation=None, strict=True, delimiters=('=',))
with open(sys.argv[1], encoding='latin-1', newline='') as f:
    text = f.read()
assert '\n' not in text.replace('\r\n', ''), 'bare line feed'
p.read_string(text)
for s in p.sections():
    for k, v in p.items(s):
        print(f'{s}|{k}|{v}')
)",
                                   {path});
}

// The value of one key (named in lower case) in a ConfigParserDump, or "<absent>".
inline std::string DumpValue(const std::string& dump, std::string_view section, std::string_view key) {
  const std::string prefix = std::string(section) + "|" + std::string(key) + "|";
  size_t at = 0;
  while ((at = dump.find(prefix, at)) != std::string::npos) {
    if (at == 0 || dump[at - 1] == '\n') {
      const size_t start = at + prefix.size();
      return dump.substr(start, dump.find('\n', start) - start);
    }
    ++at;
  }
  return "<absent>";
}

}  // namespace log_fixtures
