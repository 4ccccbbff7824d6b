/*
 * Checks how an orthogonal export is planned and named: the slice step, image sizes and file
 * numbers for transaxial, coronal and sagittal series, square-pixel resampling, in-plane Z turns,
 * and the description text. The calibration test sends each case to a numpy script as one
 * comma-separated argument, reads back one line per case, and compares it with a line built the
 * same way from MakeValueMapping, HuMakerRange and MappedLogValues. The save-name tests cover
 * dataset and single-view suffixes and titles, stems of chosen paths, and bin prefixes rewritten
 * against files created in temporary folders.
 */
#include "voi_export/model/export_plan.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <sstream>

#include "platform/numbers.h"
#include "voi_export/model/save_names.h"
#include "test_support.h"

namespace {

// Sets only the size and pixel-size fields, so every other LoadedVolume field keeps its default,
// such as no VOI, no resizing and first sequence 0.
LoadedVolume Volume(int32_t w, int32_t h, int32_t d, float px, float py, float pz) {
  LoadedVolume v;
  v.width = w;
  v.height = h;
  v.slices = d;
  v.pixelX = px;
  v.pixelY = py;
  v.pixelZ = pz;
  return v;
}

// std::to_chars with no format gives the shortest text that reads back to the same float, so
// Python's float() parse and its later float32 cast recover the exact value. The result is not
// null-terminated, which is why the string is built from the range [text, ptr).
std::string Number(float v) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

}  // namespace

TEST(OrthogonalPlan, NumberingStepsAndSquarePixels) {
  // Slices twice as thick as the pixels: every second index, written at 10 um.
  LoadedVolume thick = Volume(64, 48, 20, 10, 10, 20);
  // With step 2 the file number of image k is 6 + 2k: 0, 1 and 2 give 6, 8 and 10. The count still
  // equals the 20 slices.
  thick.firstSequence = 6;
  const OrthogonalPlan tra = PlanOrthogonal(thick, kSaveTransaxial);
  EXPECT_EQ(tra.step, 2);
  EXPECT_EQ(tra.count, 20);
  EXPECT_EQ((std::vector<int32_t>{tra.FileIndex(kSaveTransaxial, 0), tra.FileIndex(kSaveTransaxial, 1),
                                  tra.FileIndex(kSaveTransaxial, 2)}),
            (std::vector<int32_t>{6, 8, 10}));
  // Both in-plane sizes come out at 10 um, so axis 0 means no axis needs resampling.
  EXPECT_EQ(SquarePixelsOf(tra.size1, tra.size2).axis, 0);

  // Coronal files run from the far end: row 0 is file 99, the last row file 0.
  const OrthogonalPlan cor = PlanOrthogonal(Volume(30, 100, 40, 10, 10, 10), kSaveCoronal);
  // A coronal image spans X by Z, here 30 by 40, and there is one image for each of the 100 rows
  // in Y.
  EXPECT_EQ(cor.imageWidth, 30);
  EXPECT_EQ(cor.imageHeight, 40);
  // The file number is 100 - 1 - row, so row 0 gives 99 and row 99 gives 0.
  EXPECT_EQ(cor.FileIndex(kSaveCoronal, 0), 99);
  EXPECT_EQ(cor.FileIndex(kSaveCoronal, 99), 0);

  // Sagittal: H x D images, one per column.
  const OrthogonalPlan sag = PlanOrthogonal(Volume(30, 100, 40, 10, 10, 10), kSaveSagittal);
  EXPECT_EQ(sag.imageWidth, 100);
  EXPECT_EQ(sag.imageHeight, 40);
  EXPECT_EQ(sag.count, 30);

  // Within 0.0001 um the pixels count as square; beyond it the larger axis is resampled.
  EXPECT_EQ(SquarePixelsOf(10.0f, 10.00005f).axis, 0);
  // Sizes 10 and 25: the second axis is the larger one, so it is resampled down to 10, and the
  // ratio is 25 / 10 = 2.5.
  const SquarePixels tall = SquarePixelsOf(10.0f, 25.0f);
  EXPECT_EQ(tall.axis, 2);
  EXPECT_DOUBLE_EQ(tall.ratio, 2.5);
  EXPECT_EQ(tall.size2, 10.0f);

  // Unknown sizes (0, negative, NaN, infinite) neither step nor resample.
  for (const float unknown : {0.0f, -3.0f, NAN, INFINITY}) {
    // The streamed value names the failing size in the message, since the loop would otherwise
    // hide which of the four values failed.
    EXPECT_EQ(PlanOrthogonal(Volume(8, 8, 8, unknown, unknown, unknown), kSaveCoronal).step, 1) << unknown;
    EXPECT_EQ(SquarePixelsOf(unknown, 10.0f).axis, 0) << unknown;
  }
  // Slices thinner than the pixels cannot step: the export ends.
  EXPECT_EQ(PlanOrthogonal(Volume(8, 8, 8, 10, 10, 4), kSaveTransaxial).step, 0);
  // A zero-width volume also yields step 0, so the export does not start.
  EXPECT_EQ(PlanOrthogonal(Volume(0, 8, 8, 10, 10, 10), kSaveTransaxial).step, 0);
}

