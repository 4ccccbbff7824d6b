// Sorting projection series written by tifffile into gated datasets: the record and the logs as Python's
// configparser reads them, list-mode means and filled gates against numpy, continuous copies and rewrites,
// an earlier sort's surplus, a stop, an unwritable folder, and the dataset's own files left untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <clocale>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "ended_writer.h"
#include "file_size_limit.h"
#include "killed_in_commit.h"
#include "refused_undo.h"
#include "rename_fault.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/series_replacement.h"
#include "platform/staging_folder.h"
#include "projection_tools/gating/gating_gates.h"
#include "projection_tools/gating/gating_sort.h"
#include "projection_tools/gating/sort_constraint.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::RunPython;
using testing_support::TempDir;

constexpr int32_t kPositions = 8, kFrames = 3;

// A list-mode scan "scan~FFFF~PPPP.tif" (3 frames x 8 positions, 24 x 16, the private pair 0xF014/0xF015
// on every frame) and continuous series "cont%04d.tif" (10 positions) with the angle tag 0xF016 and
// "bare%04d.tif" without it, each with its log.
constexpr const char* kSeriesScript = R"(
import sys, os
import numpy as np, tifffile
out = sys.argv[1]
rng = np.random.default_rng(5)
log = ('[System]\r\nScanner=TARVOLT1172A\r\n[Acquisition]\r\nNumber Of Files=%d\r\nRotation Step (deg)=%s\r\n'
       'FF updating interval=50\r\nNumber of Rows=1\r\nNumber of Columns=1\r\n[Sorting]\r\nOld=1\r\n')
for name, files, step in (('scan', 8, '0.900'), ('cont', 10, '0.400'), ('bare', 10, '0.400')):
    open(os.path.join(out, name + '.log'), 'w', newline='').write(log % (files, step))
for f in range(3):
    for p in range(8):
        img = rng.integers(0, 65536, (16, 24), dtype=np.uint16)
        tags = [(0xF014, 11, 1, 0.25 * f + p, True), (0xF015, 11, 1, -1.5 * f, True)]
        tifffile.imwrite(os.path.join(out, 'scan~%04d~%04d.tif' % (f, p)), img, extratags=tags)
for p in range(10):
    img = rng.integers(0, 65536, (16, 24), dtype=np.uint16)
    tifffile.imwrite(os.path.join(out, 'cont%04d.tif' % p), img, extratags=[(0xF016, 11, 1, 0.4 * p, True)])
    tifffile.imwrite(os.path.join(out, 'bare%04d.tif' % p), img,
                     extratags=[(0xF014, 11, 1, 2.0, True), (0xF015, 11, 1, 3.0, True)])
)";

// The SHA-256 of every file of a folder, sorted by name: "name digest" lines.
constexpr const char* kDigestScript = R"(
import sys, os, hashlib
d = sys.argv[1]
for n in sorted(os.listdir(d)):
    p = os.path.join(d, n)
    if os.path.isfile(p):
        print(n, hashlib.sha256(open(p, 'rb').read()).hexdigest())
)";

// Every section of INI files as configparser (case kept) reads them, one line per section: "[name]
// key=value ..." with the keys in file order; a "Sorted at" value of the logs' form, with an English month,
// prints as "<date>". A missing file is an error, not an empty result.
constexpr const char* kIniSections = R"(
import sys, re, configparser
when = re.compile(r'(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d\d, \d{4}  \d\d:\d\d:\d\d')
for path in sys.argv[1:]:
    c = configparser.ConfigParser(interpolation=None)
    c.optionxform = str
    with open(path, encoding='utf-8', newline='') as f:
        c.read_file(f)
    for s in c.sections():
        items = ['%s=%s' % (k, '<date>' if k == 'Sorted at' and when.fullmatch(v) else v) for k, v in c[s].items()]
        print('[%s] %s' % (s, ' '.join(items)))
)";

// What configparser reads in a gated log of a source log written by kSeriesScript: the size of the
// images, the files and rotation step of a continuous gate in place of the source's, the sort's section.
std::string GatedLogSections(int32_t files, const char* step, int32_t bins) {
  const std::string acquisition =
      files > 0 ? platform::FormatC("Number Of Files=%d Rotation Step (deg)=%s", files, step)
                : platform::FormatC("Number Of Files=8 Rotation Step (deg)=%s FF updating interval=50", step);
  return "[System] Scanner=TARVOLT1172A\n[Acquisition] " + acquisition +
         " Number of Rows=16 Number of Columns=24\n[Sorting] Sorted by=PK Sorted at=<date> Number of bins=" +
         std::to_string(bins) + " PM channel=Software-based\n";
}

// Sets the comma-decimal locale (when the system has one) for the life of the object.
class CommaDecimalScope {
 public:
  CommaDecimalScope() : previous_(std::setlocale(LC_ALL, nullptr)) {
    if (const char* locale = testing_support::CommaDecimalLocale()) std::setlocale(LC_ALL, locale);
  }
  ~CommaDecimalScope() { std::setlocale(LC_ALL, previous_.c_str()); }

 private:
  std::string previous_;
};

class GatingSortTest : public testing::Test {
 protected:
  void SetUp() override {
    PK_REQUIRE_PYTHON("numpy", "tifffile");
    ASSERT_EQ(RunPython(kSeriesScript, {dir.Path()}).exitCode, 0);
    out = dir.File("sorted");
    fs::create_directory(out);
    for (const auto& entry : fs::directory_iterator(dir.Path()))
      if (entry.is_regular_file()) sources.insert(fs::canonical(entry.path()).string());
    files.copy = [](const std::string& from, const std::string& to) {
      std::error_code ec;
      return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    };
    files.isSourceFile = [this](const std::string& path) {
      const std::string canonical = platform::CanonicalPath(path);
      return sources.count(canonical.empty() ? path : canonical) > 0;
    };
  }

  SortJob ListJob(std::vector<float> curve, int32_t gates) const {
    SortJob job;
    job.datasetPath = dir.File("scan~0000~0000.tif");
    job.outPrefix = out + "/scan";
    job.curve = std::move(curve);
    job.gates = gates;
    job.gateEnabled.assign(size_t(gates), 1);
    for (int32_t j = 0; j < gates; ++j) job.divisions.push_back(float(j) * 100.0f / float(gates));
    job.positions = kPositions;
    job.frames = kFrames;
    return job;
  }
  SortJob ContinuousJob(const char* name, std::vector<float> curve) const {
    SortJob job = ListJob(std::move(curve), 2);
    job.datasetPath = dir.File(std::string(name) + "0000.tif");
    job.outPrefix = out + "/" + name;
    job.positions = 10;
    job.frames = 1;
    job.listMode = false;
    job.rotationStep = 0.4f;
    return job;
  }
  std::string Digests() const { return RunPython(kDigestScript, {dir.Path()}).out; }

