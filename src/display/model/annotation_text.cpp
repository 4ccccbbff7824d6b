// The annotation's texts: the image-pane bar's one line and the information pane's lines, built from
// the block's switches and the acquisition record of the dataset described.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "dataset/acquisition_record.h"
#include "dataset/annotation_block.h"
#include "display/model/annotation_layout.h"
#include "platform/numbers.h"

namespace {

// The record's fixed text fields may lack their terminator when filled by other tools.
template <size_t N>
std::string Text(const char (&field)[N]) {
  // strnlen stops at the first zero byte or after N bytes, so a field filled to its last byte
  // still yields all N characters and never reads past the array.
  return std::string(field, strnlen(field, N));
}

// Strips leading and trailing whitespace; the lambda takes unsigned char so bytes above 127 stay
// valid input to isspace. An all-space string becomes empty.
std::string Trimmed(std::string s) {
  const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
  s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
  return s;
}

// Case-insensitive substring test: the label is lower-cased byte by byte before the search, so any
// capitalisation of the searched word matches, and an empty label never matches.
bool NamesTramok(const std::string& scanner) {
  std::string lower = scanner;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return lower.find("tarvolt") != std::string::npos;
}

// lround rounds halves away from zero, so a voltage of 12.5 is shown as 13.
int32_t Rounded(float v) { return int32_t(std::lround(v)); }

// Appends format(text) when the text is not empty.
void AddPiece(std::string& line, const char* format, const std::string& text) {
  if (!text.empty()) line += platform::FormatC(format, text.c_str());
}

bool AnyAcquisitionSwitch(const AnnotationBlock& b) {
  return b.showAcquisition || b.showAcquisitionTime || b.showAcquisitionStart;
}

// The level the image panes' bars carry, -1 when they carry none.
int32_t ViewBarsLevel(const AnnotationBlock& b) { return b.onViews ? b.viewsLevel : -1; }

// The reference side, and a registration display of kind 1, take the registration display's name,
// or an empty string when there is none; otherwise the block's dataset text. The result is a
// reference, so the empty case returns a function-level static rather than a temporary.
const std::string& ObjectName(const AnnotationBlock& b, bool reference) {
  static const std::string kNone;
  const bool recordName = reference || (b.registrationDisplay && b.registrationDisplay->kind == 1);
  if (recordName) return b.registrationDisplay ? b.registrationDisplay->name : kNone;
  return b.datasetText;
}

// The information pane's lines about one dataset: object, acquisition, scan conditions, scanner.
std::array<std::string, 4> DatasetLines(const AnnotationBlock& b, const AcquisitionRecord* record, bool reference) {
  std::array<std::string, 4> lines;
  // When the image panes' bars carry level 2, the object, acquisition and scan-condition lines are
  // left out here; level 1 drops only the scanner line below. Without bars on the views the level
  // is -1 and nothing is dropped.
  if (ViewBarsLevel(b) != 2) {
    if (b.showObject) {
      AddPiece(lines[0], "%s ", ObjectName(b, reference));
      if (record) {
        AddPiece(lines[0], "  ID:  %s ", Text(record->barcode));
        AddPiece(lines[0], "Dscp: %s", Text(record->scanDescription));
      }
    }
    if (record && AnyAcquisitionSwitch(b)) {
      // More than one connected scan marks a multi-part scan: the start time gets a "~", the
      // duration is labelled as one part's, and the part count is added, e.g. 3 gives "3-part
      // scan.".
      const bool parts = record->connectedScans > 1;
      if (b.showAcquisitionStart) AddPiece(lines[1], parts ? "At ~%s.  " : "At %s.  ", Text(record->acquisitionTime));
      if (b.showAcquisitionTime)
        AddPiece(lines[1], parts ? "Duration (one part): %s.  " : "Duration: %s.  ", Text(record->scanDuration));
      if (parts) lines[1] += platform::FormatC("%d-part scan.  ", int(record->connectedScans));
    }
    if (record && b.showAcquisition) {
      lines[2] = platform::FormatC("Scanned at: %d kV, %d uA", Rounded(record->sourceVoltage),
                                   Rounded(record->sourceCurrent));
      // The filter is trimmed before the test, so a field of only spaces adds no ", " piece.
      AddPiece(lines[2], ", %s", Trimmed(Text(record->filter)));
      lines[2] += FormatAnnotationPixelSize(AnnotationPixelSize(*record), false) + ".";
    }
  }
  if (record && ViewBarsLevel(b) != 1) {
    const std::string scanner = Text(record->scannerLabel);
    if (b.showManufacturer && NamesTramok(scanner)) lines[3] += "Tramok microCT  ";
    if (b.showScanner) AddPiece(lines[3], "%s  ", scanner);
  }
  // Trimming removes the spaces each piece's format leaves at the end, so a line that received no
  // piece stays empty and InfoPaneLines can drop it.
  for (std::string& line : lines) line = Trimmed(line);
  return lines;
}

}  // namespace

int32_t AnnotationFontHeight(const AnnotationBlock& block) {
  // -lfHeight is taken as the pixel height and raised to kSmallestAnnotationFont when smaller; a
  // block without a font uses the smallest size.
  return block.font ? std::max(kSmallestAnnotationFont, -block.font->lfHeight) : kSmallestAnnotationFont;
}

// A font height of 18 gives a step of 24; any height of 14 or less gives the floor of 20.
int32_t AnnotationLineStep(const AnnotationBlock& block) { return std::max(20, AnnotationFontHeight(block) + 6); }

// Registration kinds 2 and 3 show a target and a reference dataset side by side; kind 1 shows one
// dataset described by the reference record.
bool AnnotationTwoDatasets(const AnnotationBlock& block) {
  return block.registrationDisplay && (block.registrationDisplay->kind == 2 || block.registrationDisplay->kind == 3);
}