TEST(OrthogonalPlan, VoiAndResizedNumberingAndDescriptions) {
  LoadedVolume voi = Volume(20, 30, 10, 5, 5, 5);
  voi.voiMode = true;
  voi.voiX = 10;
  voi.voiY = 20;
  voi.voiZ = 30;
  voi.voiWidth = 20;
  voi.voiHeight = 30;
  voi.voiDepth = 10;
  voi.firstSequence = 2;
  voi.fullHeight = 200;
  // A transaxial VOI file number adds the VOI's Z origin to the first sequence: 2 + 30 = 32.
  EXPECT_EQ(PlanOrthogonal(voi, kSaveTransaxial).FileIndex(kSaveTransaxial, 0), 32);
  // Coronal numbering runs from the far end of the full-resolution height, less the VOI's Y
  // origin: 200 - 20 - 1 = 179.
  EXPECT_EQ(PlanOrthogonal(voi, kSaveCoronal).FileIndex(kSaveCoronal, 0), 200 - 20 - 1);
  // A sagittal VOI number is the VOI's X origin plus the column, 10 + 3 = 13; the first sequence
  // is not added.
  EXPECT_EQ(PlanOrthogonal(voi, kSaveSagittal).FileIndex(kSaveSagittal, 3), 13);
  // The VOI clause lists the VOI's width, height and depth, and the smoothing clause passed in is
  // appended unchanged after it.
  EXPECT_EQ(OrthogonalDescription(voi, kSaveCoronal, "Smoothed(Gauss,3). ", std::nullopt),
            "...COR. VOI(20,30,10). Smoothed(Gauss,3). ");

  LoadedVolume resized = Volume(50, 50, 25, 10, 10, 10);
  resized.factorX = resized.factorY = resized.factorZ = 2;
  resized.firstSequence = 9;
  // The first sequence 9 under factor 2 gives start 4, which equals 9 / 2 in integer division.
  EXPECT_EQ(PlanOrthogonal(resized, kSaveTransaxial).start, 4);
  // Unlike the coronal and sagittal texts, the transaxial text carries no view tag. A Z turn of 90
  // is written as 270.000 deg, which is 360 minus the angle, with three decimals.
  EXPECT_EQ(OrthogonalDescription(resized, kSaveTransaxial, "", 90.0), "...Resized(2x2x2):2D mean. Rotated around Z by 270.000 deg. ");
  // average3D changes only the mean clause, from "2D mean" to "3D mean".
  resized.average3D = true;
  EXPECT_EQ(OrthogonalDescription(resized, kSaveSagittal, "", std::nullopt), "...SAG. Resized(2x2x2):3D mean. ");
}

TEST(OrthogonalPlan, TurnAboutZ) {
  OrientationFrame frame;
  // An untouched frame has no Z rotation to report, so the optional is empty.
  EXPECT_FALSE(ZRotationOf(frame));
  frame.RotateAboutOwnAxis(float(30 * kFramePi / 180), 2);
  // A turn about the frame's own axis 2 alone reads back as a pure Z rotation, here 30 degrees to
  // within 1e-3.
  ASSERT_TRUE(ZRotationOf(frame));
  EXPECT_NEAR(*ZRotationOf(frame), 30.0, 1e-3);
  frame.RotateAboutOwnAxis(0.2f, 0);  // a tilt: the oblique export's
  EXPECT_FALSE(ZRotationOf(frame));
  // After the tilt the frame is no longer a pure Z turn, and a transaxial export then counts as
  // rotated.
  EXPECT_TRUE(ExportCountsAsRotated(kSaveTransaxial, frame));
  OrientationFrame inPlane;
  inPlane.RotateAboutOwnAxis(0.3f, 2);
  // A turn in the transaxial plane alone does not count as rotated for a transaxial export, but
  // the same frame does for a coronal one.
  EXPECT_FALSE(ExportCountsAsRotated(kSaveTransaxial, inPlane));
  EXPECT_TRUE(ExportCountsAsRotated(kSaveCoronal, inPlane));
  EXPECT_FALSE(ExportCountsAsRotated(kSaveSagittal, OrientationFrame()));
}