  TempDir dir;
  std::string out;
  std::set<std::string> sources;
  SortFileOps files;
};

// 2 gates; position 3 has no frame in gate 1, position 5 only excluded frames and one at 20, position 6
// only excluded frames (nothing can fill it), the rest spread over both gates.
std::vector<float> ListCurve() {
  std::vector<float> c;
  for (int32_t p = 0; p < kPositions; ++p)
    for (int32_t f = 0; f < kFrames; ++f) c.push_back(float((p * 7 + f * 40) % 100) + 0.25f);
  const auto set = [&](int32_t p, std::vector<float> v) { std::copy(v.begin(), v.end(), c.begin() + p * kFrames); };
  set(3, {10, 49.996f, 30});  // 49.996 is recorded as 50.00: it sorts into gate 1 as the record says
  set(4, {10, 45, 30});       // gate 1 empty: frame 1 (45) is nearest to its centre 75
  set(5, {-0.1f, 20, -0.1f});
  set(6, {-0.1f, -0.1f, -0.1f});
  return c;
}

// Checks every gated image against numpy: means of the frames in the gate, or the copied nearest frame,
// with the pair of the last frame read; prints "ok" or what differs.
constexpr const char* kListCheck = R"(
import sys, os, json
import numpy as np, tifffile
src, out, wanted = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
bad = []
for key, frames in wanted.items():
    j, p = (int(v) for v in key.split(','))
    path = os.path.join(out, 'scan~#%02d02~%04d.tif' % (j, p))
    if frames is None:
        if os.path.exists(path): bad.append('unexpected ' + path)
        continue
    with tifffile.TiffFile(path) as t:
        page = t.pages[0]
        got = page.asarray()
        pair = (page.tags[0xF014].value, page.tags[0xF015].value) if 0xF014 in page.tags else None
    imgs = [tifffile.imread(os.path.join(src, 'scan~%04d~%04d.tif' % (f, p))).astype(np.int64) for f in frames]
    want = np.trunc(sum(imgs) / len(imgs) + 0.5).astype(np.uint16)
    if not np.array_equal(got, want): bad.append('pixels ' + key)
    last = frames[-1]
    if pair != (np.float32(0.25 * last + p), np.float32(-1.5 * last)): bad.append('pair %s %r' % (key, pair))
print('ok' if not bad else ' '.join(bad))
)";

TEST_F(GatingSortTest, ListModeMeansFillsAndRecords) {
  const std::vector<float> curve = ListCurve();
  SortJob job = ListJob(curve, 2);
  std::string reason;
  SortReport report;
  report.unfilled = -1;
  std::vector<std::string> texts;
  const GatingProgress progress = [&](int32_t, const std::string& text) {
    if (!text.empty()) texts.push_back(text);
    return true;
  };
  {
    // Month names of the logs and the record's decimal points stay English under a German locale.
    const CommaDecimalScope german;
    EXPECT_EQ(SortListmodeIntoBins(job, files, progress, reason, &report), kPositions);
  }
  EXPECT_EQ(report.unfilled, 2);
  EXPECT_EQ(report.unsorted, 0);
  EXPECT_EQ(report.removed, 0);
  EXPECT_EQ(reason, "\nEmpty bin at view 6 bin 0 could not be filled. \nEmpty bin at view 6 bin 1 could not be filled. ");
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Sort listmode data into 2 bins. Please wait ... ");
  EXPECT_EQ(texts[1], "Sorting in progress: 0 of 8 views (0%) done ...");

  // Which frames each (gate, position) should hold: the gate's frames, else the nearest frame's copy.
  std::string wanted = "{";
  for (int32_t p = 0; p < kPositions; ++p)
    for (int32_t j = 0; j < 2; ++j) {
      std::string frames;
      for (int32_t f = 0; f < kFrames; ++f) {
        const float v = RecordedValue(curve[size_t(p * kFrames + f)]);
        if (GateOfValue(v, SortThresholds({0, 50})) == j) frames += (frames.empty() ? "" : ",") + std::to_string(f);
      }
      if (p == 4 && j == 1) frames = "1";  // filled with frame 1
      if (p == 5 && j == 1) frames = "1";  // filled, never with an excluded frame
      wanted += (wanted.size() > 1 ? "," : "") + ("\"" + std::to_string(j) + "," + std::to_string(p) + "\": ") +
              (frames.empty() ? "null" : "[" + frames + "]");
    }
  wanted += "}";
  const auto check = RunPython(kListCheck, {dir.Path(), out, wanted});
  ASSERT_EQ(check.exitCode, 0) << check.err;
  EXPECT_EQ(check.out, "ok\n") << wanted;
  // A filled gate is a byte-for-byte copy of its frame.
  EXPECT_EQ(ReadBytes(out + "/scan~#0102~0004.tif"), ReadBytes(dir.File("scan~0001~0004.tif")));

  // The record and both logs as configparser reads them.
  const auto ini = RunPython(kIniSections, {out + "/scan_ImageBased_SortRecord.lst", out + "/scan~#0002~.log",
                                            out + "/scan~#0102~.log"});
  ASSERT_EQ(ini.exitCode, 0) << ini.err;
  std::string values;
  for (int32_t p = 0; p < kPositions; ++p)
    for (int32_t f = 0; f < kFrames; ++f)
      values += platform::FormatC(" I~%04d~%04d=%.2f", f, p, double(curve[size_t(p * kFrames + f)]));
  const std::string record =
      "[Sorted] Scan name=scan PM channel=Imagebased Number of bins=2 Number of frame digit=4 Number of sequence "
      "digit=4 Number of frames=3 Number of angular positions=8 Bin 0 Lower threshold=0.00 Bin 1 Lower "
      "threshold=50.00 Maximum level=100.00" +
      values + "\n";
  EXPECT_EQ(ini.out, record + GatedLogSections(0, "0.900", 2) + GatedLogSections(0, "0.900", 2));

  // The record reads back as a constraint: its values, thresholds and frames.
  const SortRecordFile read = ReadSortRecordFile(out + "/scan_ImageBased_SortRecord.lst");
  EXPECT_EQ(CheckSortRecord(read, true, kPositions, kFrames), "");
  EXPECT_EQ(ConstraintThresholds(read), (std::vector<float>{0, 50, 100.001f}));
  EXPECT_EQ(read.ValueOf("I~0001~0003"), 50.0f);
}

