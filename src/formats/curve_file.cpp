/*
 * Writes and reads blocks of tabulated curves. The writers pack the non-null columns, build one
 * block's text with BuildBlock (header lines, then one line per row, with the values formatted by
 * IntFormat or FloatFormat), and pass it through AppendTextMode. WriteBlock puts the file's old
 * bytes before it when appending, and WriteCurveFileBytes replaces the file whole. The readers
 * open the file through CurveReader, which finds the form from the first line and skips to the
 * selected block by counting CURVE lines. ReadHeader and ReadCurveFile then find the block's count
 * line and parse it with Scanner. Failures return 0; file and allocation exceptions are caught at
 * the public functions.
 */
#include "formats/curve_file.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "formats/output_file.h"
#include "platform/file.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace {

// Written as the first line of a created CSV file; CurveReader::Open takes a first line holding
// this text as the CSV form.
constexpr std::string_view kCsvFormatLine = "Format,  CSV\r\n";
constexpr std::string_view kTabLegendLine = "[CURVE XA/XP Y NrOfCurve NrOfRow] XA/XP: X absent/Present \n";
// The readers match these two keys without regard to case; BuildBlock writes the same text as
// literals.
constexpr std::string_view kCommentsKey = "#Comments,";
constexpr std::string_view kPropertyKey = "Property of the curves,";
// Starts the count line of every tab block and the column header of every CSV block;
// CurveReader::Open counts blocks by it.
constexpr std::string_view kCurveKey = "CURVE";

// Drops the null columns and keeps the others in argument order, so they become curves 1..n.
template <class T>
std::vector<const T*> PackCurves(const CurveColumns<T>& y) {
  std::vector<const T*> packed;
  for (const T* curve : y)
    if (curve) packed.push_back(curve);
  return packed;
}

// At most 63 characters are appended, whatever length n reports; a result of 0 or below appends
// nothing.
void Append(std::string& text, const char* format, auto... values) {
  char buffer[64];
  const int n = platform::FormatCInto(buffer, sizeof buffer, format, values...);
  if (n > 0) text.append(buffer, std::min<size_t>(size_t(n), sizeof buffer - 1));
}

// How one value of a row is written; the two writers differ only here.
struct IntFormat {
  const int32_t* x;
  // A null x writes the row number. The tab form ends every value with a tab, while CSV writes x
  // bare and puts a comma and a space before each y.
  void X(std::string& text, int32_t row, bool csv) const { Append(text, csv ? "%d" : "%d\t", x ? x[row] : row); }
  void Y(std::string& text, const int32_t* curve, int32_t row, int32_t, bool csv) const {
    Append(text, csv ? ", %d" : "%d\t", curve[row]);
  }
};

// Without x, the CSV form writes the row number as an integer and the tab form writes it as a
// float with six decimals. precisions is indexed by packed curve number.
struct FloatFormat {
  const float* x;
  std::span<const int32_t> precisions;
  void X(std::string& text, int32_t row, bool csv) const {
    if (x) Append(text, csv ? "%.6f" : "%.6f\t", double(x[row]));
    else if (csv) Append(text, "%d", row);
    else Append(text, "%.6f\t", double(row));
  }
  void Y(std::string& text, const float* curve, int32_t row, int32_t index, bool csv) const {
    const double v = curve[row];
    // The tab form ignores precisions and always writes six decimals.
    if (!csv) return Append(text, "%.6f\t", v);
    static constexpr const char* kDecimals[] = {", %.1f", ", %.2f", ", %.3f", ", %.4f", ", %.5f"};
    // An index past the span's end counts as six decimals. Precision 2 writes 3.14159 as ", 3.14",
    // and precision 0 writes it rounded to an integer.
    const int32_t precision = size_t(index) < precisions.size() ? precisions[size_t(index)] : 6;
    if (precision == 0) Append(text, ", %d", platform::RoundToInt<int32_t>(curve[row]));
    else if (precision >= 1 && precision <= 5) Append(text, kDecimals[precision - 1], v);
    else Append(text, ", %.6f", v);
  }
};

