/*
 * Looks up export rows of kOutputFormats by type, by file name's type, or among labelled rows, and
 * builds a save dialog's filter with its matching rows in order.
 */
#include "formats/output_formats.h"

const OutputFormat* OutputFormatOf(int32_t type) {
  for (const OutputFormat& row : kOutputFormats)
    if (row.type == type) return &row;
  return nullptr;
}

const OutputFormat* OutputFormatOfName(std::string_view fileName) { return OutputFormatOf(GetFileTypeIndex(fileName)); }

const OutputFormat* OfferedOutputFormatOf(int32_t type) {
  const OutputFormat* row = OutputFormatOf(type);
  return row && row->label ? row : nullptr;
}

SaveChoices SaveChoicesOf(int32_t kind, bool offer16Bit) {
  SaveChoices choices;
  const auto add = [&](const OutputFormat& row, const char* label) {
    choices.filter += std::string(label) + "|*." + row.extension + "|";
    choices.rows.push_back(&row);
  };
  // Kind 0 offers only the BMP row under the 24-bit label; other kinds take labelled 8-bit rows,
  // plus 16-bit ones for kind 2 or offer16Bit.
  if (kind == 0) {
    add(*OutputFormatOf(kFileBmp), kColourBmpLabel);
  } else {
    for (const OutputFormat& row : kOutputFormats)
      if (row.label && (row.sampleBits == 8 || kind == 2 || offer16Bit)) add(row, row.label);
  }
  choices.filter += "|";
  return choices;
}