// Continuous series: with the angle tag the gated files are copies numbered from 0 in each gate; without
// it the pixels are rewritten with the pair and the angle of the position. A second sort with fewer files
// in a gate leaves none of the first sort's surplus.
TEST_F(GatingSortTest, ContinuousCopiesRewritesAndNoSurplus) {
  const std::vector<float> curve{10, 60, 20, 70, 30, 80, 40, 90, -0.1f, 100};
  std::string reason;
  {
    const CommaDecimalScope german;
    ASSERT_EQ(SortListmodeIntoBins(ContinuousJob("cont", curve), files, {}, reason, nullptr), 10) << reason;
    ASSERT_EQ(SortListmodeIntoBins(ContinuousJob("bare", curve), files, {}, reason, nullptr), 10) << reason;
  }
  // Every log as configparser reads it: each gate's number of files and rotation step, in place.
  const auto ini = RunPython(kIniSections, {out + "/cont~#0002~.log", out + "/cont~#0102~.log",
                                            out + "/bare~#0002~.log", out + "/bare~#0102~.log"});
  ASSERT_EQ(ini.exitCode, 0) << ini.err;
  const std::string gates = GatedLogSections(4, "1.000000", 2) + GatedLogSections(5, "0.800000", 2);
  EXPECT_EQ(ini.out, gates + gates);
  const int32_t gate0[] = {0, 2, 4, 6}, gate1[] = {1, 3, 5, 7, 9};
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(ReadBytes(out + platform::FormatC("/cont~#0002~%04d.tif", i)),
              ReadBytes(dir.File(platform::FormatC("cont%04d.tif", gate0[i]))));
  for (int32_t i = 0; i < 5; ++i)
    EXPECT_EQ(ReadBytes(out + platform::FormatC("/cont~#0102~%04d.tif", i)),
              ReadBytes(dir.File(platform::FormatC("cont%04d.tif", gate1[i]))));

  // Fewer projections in gate 0: its images 3 (and the stray name with other digits stays) are gone.
  testing_support::WriteText(out + "/cont~#0002~00001.tif", "not ours");
  const std::vector<float> second{10, 60, 20, 70, 60, 80, 60, 90, 60, 100};
  ASSERT_EQ(SortListmodeIntoBins(ContinuousJob("cont", second), files, {}, reason, nullptr), 10) << reason;
  EXPECT_TRUE(platform::IsFile(out + "/cont~#0002~0001.tif"));
  EXPECT_FALSE(platform::IsFile(out + "/cont~#0002~0002.tif"));
  EXPECT_FALSE(platform::IsFile(out + "/cont~#0002~0003.tif"));
  EXPECT_TRUE(platform::IsFile(out + "/cont~#0002~00001.tif"));
  EXPECT_TRUE(platform::IsFile(out + "/cont~#0102~0007.tif"));

  const auto tags = RunPython(R"(
import sys, os
import numpy as np, tifffile
src, out = sys.argv[1], sys.argv[2]
for i, p in enumerate([1, 3, 5, 7, 9]):
    with tifffile.TiffFile(os.path.join(out, 'bare~#0102~%04d.tif' % i)) as t:
        page = t.pages[0]
        same = np.array_equal(page.asarray(), tifffile.imread(os.path.join(src, 'bare%04d.tif' % p)))
        print(int(same), page.compression, page.tags[0xF014].value, page.tags[0xF015].value,
              round(float(page.tags[0xF016].value), 4))
)",
                              {dir.Path(), out});
  ASSERT_EQ(tags.exitCode, 0) << tags.err;
  EXPECT_EQ(tags.out, "1 1 2.0 3.0 0.4\n1 1 2.0 3.0 1.2\n1 1 2.0 3.0 2.0\n1 1 2.0 3.0 2.8\n1 1 2.0 3.0 3.6\n");
}

// Projections that cannot be copied or read are reported, counted and named in their gate's log; the
// gate's later files keep consecutive numbers (the copies run several at a time).
TEST_F(GatingSortTest, AFailedCopyLeavesNoGapInTheNumbering) {
  fs::remove(dir.File("cont0002.tif"));
  fs::remove(dir.File("bare0003.tif"));
  fs::remove(dir.File("bare0006.tif"));
  std::string reason;
  SortReport report;
  ASSERT_EQ(SortListmodeIntoBins(ContinuousJob("cont", {10, 60, 20, 70, 30, 80, 40, 90, -0.1f, 100}), files, {},
                                 reason, &report),
            10);
  EXPECT_EQ(reason, "Failed copying file: from " + dir.File("cont0002.tif") + " to " + out +
                        "/cont~#0002~0001.tif. \n");
  EXPECT_EQ(report.unsorted, 1);
  ASSERT_EQ(SortListmodeIntoBins(ContinuousJob("bare", {10, 60, 20, 70, 30, 80, 40, 90, -0.1f, 100}), files, {},
                                 reason, &report),
            10);
  EXPECT_EQ(report.unsorted, 2);
  EXPECT_EQ(reason, "Failed reading file: " + dir.File("bare0003.tif") + ". \nFailed reading file: " +
                        dir.File("bare0006.tif") + ". \n");
  // Each gate's log as configparser reads it: the gate that lost projections names them.
  const auto ini = RunPython(kIniSections, {out + "/cont~#0002~.log", out + "/bare~#0002~.log", out + "/bare~#0102~.log"});
  ASSERT_EQ(ini.exitCode, 0) << ini.err;
  const std::string notSorted = "[Sorting] Sorted by=PK Sorted at=<date> Number of bins=2 PM channel=Software-based";
  EXPECT_NE(ini.out.find(notSorted + " Projections not sorted=1 Positions not sorted=0002\n"), std::string::npos)
      << ini.out;
  EXPECT_NE(ini.out.find(notSorted + " Projections not sorted=1 Positions not sorted=0006\n"), std::string::npos)
      << ini.out;
  EXPECT_NE(ini.out.find(notSorted + " Projections not sorted=1 Positions not sorted=0003\n"), std::string::npos)
      << ini.out;
  const int32_t gate0[] = {0, 4, 6};
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(ReadBytes(out + platform::FormatC("/cont~#0002~%04d.tif", i)),
              ReadBytes(dir.File(platform::FormatC("cont%04d.tif", gate0[i]))));
  EXPECT_FALSE(platform::IsFile(out + "/cont~#0002~0003.tif"));
  EXPECT_NE(testing_support::ReadText(out + "/cont~#0002~.log").find("Number Of Files=3\r\n"), std::string::npos);
}