// A CSV block is the format line (create only), an optional #Comments line, the property line with
// the curve and row counts and two properties of 1.0, a header such as "CURVE, Y1, Y2", the rows,
// and a closing empty CR-LF line. A tab block is an optional ### comment line, the legend (create
// only), and the words CURVE, XP and Y with the two counts, tab-separated, before the rows. XP is
// written even without x, since the row numbers fill that column.
template <class T, class Format>
std::string BuildBlock(bool create, int32_t rows, const std::vector<const T*>& curves, const char* comment, bool csv,
                       const Format& format) {
  const auto n = static_cast<int32_t>(curves.size());
  std::string text;
  if (csv) {
    if (create) text += kCsvFormatLine;
    if (comment) text.append("#Comments,").append(comment).append("\r\n");
    // For 2 curves of 3 rows this writes "Property of the curves, 2 3 1.000000 1.000000 " followed
    // by CR LF.
    Append(text, "Property of the curves, %d %d %.6f %.6f \r\n", n, rows, 1.0, 1.0);
    text += kCurveKey;
    for (int32_t i = 1; i <= n; ++i) Append(text, ", Y%d", i);
    text += '\n';
  } else {
    if (comment) text.append("###").append(comment).append("\n");
    if (create) text += kTabLegendLine;
    Append(text, "CURVE\tXP\tY\t%d\t%d\n", n, rows);
  }
  for (int32_t r = 0; r < rows; ++r) {
    format.X(text, r, csv);
    for (int32_t i = 0; i < n; ++i) format.Y(text, curves[size_t(i)], r, i, csv);
    text += '\n';
  }
  if (csv) text += "\r\n";
  return text;
}