bool AnnotationShowsLegend(const AnnotationBlock& block) {
  return AnnotationTwoDatasets(block) && block.registrationDisplay->flag != 0;
}

const AcquisitionRecord* AnnotationDescription(const AnnotationBlock& block) {
  if (block.registrationDisplay && block.registrationDisplay->kind == 1) return block.referenceAcquisition;
  return block.acquisition;
}

float AnnotationPixelSize(const AcquisitionRecord& record) {
  return record.imagePixelSize > 0 ? record.imagePixelSize : record.scaledImagePixelSize;
}

// The size is taken in micrometres and the first unit whose threshold it reaches is used, largest
// first: 2500 gives ", 2.5mm", 25 gives ", 25.0um", 5 gives ", 5.00um". Anything below 1, zero and
// negatives included, falls through to nanometres, e.g. 0.5 gives ", 500.0nm". The bar form pads
// with spaces and adds "Pixel:".
std::string FormatAnnotationPixelSize(float size, bool bar) {
  struct Unit {
    float from;
    float factor;
    const char* barFormat;
    const char* paneFormat;
  };
  static const Unit kUnits[] = {
      {1e6f, 1e-6f, "   Pixel: %.3fm   ", ", %.3fm"},   {1e5f, 1e-5f, "   Pixel: %.1fdm   ", ", %.1fdm"},
      {1e4f, 1e-4f, "   Pixel: %.1fcm   ", ", %.1fcm"},  {1000, 0.001f, "   Pixel: %.1fmm   ", ", %.1fmm"},
      {10, 1, "   Pixel: %.1fum   ", ", %.1fum"},         {1, 1, "   Pixel: %.2fum   ", ", %.2fum"},
  };
  for (const Unit& u : kUnits)
    if (size >= u.from) return platform::FormatC(bar ? u.barFormat : u.paneFormat, double(size * u.factor));
  return platform::FormatC(bar ? "   Pixel: %.1fnm   " : ", %.1fnm", double(size * 1000));
}

std::string AnnotationBarText(const AnnotationBlock& b, int32_t level) {
  std::string line;
  // Level 0 or below, or a two-dataset display, gives an empty line: the bar carries text for one
  // dataset only.
  if (level <= 0 || AnnotationTwoDatasets(b)) return line;
  const AcquisitionRecord* record = AnnotationDescription(b);
  // Level 2 adds object, acquisition and scan conditions; level 1 goes straight to the scanner
  // pieces, and the institute and operator need level 2 as well.
  if (level == 2) {
    if (b.showObject) {
      AddPiece(line, "   %s   ", ObjectName(b, false));
      if (record) {
        AddPiece(line, "   ID:%s   ", Text(record->barcode));
        AddPiece(line, "   Dscp:%s   ", Text(record->scanDescription));
      }
    }
    if (record && AnyAcquisitionSwitch(b)) {
      const bool parts = record->connectedScans > 1;
      if (parts) line += platform::FormatC("   %d-part scan.", int(record->connectedScans));
      if (b.showAcquisitionStart) AddPiece(line, parts ? " ~%s. " : " %s. ", Text(record->acquisitionTime));
      if (b.showAcquisitionTime)
        AddPiece(line, parts ? "   Duration: ~%s." : "   Duration: %s.", Text(record->scanDuration));
      if (b.showAcquisition) {
        const std::string further = Text(record->filter);
        // With an empty filter the format still has a "%s", given the empty string, so both
        // formats take the same three arguments.
        line += platform::FormatC(further.empty() ? "   %d kV, %d uA%s   " : "   %d kV, %d uA, %s   ",
                                  Rounded(record->sourceVoltage), Rounded(record->sourceCurrent), further.c_str());
        line += FormatAnnotationPixelSize(AnnotationPixelSize(*record), true);
      }
    }
  }
  if (record) {
    const std::string scanner = Text(record->scannerLabel);
    if (b.showManufacturer && NamesTramok(scanner)) line += "   Tramok   ";
    if (b.showScanner) AddPiece(line, "    %s   ", scanner);
  }
  // Either switch adds both names; AddPiece leaves out whichever is empty.
  if (level == 2 && (b.showInstitute || b.showOperator)) {
    AddPiece(line, "   %s   ", b.instituteName);
    AddPiece(line, "   %s   ", b.operatorName);
  }
  return line;
}

// Rows in order: the two-dataset heading, the four dataset lines with the target in the first
// column and the reference (empty for one dataset) in the second, the institute row, then one row
// per remark. Rows empty in both columns are removed last, so the count varies.
std::vector<InfoPaneRow> InfoPaneLines(const AnnotationBlock& b) {
  std::vector<InfoPaneRow> rows;
  const bool two = AnnotationTwoDatasets(b);
  if (two) rows.push_back({"Target dataset", "Reference dataset"});
  const std::array<std::string, 4> target = DatasetLines(b, AnnotationDescription(b), false);
  const std::array<std::string, 4> reference =
      two ? DatasetLines(b, b.referenceAcquisition, true) : std::array<std::string, 4>{};
  for (size_t i = 0; i < target.size(); ++i) rows.push_back({target[i], reference[i]});
  // An institute row needs a non-empty institute name; an operator name alone adds no row.
  if (ViewBarsLevel(b) != 2 && (b.showInstitute || b.showOperator) && !b.instituteName.empty()) {
    std::string line = b.instituteName + "  ";
    AddPiece(line, "%s  ", b.operatorName);
    rows.push_back({Trimmed(line), ""});
  }
  for (const std::string& remark : b.remarks) rows.push_back({remark, ""});
  std::erase_if(rows, [](const InfoPaneRow& row) { return row[0].empty() && row[1].empty(); });
  return rows;
}