// A stop leaves the whole record and no gate log; a read-only folder fails with its line and sorts nothing;
// a continuous series needs its rotation step.
TEST_F(GatingSortTest, StopReadOnlyAndMissingStep) {
  int32_t calls = 0;
  const GatingProgress stopSoon = [&](int32_t, const std::string&) { return ++calls < 3; };
  std::string reason;
  const int32_t views = SortListmodeIntoBins(ListJob(ListCurve(), 2), files, stopSoon, reason, nullptr);
  EXPECT_GT(views, kPositions);
  const SortRecordFile record = ReadSortRecordFile(out + "/scan_ImageBased_SortRecord.lst");
  EXPECT_EQ(record.keys.size(), size_t(10 + kPositions * kFrames));
  EXPECT_FALSE(platform::IsFile(out + "/scan~#0002~.log"));
  EXPECT_FALSE(platform::IsFile(out + "/scan~#0102~.log"));

  // A folder that cannot take files (a file stands in its place; a read-only folder where permissions
  // apply to us): the reason names it and the system's reason.
  const std::string locked = dir.File("locked");
  fs::create_directory(locked);
  ::chmod(locked.c_str(), 0555);
  for (const auto& [folder, why] : {std::pair{dir.File("scan~0000~0000.tif"), "Not a directory"},
                                    std::pair{locked, "Permission denied"}}) {
    if (folder == locked && ::access(locked.c_str(), W_OK) == 0) continue;  // root writes anyway
    SortJob job = ListJob(ListCurve(), 2);
    job.outPrefix = folder + "/scan";
    EXPECT_EQ(SortListmodeIntoBins(job, files, {}, reason, nullptr), 0);
    EXPECT_EQ(reason.rfind("Failed to prepare the output folder: " + folder, 0), 0u) << reason;
    EXPECT_NE(reason.find(std::string("Possible reason: ") + why + "."), std::string::npos) << reason;
  }
  ::chmod(locked.c_str(), 0755);

  SortJob noStep = ContinuousJob("cont", std::vector<float>(10, 10.0f));
  noStep.rotationStep = 0;
  EXPECT_EQ(SortListmodeIntoBins(noStep, files, {}, reason, nullptr), 0);
  EXPECT_EQ(reason, " For non-listmode CR data, rot step is required. \n");
}

// A file without write permission that the sort would replace or remove (an earlier result, its log, or
// the record) stops the sort before it writes or removes anything, and the reason names it; the
// record-only sort is stopped by a read-only record. A user's file only named like a gated image is
// neither in the way nor removed.
TEST_F(GatingSortTest, AReadOnlyFileInTheWayStopsTheSortBeforeAnyChange) {
  std::string reason;
  ASSERT_EQ(SortListmodeIntoBins(ListJob(ListCurve(), 2), files, {}, reason, nullptr), kPositions) << reason;
  const std::string users = out + "/scan~#0002~0042.tif";
  fs::copy_file(dir.File("scan~0001~0002.tif"), users);
  std::vector<float> other = ListCurve();
  other[0] = 90.0f;  // a sort that would change the record and the gates
  for (const auto& [name, lstOnly] : std::vector<std::pair<std::string, bool>>{{"scan~#0102~0003.tif", false},
                                                                              {"scan~#0002~.log", false},
                                                                              {"scan_ImageBased_SortRecord.lst", false},
                                                                              {"scan_ImageBased_SortRecord.lst", true}}) {
    SCOPED_TRACE(name);
    const std::string path = out + "/" + name;
    ::chmod(path.c_str(), 0444);
    const std::string before = RunPython(kDigestScript, {out}).out;
    SortJob job = ListJob(other, 2);
    job.lstOnly = lstOnly;
    EXPECT_EQ(SortListmodeIntoBins(job, files, {}, reason, nullptr), 0);
    EXPECT_EQ(reason, "Read-only file in the way: " + path + ". \nNothing has been written or removed. \n");
    EXPECT_EQ(RunPython(kDigestScript, {out}).out, before);
    ::chmod(path.c_str(), 0644);
  }
  // With nothing protected the same sort replaces the earlier one; the user's file, read-only, stays.
  ::chmod(users.c_str(), 0444);
  SortReport report;
  EXPECT_EQ(SortListmodeIntoBins(ListJob(other, 2), files, {}, reason, &report), kPositions) << reason;
  // Each gate's image of every position but 6 (nothing could fill its gates) and each gate's log.
  EXPECT_EQ(report.removed, 2 * (kPositions - 1) + 2);
  EXPECT_EQ(ReadBytes(users), ReadBytes(dir.File("scan~0001~0002.tif")));
  ::chmod(users.c_str(), 0644);
}