// A row count below 1 returns 1 without touching the file. When appending to an existing file, its
// bytes are read whole and kept as they are, with the converted block after them; with create, or
// when no file exists, the block alone becomes the file. A failed read returns 0 before anything
// is written.
template <class T, class Format>
int32_t WriteBlock(const std::string& path, bool create, int32_t rows, const CurveColumns<T>& y, const char* comment,
                   bool csv, const Format& format) {
  if (rows < 1) return 1;
  try {
    std::string whole;
    if (!create && platform::IsFile(path) && platform::ReadWholeFile(path, whole) != 0) return 0;
    platform::AppendTextMode(whole, BuildBlock(create, rows, PackCurves(y), comment, csv, format));
    return WriteCurveFileBytes(path, whole);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// ---- reading ----

bool StartsWith(std::string_view line, std::string_view key) { return line.substr(0, key.size()) == key; }

// Lower-cases only ASCII capitals, by adding 32, so all other bytes must match exactly; a line
// shorter than the key never matches.
bool StartsWithNoCase(std::string_view line, std::string_view key) {
  if (line.size() < key.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    const auto a = static_cast<unsigned char>(line[i]), b = static_cast<unsigned char>(key[i]);
    if ((a >= 'A' && a <= 'Z' ? a + 32 : a) != (b >= 'A' && b <= 'Z' ? b + 32 : b)) return false;
  }
  return true;
}

// The characters that isspace accepts in the C locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// sscanf-like reading of a line: numbers and width-limited words after white space.
class Scanner {
 public:
  // Reads from the start of text. Every read skips white space first, moves past what it accepted,
  // and on failure leaves value as it was.
  explicit Scanner(std::string_view text) : text_(text) {}
  bool Int(int32_t& value) {
    SkipSpace();
    size_t used = 0;
    // used counts the characters ParseInt32 took; 0 means no number stands here.
    const int32_t v = platform::ParseInt32(text_.substr(pos_), &used);
    if (used == 0) return false;
    value = v;
    pos_ += used;
    return true;
  }
  bool Float(float& value) {
    SkipSpace();
    size_t start = pos_;
    // from_chars takes no leading plus sign, so it is stepped over here.
    if (start < text_.size() && text_[start] == '+') ++start;
    float v = 0;
    const auto [end, ec] = std::from_chars(text_.data() + start, text_.data() + text_.size(), v);
    if (ec == std::errc::invalid_argument || end == text_.data() + start) return false;
    // Out of range gives the saturated value, as strtof does.
    value = ec == std::errc::result_out_of_range ? (text_[pos_] == '-' ? -HUGE_VALF : HUGE_VALF) : v;
    pos_ = size_t(end - text_.data());
    return true;
  }
  // Works like a width-limited %s: with width 2, "XPY" gives XP and leaves Y. False when no
  // character was taken.
  bool Word(std::string& word, size_t maxWidth) {
    SkipSpace();
    const size_t start = pos_;
    while (pos_ < text_.size() && pos_ - start < maxWidth && !IsSpace(text_[pos_])) ++pos_;
    word.assign(text_.substr(start, pos_ - start));
    return pos_ > start;
  }
  // Skips no white space: the character must come next.
  bool Literal(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

 private:
  void SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  }
  std::string_view text_;
  size_t pos_ = 0;
};

// x plus the eight curves of kMaxCurves.
constexpr int kMaxRowNumbers = 9;

// Up to nine numbers of a data row: comma-separated ("%f, %f, ...") or white-space separated.
int ScanRow(std::string_view line, bool csv, float (&values)[kMaxRowNumbers]) {
  Scanner s(line);
  int count = 0;
  while (count < kMaxRowNumbers && s.Float(values[count])) {
    ++count;
    if (csv && !s.Literal(',')) break;
  }
  return count;
}

// An open curve file positioned after the first lines of the selected block.
class CurveReader {
 public:
  // The first line decides the form: CSV when it holds "Format,  CSV", or holds both Format and a
  // CSV that is not at its very start. Block 0 is searched from just after the first line, and
  // block k from after the k-th line beginning with CURVE, so the next such line is block k's own.
  bool Open(const std::string& path, int32_t block) {
    if (file_.Open(path, platform::OpenMode::kRead) != 0) return false;
    std::string first;
    if (!file_.ReadLine(first)) return false;
    const size_t csvAt = first.find("CSV");
    csv_ = first.find("Format,  CSV") != std::string::npos ||
           (first.find("Format") != std::string::npos && csvAt != std::string::npos && csvAt != 0);
    for (int32_t passed = 0; passed < block;) {
      if (!file_.ReadLine(line_)) return false;
      if (StartsWith(line_, kCurveKey)) ++passed;
    }
    return true;
  }
  bool Csv() const { return csv_; }
  // Reads lines until `match` accepts one; false at the end of the file.
  template <class Match>
  bool Find(Match match) {
    // The accepted line stays in line_ for Line(), and later searches start after it.
    while (file_.ReadLine(line_))
      if (match(std::string_view(line_))) return true;
    return false;
  }
  bool Next() { return file_.ReadLine(line_); }
  // Whether a block of `curves` curves and `rows` rows can stand in this file: a row holds at most
  // nine numbers, and every row takes at least its line end.
  bool CanHold(int64_t curves, int64_t rows) { return curves <= kMaxRowNumbers && rows <= file_.Raw().Length(); }
  std::string_view Line() const { return line_; }

 private:
  platform::TextFile file_;
  std::string line_;
  bool csv_ = false;
};

bool IsPropertyLine(std::string_view line) { return StartsWithNoCase(line, kPropertyKey); }
bool IsCurveLine(std::string_view line) { return StartsWith(line, kCurveKey); }

// Works from the block's count line: the property line in CSV, the first CURVE line in the tab
// form. Counts and properties that do not scan keep -1 and 1.0, because each chained read runs
// only when the one before it succeeded.
int32_t ReadHeader(const std::string& path, int32_t* rows, int32_t* curves, int32_t block, float* properties,
                   std::string* comment) {
  CurveReader reader;
  if (!reader.Open(path, block)) return 0;
  int32_t n = -1, r = -1;
  float found[2] = {1.0f, 1.0f};
  if (reader.Csv()) {
    bool atProperty = false;
    // With a comment wanted, the first line that is either a #Comments line or the property line
    // is taken. The text after the key becomes the comment, and a block without a comments line
    // leaves it empty. The tab form leaves comment as it was.
    if (comment) {
      comment->clear();
      if (!reader.Find([](std::string_view l) { return StartsWithNoCase(l, kCommentsKey) || IsPropertyLine(l); }))
        return 0;
      atProperty = IsPropertyLine(reader.Line());
      if (!atProperty) comment->assign(reader.Line().substr(kCommentsKey.size()));
    }
    if (!atProperty && !reader.Find(IsPropertyLine)) return 0;
    Scanner s(reader.Line().substr(kPropertyKey.size()));
    s.Int(n) && s.Int(r) && s.Float(found[0]) && s.Float(found[1]);
  } else {
    if (!reader.Find(IsCurveLine)) return 0;
    const std::string_view line = reader.Line();
    // The counts start after CURVE, tab, the two-letter flag, tab, Y and tab, which is 11
    // characters; the next 16 are scanned.
    Scanner s(line.size() > 11 ? line.substr(11, 16) : std::string_view{});
    s.Int(n) && s.Int(r);
  }
  // Counts no line of the file can hold are no counts: the block is invalid.
  if (!reader.CanHold(n, r)) n = r = -1;
  *rows = r;
  // rows is written even when the block fails; curves and properties are written only once the
  // checks before them pass.
  if (r < 0) return 0;
  if (curves) {
    *curves = n;
    if (n < 0) return 0;
  }
  if (properties) {
    properties[0] = found[0];
    properties[1] = found[1];
  }
  return 1;
}

}  // namespace

int32_t WriteCurveFileInt(const std::string& path, int32_t create, int32_t rows, const int32_t* x,
                          const CurveColumns<int32_t>& y, const char* comment, int32_t csv) {
  // create and csv are flags: any nonzero value turns them on.
  return WriteBlock(path, create != 0, rows, y, comment, csv != 0, IntFormat{x});
}

int32_t WriteCurveFile(const std::string& path, int32_t create, int32_t rows, const float* x,
                       const CurveColumns<float>& y, const char* comment, int32_t csv,
                       std::span<const int32_t> precisions) {
  return WriteBlock(path, create != 0, rows, y, comment, csv != 0, FloatFormat{x, precisions});
}

std::string CurveFileBlock(int32_t create, int32_t rows, const float* x, const CurveColumns<float>& y,
                           const char* comment, int32_t csv, std::span<const int32_t> precisions) {
  // Builds exactly the text WriteBlock appends, converted onto an empty string, and touches no
  // file.
  if (rows < 1) return {};
  std::string bytes;
  platform::AppendTextMode(bytes, BuildBlock(create != 0, rows, PackCurves(y), comment, csv != 0, FloatFormat{x, precisions}));
  return bytes;
}

int32_t WriteCurveFileBytes(const std::string& path, const std::string& bytes) {
  try {
    // Written whole beside its name, the file then takes its place: a save that fails leaves the old
    // file as it was (or no file), never a cut one. A device or a pipe is written as it stands.
    OutputFile file(path);
    if (file.Create() != 0) return 0;
    // The results of Write and Commit are not checked: a FileException from either is what turns a
    // failure into 0.
    file.Write(bytes.data(), bytes.size());
    file.Commit();
    return 1;
  } catch (const platform::FileException&) {
    return 0;  // a full disk must not read as a saved curve
  }
}

int32_t ReadCurveFileHeader(const std::string& path, int32_t* rows, int32_t* curves, int32_t block,
                            float* properties, std::string* comment) {
  // rows is required. It is set to -1 before anything else, so every failure, thrown or returned,
  // leaves -1 there.
  if (!rows) return 0;
  *rows = -1;
  try {
    return ReadHeader(path, rows, curves, block, properties, comment);
  } catch (const platform::FileException&) {
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// Only the counts are taken from the block's header; the CSV properties and comment are passed
// over.
int32_t ReadCurveFile(const std::string& path, int32_t block, int32_t capacity, float* x, const CurveOutputs& y) {
  try {
    CurveReader reader;
    if (!reader.Open(path, block)) return 0;
    int32_t n = 0, r = 0;
    bool xPresent = false;
    if (reader.Csv()) {
      if (!reader.Find(IsPropertyLine)) return 0;
      Scanner s(reader.Line().substr(kPropertyKey.size()));
      s.Int(n) && s.Int(r);
      if (n < 1 || r < 1) return 0;
      // The column header is found by CURVE anywhere in the line.
      if (!reader.Find([](std::string_view l) { return l.find(kCurveKey) != std::string_view::npos; })) return 0;
    } else {
      if (!reader.Find(IsCurveLine)) return 0;
      const std::string_view line = reader.Line();
      // The count line is scanned after CURVE and a tab: the two-character flag, a label of up to
      // 15 characters, then the two counts, all within 16 characters. XP means every row starts
      // with x.
      Scanner s(line.size() > 6 ? line.substr(6, 16) : std::string_view{});
      std::string flag, label;
      if (!(s.Word(flag, 2) && s.Word(label, 15) && s.Int(n) && s.Int(r))) return 0;
      if (n < 1 || r < 1) return 0;
      xPresent = flag == "XP";
    }
    // Both checks come before the first row, so a refused block writes nothing.
    if (r > capacity || !reader.CanHold(n, r)) return 0;
    for (int32_t row = 0; row < r; ++row) {
      if (!reader.Next()) return 0;
      float values[kMaxRowNumbers];
      const int count = ScanRow(reader.Line(), reader.Csv(), values);
      // A CSV row may leave out x; a tab row has x exactly when its header says so.
      bool withX;
      // With n = 2, the CSV row "0.5, 1, 2" gives x 0.5 and curves 1 and 2, while "1, 2" takes x
      // from the row number; any other count refuses the row.
      if (reader.Csv() ? count == n + 1 : (xPresent && count == n + 1)) withX = true;
      else if (reader.Csv() ? count == n : (!xPresent && count == n)) withX = false;
      else return 0;
      if (x) x[row] = withX ? values[0] : static_cast<float>(row);
      // Values past the eighth curve are not stored; a null output skips its curve while the
      // others keep their own columns.
      for (int32_t i = 0; i < n && i < kMaxCurves; ++i)
        if (y[size_t(i)]) y[size_t(i)][row] = values[i + (withX ? 1 : 0)];
    }
    return 1;
  } catch (const platform::FileException&) {
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}