// The calibration carried into the files and the log, against a float32 transcription in numpy.
TEST(Calibration, HuRangeAndLogValuesMatchNumpy) {
  PK_REQUIRE_PYTHON("numpy");
  // One calibration and one display window per case, plus the output bit depth; the output depth
  // decides whether the top value is 255 or 65535.
  struct Case {
    Calibration c;
    DisplayWindow w;
    int outBits;
  };
  // The fields follow the order the loop below sends them in: dataset type, source bits,
  // eight-bit-in-memory, HU slope and intercept, inversion, the calibration minimum and maximum,
  // and no-min-max-scaling, then the window's min, max, low, high and two further fields. The
  // fourth case has slope 0, so the script expects no HU values, but dataset type 5 still gets log
  // values.
  const Case cases[] = {
      {{22, 16, false, 2.5f, -1000, 1, -0.002f, 0.05f, false}, {1000, 60000, 30, 200, 20, 50}, 8},
      {{22, 16, false, 2.5f, -1000, 1, -0.002f, 0.05f, true}, {0, 65535, 10, 255, 20, 50}, 16},
      {{20, 16, true, 0.8f, -1024, -1, 0.0f, 0.04f, false}, {0, 255, 12, 250, 21, 50}, 8},
      {{5, 8, false, 0, 0, 1, 0.0f, 0.02f, true}, {0, 255, 20, 200, 20, 50}, 8},
  };
  std::vector<std::string> argv;
  for (const Case& k : cases) {
    const Calibration& c = k.c;
    std::string a;
    for (const float v : {float(c.datasetType), float(c.sourceBits), float(c.eightBitInMemory), c.huSlope,
                          c.huIntercept, float(c.inversion), c.csMinimum, c.csMaximum, float(c.noMinMaxScaling),
                          k.w.min, k.w.max, float(k.w.low), float(k.w.high), float(k.outBits)})
      a += Number(v) + ",";
    // Each case becomes one argument of 14 numbers with a trailing comma, which the script strips
    // before it splits. Booleans travel as 0 and 1.
    argv.push_back(a);
  }
  const auto r = testing_support::RunPython(R"(
import sys, numpy as np
f = np.float32
for arg in sys.argv[1:]:
    t, sb, mem8, a, b, inv, cmin, cmax, nosc, mn, mx, low, high, ob = [float(x) for x in arg.rstrip(',').split(',')]
    a, b, cmin, cmax, mn, mx = f(a), f(b), f(cmin), f(cmax), f(mn), f(mx)
    out_max = 65535 if ob == 16 else 255
    lo = f(f(low) * f(mx - mn) / f(255)) + mn
    hi = f(f(high) * f(mx - mn) / f(255)) + mn
    G = f(255) if mem8 else (f(65535) if sb in (16, 32) else f(255))
    res = []
    if 20 <= t <= 24 and abs(a) > 1e-4:
        b0 = f(a * mn) + b
        s = f(f(a * mx) + b - b0) / G
        res += [int(np.trunc(f(lo * s) + b0)), int(np.trunc(f(hi * s) + b0))]
    else:
        res += ['-', '-']
    # The log's values in double precision over the float32 window ends.
    lo, hi, G, a, b, cmin, cmax = float(lo), float(hi), float(G), float(a), float(b), float(cmin), float(cmax)
    if (t == 5 or 20 <= t <= 24) and inv in (1, -1) and cmax - cmin > 1e-4:
        k = 1.0 if nosc else 6.283185
        value = lambda v: k * (cmin + v * (cmax - cmin) / G if inv == 1 else cmax - v * (cmax - cmin) / G)
        ends = sorted([value(lo), value(hi)])  # the lower first, also for inverted data
        res += ['%.6g' % f(ends[0]), '%.6g' % f(ends[1])]
    else:
        res += ['-', '-']
    if 20 <= t <= 24 and abs(a) > 1e-4:
        per_held = 65535.0 / 255.0 if (mem8 and sb in (16, 32)) else 1.0
        hu = lambda v: a * v * per_held + b
        res += ['%.6g' % f((hu(hi) - hu(lo)) / out_max), '%.6g' % f(hu(lo))]
    else:
        res += ['-', '-']
    print(' '.join(str(x) for x in res))
)",
                                            argv);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::istringstream lines(r.out);
  for (const Case& k : cases) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    // Source depths other than 8, such as 32, are mapped as 16-bit here, matching how the script
    // picks the gray scale for 16 and 32 bits.
    const ValueMapping m = MakeValueMapping(k.c.sourceBits == 8 ? 8 : 16, k.outBits, k.w);
    const auto hu = HuMakerRange(k.c, k.w, m);
    const ExportLogValues values = MappedLogValues(k.c, m);
    // HU ends are integers and compare as plain numbers. The four log values use %.6g, as the
    // script does after casting to float32, and an absent value becomes "-" on both sides.
    std::string ours = hu ? std::to_string(hu->first) + " " + std::to_string(hu->second) : "- -";
    for (const auto& v : {values.newMinimum, values.newMaximum, values.huSlope, values.huIntercept}) {
      ours += " " + (v ? platform::FormatC("%.6g", double(*v)) : std::string("-"));
    }
    // Both sides produce six space-separated fields, HU low and high, new minimum and maximum, and
    // HU slope and intercept, so any drift in one field fails the whole line.
    EXPECT_EQ(ours, line);
  }
}