// A second sort removes only what the earlier sort's record says it wrote: files that merely match the
// gated names (a TIFF, a text file) stay, and without a record of this scan and gate count nothing is
// removed; the report counts the removed files.
TEST_F(GatingSortTest, ASecondSortRemovesOnlyWhatTheRecordNames) {
  const std::vector<float> curve{10, 60, 20, 70, 30, 80, 40, 90, -0.1f, 100};  // 4 images in gate 0, 5 in gate 1
  std::string reason;
  SortReport report;
  ASSERT_EQ(SortListmodeIntoBins(ContinuousJob("cont", curve), files, {}, reason, &report), 10) << reason;
  EXPECT_EQ(report.removed, 0);
  const std::string tiff = out + "/cont~#0102~0290.tif", text = out + "/cont~#0102~0291.tif";
  fs::copy_file(dir.File("cont0001.tif"), tiff);
  testing_support::WriteText(text, "notes");
  const std::vector<float> fewer{10, 60, 20, 70, 30, 80, 40, 60, 60, 60};  // gate 0 keeps 4, gate 1 gets 6
  ASSERT_EQ(SortListmodeIntoBins(ContinuousJob("cont", fewer), files, {}, reason, &report), 10) << reason;
  EXPECT_EQ(report.removed, 4 + 5 + 2);
  EXPECT_EQ(ReadBytes(tiff), ReadBytes(dir.File("cont0001.tif")));
  EXPECT_EQ(testing_support::ReadText(text), "notes");
  EXPECT_TRUE(platform::IsFile(out + "/cont~#0102~0005.tif"));

  // A surplus file of the earlier sort goes: gate 1 had 6 images, now 5.
  ASSERT_EQ(SortListmodeIntoBins(ContinuousJob("cont", curve), files, {}, reason, &report), 10) << reason;
  EXPECT_EQ(report.removed, 4 + 6 + 2);
  EXPECT_FALSE(platform::IsFile(out + "/cont~#0102~0005.tif"));
  EXPECT_TRUE(platform::IsFile(tiff));

  // Records that do not name this sort's files: another scan's, another gate count, none at all.
  const std::string record = out + "/cont_ImageBased_SortRecord.lst";
  const std::string kept = testing_support::ReadText(record);
  auto edited = [&](const std::string& from, const std::string& to) {
    std::string t = kept;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  for (const std::string& replaced :
       {edited("Scan name=cont", "Scan name=bare"), edited("Number of bins=2", "Number of bins=3"), std::string()}) {
    if (replaced.empty()) fs::remove(record);
    else testing_support::WriteText(record, replaced);
    ASSERT_EQ(SortListmodeIntoBins(ContinuousJob("cont", fewer), files, {}, reason, &report), 10) << reason;
    EXPECT_EQ(report.removed, 0);
    EXPECT_TRUE(platform::IsFile(out + "/cont~#0102~0005.tif"));  // written now, and left by the next round
    // The next round starts again from the first sort's files.
    ASSERT_EQ(SortListmodeIntoBins(ContinuousJob("cont", curve), files, {}, reason, &report), 10) << reason;
    EXPECT_EQ(report.removed, 4 + 6 + 2);
  }
}

// A sort that cannot read the dataset's image header does not run, and the earlier sort's files stay.
TEST_F(GatingSortTest, AHeaderThatCannotBeReadKeepsTheEarlierSort) {
  const std::vector<float> curve{10, 60, 20, 70, 30, 80, 40, 90, -0.1f, 100};
  std::string reason;
  SortReport report;
  ASSERT_EQ(SortListmodeIntoBins(ContinuousJob("cont", curve), files, {}, reason, &report), 10) << reason;
  // The digests of the gated images and logs (the record is written anew before the header is read).
  const auto gated = [&] {
    std::istringstream lines(RunPython(kDigestScript, {out}).out);
    std::string all, line;
    while (std::getline(lines, line))
      if (line.find(".lst ") == std::string::npos) all += line + "\n";
    return all;
  };
  const std::string before = gated();
  testing_support::WriteText(dir.File("cont0000.tif"), "no longer an image");
  EXPECT_EQ(SortListmodeIntoBins(ContinuousJob("cont", curve), files, {}, reason, &report), 0);
  EXPECT_EQ(reason, "Failed to obtain info from file: " + dir.File("cont0000.tif") + ". \n");
  EXPECT_EQ(report.removed, 0);
  EXPECT_EQ(gated(), before);
  EXPECT_TRUE(platform::IsFile(out + "/cont~#0102~0003.tif"));
}

// A sort into the prefix of an earlier sort replaces it only once complete. Under a file-size limit that
// takes the record but no image, or stopped part-way, the earlier sort's images, logs and record stay as
// they were, nothing of the new sort is left and the report says so; with room the new sort replaces it.
TEST_F(GatingSortTest, AnEarlierSortIsReplacedOnlyByACompleteOne) {
  std::vector<float> otherList = ListCurve();
  otherList[0] = 90.0f;
  const struct {
    const char* name;
    SortJob first, second;
  } cases[] = {
      {"continuous copies", ContinuousJob("cont", {10, 60, 20, 70, 30, 80, 40, 90, -0.1f, 100}),
       ContinuousJob("cont", {10, 60, 20, 70, 30, 80, 40, 60, 60, 60})},
      {"continuous rewrites", ContinuousJob("bare", {10, 60, 20, 70, 30, 80, 40, 90, -0.1f, 100}),
       ContinuousJob("bare", {10, 60, 20, 70, 30, 80, 40, 60, 60, 60})},
      {"list mode", ListJob(ListCurve(), 2), ListJob(otherList, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reason;
    SortReport report;
    const int32_t views = c.first.positions;
    ASSERT_EQ(SortListmodeIntoBins(c.first, files, {}, reason, &report), views) << reason;
    const std::string before = RunPython(kDigestScript, {out}).out;
    {
      const testing_support::FileSizeLimit limit(720);
      SortListmodeIntoBins(c.second, files, {}, reason, &report);
    }
    EXPECT_TRUE(report.kept);
    EXPECT_EQ(report.removed, 0);
    EXPECT_NE(reason.find(" " + c.second.outPrefix + "~#0"), std::string::npos) << reason;  // where it was meant to go
    EXPECT_EQ(RunPython(kDigestScript, {out}).out, before);
    int32_t calls = 0;
    const GatingProgress stopSoon = [&](int32_t, const std::string&) { return ++calls < 3; };
    EXPECT_GT(SortListmodeIntoBins(c.second, files, stopSoon, reason, &report), views);
    EXPECT_TRUE(report.kept);
    EXPECT_EQ(RunPython(kDigestScript, {out}).out, before);
    for (const auto& entry : fs::directory_iterator(out))
      EXPECT_NE(entry.path().filename().string().front(), '.') << "left behind: " << entry.path();

    ASSERT_EQ(SortListmodeIntoBins(c.second, files, {}, reason, &report), views) << reason;
    EXPECT_FALSE(report.kept);
    EXPECT_GT(report.removed, 0);
    EXPECT_NE(RunPython(kDigestScript, {out}).out, before);
    EXPECT_EQ(ReadSortRecordFile(SortRecordName(c.second.outPrefix)).ValueOf(
                  ProjectionKey(c.second.listMode, 0, 4, c.second.listMode ? 0 : 9, 4)),
              c.second.listMode ? 90.0f : 60.0f);
  }
}

// The dataset's folder (or a link to it) as output folder: every file of the dataset keeps its bytes.
TEST_F(GatingSortTest, SortingIntoTheDatasetFolderChangesNoSourceFile) {
  // A dataset file named like a gated image of the sort is neither cleared nor overwritten.
  const std::string clash = dir.File("scan~#0102~0003.tif");
  testing_support::WriteText(clash, "precious");
  const std::string clashCanonical = fs::canonical(clash).string();
  sources.insert(clashCanonical);
  std::string why;
  SortJob first = ListJob(ListCurve(), 2);
  first.outPrefix = dir.File("scan");
  EXPECT_EQ(SortListmodeIntoBins(first, files, {}, why, nullptr), 0);
  EXPECT_EQ(why, "Failed writing file: " + clash + ". \n");
  EXPECT_EQ(testing_support::ReadText(clash), "precious");
  sources.erase(clashCanonical);
  fs::remove(clash);
  const std::string before = Digests();
  fs::create_directory_symlink(dir.Path(), dir.File("sorted/link"));
  for (const std::string& prefix : {dir.File("scan"), dir.File("sorted/link/scan")}) {
    SortJob job = ListJob(ListCurve(), 2);
    job.outPrefix = prefix;
    std::string reason;
    EXPECT_EQ(SortListmodeIntoBins(job, files, {}, reason, nullptr), kPositions) << reason;
    SortJob cont = ContinuousJob("cont", {10, 60, 20, 70, 30, 80, 40, 90, -0.1f, 100});
    cont.outPrefix = prefix.substr(0, prefix.size() - 4) + "cont";
    EXPECT_EQ(SortListmodeIntoBins(cont, files, {}, reason, nullptr), 10) << reason;
  }
  // The sorts added their files; none of the dataset's changed.
  const std::string after = Digests();
  std::istringstream lines(before);
  for (std::string line; std::getline(lines, line);) EXPECT_NE(after.find(line + "\n"), std::string::npos) << line;
}

// The hidden folders of sorts in `folder` (".sorting-" and six more letters), each with its files.
std::map<std::string, std::set<std::string>> SortingFolders(const std::string& folder) {
  std::map<std::string, std::set<std::string>> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_directory() || name.rfind(".sorting-", 0) != 0 || name.size() != 15) continue;
    for (const auto& file : fs::directory_iterator(entry.path())) found[name].insert(file.path().filename().string());
  }
  return found;
}

// A sort ended by the system leaves its hidden folder; the next sort into that folder removes it, but not
// the locked one of a sort still running (here one waiting in its progress in another process) nor
// folders of other names or with a folder inside. Once that sort is killed, its folder goes too.
TEST_F(GatingSortTest, ASortRemovesTheFoldersOfSortsEndedByTheSystem) {
  const SortJob job = ContinuousJob("cont", {10, 60, 20, 70, 30, 80, 40, 90, -0.1f, 100});
  ASSERT_TRUE(testing_support::EndedAtTheSizeLimit(720, [&] {
    std::string reason;
    SortListmodeIntoBins(job, files, {}, reason, nullptr);
  }));
  const auto ended = SortingFolders(out);
  ASSERT_EQ(ended.size(), 1u);
  const std::string endedName = ended.begin()->first;
  EXPECT_TRUE(ended.begin()->second.count("cont_ImageBased_SortRecord.lst")) << "the record is written first";
  EXPECT_GT(ended.begin()->second.size(), 1u) << "and the images it was writing";

  // A sort that waits in its first progress report until it is killed.
  int ready[2], never[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(never), 0);
  const pid_t running = ::fork();
  ASSERT_GE(running, 0);
  if (running == 0) {
    ::close(ready[0]);
    ::close(never[1]);
    std::string reason;
    SortListmodeIntoBins(job, files, [&](int32_t, const std::string& text) {
      if (text.rfind("Sorting in progress", 0) != 0) return true;
      char c = 'x';
      if (::write(ready[1], &c, 1) != 1) ::_exit(2);
      while (::read(never[0], &c, 1) != 0) {
      }
      ::_exit(3);
      return false;
    }, reason, nullptr);
    ::_exit(4);
  }
  ::close(ready[1]);
  ::close(never[0]);
  char c = 0;
  const bool waiting = ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  const auto both = SortingFolders(out);
  std::string runningName;
  for (const auto& [name, inside] : both)
    if (name != endedName) runningName = name;
  const char* others[] = {".sorting-abcde", ".sorting-abcdefg", ".sorting-ab_d12", ".Sorting-abcdef", ".voi-saving-abcdef",
                          ".sorting-nested"};
  for (const char* name : others) {
    fs::create_directory(out + "/" + name);
    testing_support::WriteText(out + "/" + name + "/cont_~#0102~0000.tif", "kept");
  }
  fs::create_directory(out + "/.sorting-nested/inner");
  testing_support::WriteText(out + "/.sorting-file01", "a file of that name");

  std::string reason;
  const int32_t sortedWhileRunning = SortListmodeIntoBins(job, files, {}, reason, nullptr);
  const auto afterFirst = SortingFolders(out);
  ::kill(running, SIGKILL);
  ::close(never[1]);
  int status = 0;
  while (::waitpid(running, &status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(waiting) << "the running sort did not reach its progress";
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(sortedWhileRunning, 10) << reason;
  ASSERT_FALSE(runningName.empty());
  EXPECT_FALSE(afterFirst.count(endedName));
  EXPECT_TRUE(afterFirst.count(runningName)) << "a running sort's folder was removed";

  EXPECT_EQ(SortListmodeIntoBins(job, files, {}, reason, nullptr), 10) << reason;
  EXPECT_FALSE(SortingFolders(out).count(runningName)) << "a killed sort's folder stays";
  for (const char* name : others) EXPECT_EQ(testing_support::ReadText(out + "/" + name + "/cont_~#0102~0000.tif"), "kept");
  EXPECT_EQ(testing_support::ReadText(out + "/.sorting-file01"), "a file of that name");
  EXPECT_TRUE(fs::is_directory(out + "/.sorting-nested/inner"));
}

// The files of a sort's outputs in `folder` by name (hidden ones left out), each with its size and a hash
// of its bytes, a gated log's without its "Sorted at" line: what tells one sort's result from another's.
using FolderState = std::map<std::string, std::string>;
FolderState SortOutputs(const std::string& folder) {
  FolderState state;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.front() == '.' || !entry.is_regular_file()) continue;
    std::string text = testing_support::ReadText(entry.path().string());
    if (const size_t at = text.find("Sorted at="); at != std::string::npos) text.erase(at, text.find('\n', at) - at);
    state[name] = std::to_string(text.size()) + ":" + std::to_string(std::hash<std::string>{}(text));
  }
  return state;
}

// Each gate of `gates` as the folder holds it: "A" when its images and log are the earlier sort's, "B"
// when they are the new one's, "-" without a log (no dataset), else "mixed"; then the record's
// ("A", "B", "-" or "mixed" for any other bytes).
std::string GateStates(const FolderState& now, const FolderState& a, const FolderState& b, int32_t gates) {
  std::string states;
  const auto holds = [&](const FolderState& result, const std::string& gatePrefix) {
    for (const auto& [name, text] : result)
      if (name.rfind(gatePrefix, 0) == 0 && (!now.count(name) || now.at(name) != text)) return false;
    for (const auto& [name, text] : now)
      if (name.rfind(gatePrefix, 0) == 0 && !result.count(name)) return false;
    return true;
  };
  for (int32_t j = 0; j < gates; ++j) {
    const std::string gate = platform::FormatC("cont~#%02d%02d~", j, gates);
    states += !now.count(gate + ".log") ? "-" : holds(a, gate) ? "A" : holds(b, gate) ? "B" : "mixed";
    states += " ";
  }
  const std::string record = "cont_ImageBased_SortRecord.lst";
  const auto same = [&](const FolderState& result) { return result.count(record) && now.count(record) && result.at(record) == now.at(record); };
  states += !now.count(record) ? "-" : same(a) ? "A" : same(b) ? "B" : "mixed";
  return states;
}

// A sort over an earlier sort ended by the system at each rename it makes (its record, its logs and
// every step of putting its files in place): at every one the folder holds each gate as the earlier sort
// left it, as the new one makes it, or without a log; and the next sort, run to its end, leaves exactly
// its own files (none of the earlier sort's, though the earlier sort had more images in a gate).
TEST_F(GatingSortTest, ASortEndedAtAnyRenameLeavesEachGateWholeOrWithoutALog) {
  PK_REQUIRE_TOOL("strace");
  const SortJob a = ContinuousJob("cont", {10, 60, 20, 70, 30, 80, 40, 60, 60, 60});  // 4 and 6 images
  const SortJob b = ContinuousJob("cont", {10, 60, 20, 70, 30, 80, 40, 90, -0.1f, 100});  // 4 and 5
  // Each result as a sort into an empty folder makes it.
  const auto resultOf = [&](const SortJob& job, const char* name) {
    SortJob elsewhere = job;
    fs::create_directory(dir.File(name));
    elsewhere.outPrefix = dir.File(std::string(name) + "/cont");
    std::string reason;
    EXPECT_EQ(SortListmodeIntoBins(elsewhere, files, {}, reason, nullptr), 10) << reason;
    return SortOutputs(dir.File(name));
  };
  const FolderState resultA = resultOf(a, "a"), resultB = resultOf(b, "b");
  ASSERT_NE(resultA, resultB);
  const auto sort = [&](const SortJob& job) {
    std::string reason;
    EXPECT_EQ(SortListmodeIntoBins(job, files, {}, reason, nullptr), 10) << reason;
  };
  int n = 1;
  for (;; ++n) {
    SCOPED_TRACE("ended at rename " + std::to_string(n));
    sort(a);
    ASSERT_EQ(SortOutputs(out), resultA);
    const auto outcome = testing_support::RunWithRenameFault(n, "signal=SIGKILL", [&] {
      std::string reason;
      return SortListmodeIntoBins(b, files, {}, reason, nullptr) == 10 ? 0 : 1;
    });
    ASSERT_TRUE(outcome.started);
    if (outcome.Exited(0)) break;
    ASSERT_TRUE(outcome.Killed()) << outcome.status;
    const std::string states = GateStates(SortOutputs(out), resultA, resultB, 2);
    EXPECT_EQ(states.find("mixed"), std::string::npos) << states;
    sort(b);
    EXPECT_EQ(SortOutputs(out), resultB);
    EXPECT_TRUE(SortingFolders(out).empty());
    ASSERT_LT(n, 200);
    if (HasFailure()) return;  // one rename's account is enough
  }
  EXPECT_GT(n, 5);  // the record, the logs and the moves were each ended once
  EXPECT_EQ(SortOutputs(out), resultB);
}

// Two sorts into one folder at once: sort A is held (SIGSTOP, by strace) half way through putting its
// images in place over an earlier sort B; sort B started again meanwhile waits for the folder (it blocks
// on the folder's replacement lock, seen in /proc) until A's commit ends, then replaces A whole. Both
// sort every projection, and the folder holds exactly B's files, no lock file or staging folder either.
TEST_F(GatingSortTest, ASortStartedWhileAnotherPutsItsFilesInPlaceWaitsForItThenReplacesItWhole) {
  PK_REQUIRE_TOOL("strace");
  const SortJob a = ContinuousJob("cont", {10, 60, 20, 70, 30, 80, 40, 60, 60, 60});
  const SortJob b = ContinuousJob("cont", {10, 60, 20, 70, 30, 80, 40, 90, -0.1f, 100});
  const auto sortInChild = [&](const SortJob& job) {
    std::string reason;
    return SortListmodeIntoBins(job, files, {}, reason, nullptr) == 10 ? 0 : 1;
  };
  const auto exactly = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(out)) names.insert(entry.path().filename().string());
    return std::make_pair(names, SortOutputs(out));
  };
  ASSERT_EQ(sortInChild(b), 0);
  const auto resultB = exactly();
  // The third of A's files to move from its staging folder into the output folder.
  const testing_support::TracedCall thirdIn = testing_support::FindTracedCall(
      testing_support::RenamesOf([&] { return sortInChild(a); }, dir.File("renames.txt")), 3,
      testing_support::MovesInto(out, ".sorting-"));
  ASSERT_GT(thirdIn.number, 0) << "sort A moved no third file into place";
  ASSERT_EQ(sortInChild(b), 0);

  const auto runs = testing_support::RunWhileHeld(thirdIn, [&] { return sortInChild(a); }, [&] { return sortInChild(b); },
                                                  out + "/" + platform::FolderReplacementLock::kFileName);
  ASSERT_TRUE(runs.held);
  EXPECT_TRUE(runs.secondWaited) << "sort B did not wait while A put its files in place: " << runs.secondStatus;
  EXPECT_TRUE(runs.ExitedWith(runs.firstStatus, 0)) << runs.firstStatus;
  EXPECT_TRUE(runs.ExitedWith(runs.secondStatus, 0)) << runs.secondStatus;
  EXPECT_EQ(exactly(), resultB);
}

// A rename refused at any step (its record, a log, a move aside or into place) fails the sort with the
// system's reason, and the folder holds the earlier sort whole again; a refused move says so.
TEST_F(GatingSortTest, ARefusedRenamePutsTheEarlierSortBackAndSaysWhy) {
  PK_REQUIRE_TOOL("strace");
  const SortJob a = ContinuousJob("cont", {10, 60, 20, 70, 30, 80, 40, 60, 60, 60});
  const SortJob b = ContinuousJob("cont", {10, 60, 20, 70, 30, 80, 40, 90, -0.1f, 100});
  std::string reason;
  ASSERT_EQ(SortListmodeIntoBins(a, files, {}, reason, nullptr), 10) << reason;
  const FolderState resultA = SortOutputs(out);
  const std::string told = dir.File("reason.txt");
  int refusedSorts = 0, refusedMoves = 0;
  for (int n = 1; n < 200; ++n) {
    SCOPED_TRACE("refused rename " + std::to_string(n));
    const auto outcome = testing_support::RunWithRenameFault(n, "error=EIO", [&] {
      std::string why;
      SortReport report;
      const int32_t views = SortListmodeIntoBins(b, files, {}, why, &report);
      testing_support::WriteText(told, why);
      return report.kept ? 1 : views == 10 ? 0 : 2;
    });
    ASSERT_TRUE(outcome.started);
    if (outcome.Exited(0)) break;  // past the sort's last rename
    ASSERT_TRUE(outcome.Exited(1)) << outcome.status;
    ++refusedSorts;
    const std::string why = testing_support::ReadText(told);
    EXPECT_NE(why.find("Input/output error"), std::string::npos) << why;
    // A move into place that is refused says that the earlier files are back.
    if (why.find("Failed to move into place: " + out + "/cont") != std::string::npos ||
        why.find("Failed to move aside: " + out + "/cont") != std::string::npos) {
      ++refusedMoves;
      EXPECT_NE(why.find("The earlier files are in place again."), std::string::npos) << why;
    }
    EXPECT_EQ(SortOutputs(out), resultA) << why;
    EXPECT_TRUE(SortingFolders(out).empty());
    if (HasFailure()) return;
  }
  EXPECT_GT(refusedSorts, 5);
  EXPECT_GT(refusedMoves, 5);  // the earlier files' moves aside and the new files' moves in
}