TEST(SaveNames, SuffixesTitlesAndNumbers) {
  SaveNameState full;
  // The fields here are the VOI flag, the three VOI origins, and then the resize factors in X, Y
  // and Z.
  SaveNameState rs2{false, 0, 0, 0, 2, 2, 2};
  SaveNameState rsX{false, 0, 0, 0, 2, 1, 1};
  SaveNameState voi{true, 10, 20, 30, 1, 1, 1};
  const struct {
    SaveOrientation o;
    SaveNameState s;
    const char* suffix;
    const char* title;
  } datasets[] = {
      {kSaveCoronal, full, "_Cor", "Save coronal(X-Z) images as a new dataset"},
      {kSaveCoronal, rs2, "_RS2_Cor", "Save resampled coronal(X-Z) images as a new dataset"},
      {kSaveSagittal, rs2, "_RS2_Sag", "Save resamped sagittal(Z-Y) images as a new dataset"},
      {kSaveTransaxial, rs2, "_RS2_Tra", "Save resamped transaxial(X-Y) images(smoothed) as a new dataset"},
      {kSaveCoronal, rsX, "_RS2_Cor", "Save resampled coronal(X-Z) images as a new dataset"},
      {kSaveSagittal, rsX, "_Sag", "Save sagittal(Z-Y) images as a new dataset"},
      {kSaveTransaxial, rsX, "_Tra", "Save transaxial(X-Y) images(smoothed) as a new dataset"},
      {kSaveCoronal, voi, "_x10y20z30_Cor", "Save VOI in coronal(X-Z) view as a new dataset"},
      {kSaveTransaxial, voi, "_x10y20z30_Tra", "Save VOI(smoothed) in transaxial(X-Y) view as a new dataset"},
  };
  for (const auto& c : datasets) {
    // A factor of 2 in X alone tags only the coronal name with _RS2; the sagittal and transaxial
    // names stay plain. A VOI puts its origin as _x10y20z30 before the view tag.
    const SuffixAndTitle st = DatasetSuffixAndTitle(c.o, c.s);
    EXPECT_EQ(st.suffix, c.suffix);
    EXPECT_EQ(st.title, c.title);
  }

  const SingleViewPoint row5{7, 5, 3, 100, 0, 1};
  EXPECT_EQ(SingleViewNumber(kSaveCoronal, voi, row5), 94);
  // A single-view suffix is the dataset suffix with the number appended straight after the view
  // tag.
  EXPECT_EQ(SingleViewSuffixAndTitle(kSaveCoronal, voi, 94).suffix, "_x10y20z30_Cor94");
  EXPECT_EQ(SingleViewSuffixAndTitle(kSaveCoronal, voi, 94).title,
            "Save current partial coronal(X-Z) view as a single image");
  EXPECT_EQ(SingleViewNumber(kSaveSagittal, full, row5), 7);
  EXPECT_EQ(SingleViewSuffixAndTitle(kSaveSagittal, rs2, 7).suffix, "_RS2_Sag7");
  // Without VOI or resizing, a transaxial single view is tagged _TraSng rather than _Tra.
  EXPECT_EQ(SingleViewSuffixAndTitle(kSaveTransaxial, full, 4).suffix, "_TraSng4");
  EXPECT_EQ(SingleViewSuffixAndTitle(kSaveTransaxial, rs2, 4).title, "Save current transaxial(X-Y) view as a single image");
  // Transaxial numbers: the file sequence of slice z, over the series' step; a one-image volume has step 0.
  EXPECT_EQ(SingleViewNumber(kSaveTransaxial, full, {0, 0, 3, 10, 100, 2}), 53);
  // The rule stated above: the file sequence of slice z over the series' step. With step 1 on a
  // resampled set the number is the same 53 as the full set gives with step 2.
  EXPECT_EQ(SingleViewNumber(kSaveTransaxial, rs2, {0, 0, 3, 10, 100, 1}), 53);
  EXPECT_EQ(SingleViewNumber(kSaveTransaxial, voi, {0, 0, 3, 10, 100, 2}), 166);
  // With step 0, as in a one-image volume, the number is 7.
  EXPECT_EQ(SingleViewNumber(kSaveTransaxial, full, {0, 0, 0, 10, 7, 0}), 7);

  // Only the last extension is dropped. A dot in a folder name is not an extension, so /d.v2/scan
  // stays whole, and backslash paths split the same way.
  EXPECT_EQ(StemOfChosen("/d/bone_rec_Cor.bmp"), "/d/bone_rec_Cor");
  EXPECT_EQ(StemOfChosen("/d.v2/scan_TraSng1234.tiff"), "/d.v2/scan_TraSng1234");
  EXPECT_EQ(StemOfChosen("/d.v2/scan"), "/d.v2/scan");
  EXPECT_EQ(StemOfChosen("C:\\d\\a.b.png"), "C:\\d\\a.b");
}