// Sort B over sort A in the same prefix (4 and 6 images, then 4 and 5), sort A in place.
class SortOverSortA : public GatingSortTest {
 protected:
  void SetUp() override {
    GatingSortTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    a = ContinuousJob("cont", {10, 60, 20, 70, 30, 80, 40, 60, 60, 60});
    b = ContinuousJob("cont", {10, 60, 20, 70, 30, 80, 40, 90, -0.1f, 100});
    std::string reason;
    ASSERT_EQ(SortListmodeIntoBins(a, files, {}, reason, nullptr), 10) << reason;
  }
  // Sort B's second move of a file into place, read from strace's account of `sortB` run whole (sort A
  // is put in place again after it).
  testing_support::TracedCall SecondMoveIn(const std::function<int()>& sortB) {
    const testing_support::TracedCall call = testing_support::FindTracedCall(
        testing_support::RenamesOf(sortB, dir.File("renames.txt")), 2, testing_support::MovesInto(out, ".sorting-"));
    std::string reason;
    EXPECT_EQ(SortListmodeIntoBins(a, files, {}, reason, nullptr), 10) << reason;
    return call;
  }
  SortJob a, b;  // made in SetUp, once the output folder is known
};

// A move into place refused and the undo refused too (the second new file's move in and every move of
// its kind after it fail with EIO): the sort fails without claiming the earlier sort is back, names the
// folder that keeps the earlier files, and they are there as the earlier sort wrote them; the next sort
// into the folder (of another prefix) puts them back first, the earlier sort whole again.
TEST_F(SortOverSortA, ARefusedUndoNamesTheFolderThatKeepsTheEarlierSort) {
  PK_REQUIRE_TOOL("strace");
  const auto sortB = [&] {
    std::string why;
    SortReport report;
    const int32_t views = SortListmodeIntoBins(b, files, {}, why, &report);
    testing_support::WriteText(dir.File("reason.txt"), why);
    return report.kept ? 1 : views == 10 ? 0 : 2;
  };
  std::string reason;
  const FolderState resultA = SortOutputs(out);
  const testing_support::TracedCall secondIn = SecondMoveIn(sortB);
  ASSERT_GT(secondIn.number, 0) << "sort B moved no second file into place";

  const auto run = testing_support::RunWithRenamesRefusedFrom(secondIn, "EIO", sortB);
  ASSERT_TRUE(run.started);
  ASSERT_TRUE(run.Exited(2)) << run.status;  // failed, and not said to have kept the earlier sort in place
  const std::string why = testing_support::ReadText(dir.File("reason.txt"));
  EXPECT_NE(why.find("Possible reason: Input/output error."), std::string::npos) << why;
  const std::string kept = testing_support::KeptFolderNamedIn(why);
  ASSERT_TRUE(!kept.empty() && fs::is_directory(kept)) << why;
  // Each file of the earlier sort is in the folder or where the text says, unchanged.
  const FolderState inKept = SortOutputs(kept), inFolder = SortOutputs(out);
  EXPECT_FALSE(inKept.empty());
  for (const auto& [name, text] : resultA)
    EXPECT_TRUE((inFolder.count(name) && inFolder.at(name) == text) || (inKept.count(name) && inKept.at(name) == text))
        << name;

  SortJob other = a;
  other.outPrefix = dir.File("sorted/other");
  ASSERT_EQ(SortListmodeIntoBins(other, files, {}, reason, nullptr), 10) << reason;
  FolderState earlierNow;
  for (const auto& [name, text] : SortOutputs(out))
    if (name.rfind("cont", 0) == 0) earlierNow[name] = text;
  EXPECT_EQ(earlierNow, resultA);
  EXPECT_FALSE(fs::exists(kept));
}

// Sort B ended by the system right before its second move into place over sort A, and the file it had
// moved in written over by hand: the next sort leaves the folder as it is, the earlier files in the
// killed sort's hidden folder. That sort, failing before its commit under a real file-size limit, names
// the folder beside its own failure.
TEST_F(SortOverSortA, ASortFailingAfterAKillNamesTheFolderThatKeepsTheEarlierFiles) {
  PK_REQUIRE_TOOL("strace");
  const auto sortB = [&] {
    std::string why;
    return SortListmodeIntoBins(b, files, {}, why, nullptr) == 10 ? 0 : 1;
  };
  const testing_support::TracedCall secondIn = SecondMoveIn(sortB);
  ASSERT_GT(secondIn.number, 0) << "sort B moved no second file into place";
  // The file sort B put in place before it was ended.
  const std::string moved = testing_support::FileMovedInBeforeTheKill(secondIn, sortB, out);
  ASSERT_FALSE(moved.empty()) << "sort B put no file in place";
  testing_support::WriteText(moved, "copied over by hand");

  std::string reason;
  SortReport report;
  {
    const testing_support::FileSizeLimit limit(720);
    SortListmodeIntoBins(b, files, {}, reason, &report);
  }
  EXPECT_TRUE(report.kept);
  std::string kept;
  for (const auto& [name, entries] : SortingFolders(out))
    kept = platform::CanonicalPath(platform::JoinPath(platform::JoinPath(out, name), ".pallaskop-earlier"));
  ASSERT_TRUE(fs::is_directory(kept)) << "no folder keeps the earlier files";
  EXPECT_NE(reason.find(platform::KeptEarlierFilesText({{kept, platform::KeptEarlierFiles::Why::kFolderChanged}})),
            std::string::npos)
      << reason;
  EXPECT_EQ(testing_support::ReadText(moved), "copied over by hand");
}

}  // namespace