// A binned dataset's saves carry the prefix of the bin on display: a time-bin or gate segment is
// rewritten for that bin (bins counted on disk), any other name keeps its prefix.
TEST(SaveNames, PrefixOfTheBinOnDisplay) {
  // dir holds three bins of one series, while lone holds a single file, so the number of bins
  // found on disk differs between them.
  testing_support::TempDir dir, lone;
  // The files are left empty because only their names are looked at here.
  for (const char* name : {"lm~0000~0007.tif", "lm~0001~0007.tif", "lm~0002~0007.tif"})
    testing_support::WriteText(dir.File(name), "");
  testing_support::WriteText(lone.File("solo~0000~0007.tif"), "");
  const struct {
    std::string path;
    int8_t digits;
    int32_t bin;
    const char* prefix;
  } cases[] = {
      {dir.File("lm~0001~0007.tif"), 4, 2, "lm~0002~"},
      {dir.File("lm~0001~0007.tif"), 4, -1, "lm~0001~"},
      {lone.File("solo~0000~0007.tif"), 4, 2, "solo~0000~"},  // one bin on disk: the name as it is
      {"/d/rat~#0310~x0012.bmp", 4, 5, "rat~#0510~x"},
      {"/d/rat~#0310~x0012.bmp", 4, -1, "rat~#0310~x"},
      {"/d/rat~#0310~x00000012.bmp", 8, 4, "rat~#0410~x"},
      {"/d/scan0000.tif", 4, 3, "scan"},
      {"/d/scan.tif", 4, 3, "scan"},
  };
  // Bin 2 rewrites lm~0001~ to lm~0002~, and bin -1 keeps the prefix. Paths under /d are never
  // created, yet their #-segment is rewritten: bin 5 turns #0310 into #0510, and the 8-digit case
  // takes bin 4 the same way. Plain names lose only their trailing digits, so scan0000 becomes
  // scan.
  for (const auto& c : cases) EXPECT_EQ(BinOnDisplayPrefix(c.path, c.digits, c.bin), c.prefix) << c.path << " " << c.bin;
}
