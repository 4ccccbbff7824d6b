// Opening a dataset: refusals and failures, 2D and 3D opens with what the frame and view are told, the
// last-used VOI from the log, and the bins of gated, sub-scan and time-bin datasets.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "document/open_dialog_logic.h"
#include "document_fixture.h"
#include "half_replaced_folder.h"
#include "image_fixtures.h"
#include "pipe_reader.h"
#include "formats/bmp.h"
#include "platform/numbers.h"
#include "platform/prompts.h"
#include "volume_fixtures.h"
#include "watched_child.h"

using namespace volume_fixtures;
using platform::PromptScript;
using testing_support::TempDir;

namespace {

// Gives the sample at column x, row y and image z as x + 3y + 5z, wrapped to 0..255, so that
// neighbouring pixels and images differ. For example, (1, 2, 3) gives 1 + 6 + 15 = 22.
uint16_t Ramp(int x, int y, int z) { return uint16_t((x + 3 * y + 5 * z) % 256); }

// The log that CrossSections writes beside each series it makes, with a [System] and a
// [Reconstruction] section.
const char* kReconstructionLog = "[System]\nScanner=TARVOLT1172A\n[Reconstruction]\nReconstruction Program=pyramo\n";

// Each test gets one document on the shared host, a temporary folder for its files, and a
// subscriber that records what the document tells its panes.
class OpenDatasetTest : public DocumentTest {
 protected:
  // Declared before events, so it is built first; events is constructed with doc.get() and would
  // otherwise receive a null document.
  std::unique_ptr<CPallaskopDoc> doc = MakeDocument(&host);
  TempDir dir;
  RecordingSubscriber events{nullptr, doc.get()};  // the ROIs set, with their settings
  // Points the document's temporary folder at this test's folder and turns the reference shadow
  // off before any open, then starts recording events.
  void SetUp() override {
    doc->EditPrefs([&](Preferences& p) {
      p.sTempDir = dir.Path();
      p.bShowRefShadow = 0;
    });
    doc->Subscribe(&events);
  }
  // Members are destroyed in reverse order, so events goes before doc; unsubscribing here keeps
  // the document from holding a pointer to a destroyed subscriber.
  void TearDown() override { doc->Unsubscribe(&events); }
  // A reconstructed series "<prefix>NNNN.tif" with the log "<prefix>.log".
  Series CrossSections(const std::string& prefix, int count, int width, int height) {
    // Writes count images of width x height through Ramp, then the log named after the prefix, so
    // the series opens with that log beside it.
    Series series = WriteTiffSeries(dir.Path(), prefix, count, width, height, 1, Ramp);
    testing_support::WriteText(dir.Path() + "/" + prefix + ".log", kReconstructionLog);
    return series;
  }
  std::string Last(const std::string& prefix) const {
    const auto found = host.CallsStartingWith(prefix);
    return found.empty() ? std::string("<none>") : found.back();
  }
  // Same as Last, for the ROI events the panes were sent.
  std::string LastRoi() const {
    const auto found = events.EventsStartingWith("PaneRoi ");
    return found.empty() ? std::string("<none>") : found.back();
  }
};

TEST_F(OpenDatasetTest, FailuresCloseTheDocumentAndShowTheirReasonsOnce) {
  CrossSections("good", 3, 8, 6);
  const Series uneven = CrossSections("uneven", 3, 8, 6);
  // Writes a 9-pixel-wide image and moves it over the third image of "uneven", so the series has
  // one image wider than the others. Only the 3D case with the integrity check turned on is
  // expected to notice.
  WriteTiffSeries(dir.Path(), "uneven_tmp", 1, 9, 6, 1, Ramp);
  std::filesystem::rename(dir.Path() + "/uneven_tmp0000.tif", dir.Path() + "/uneven0002.tif");
  testing_support::WriteText(dir.Path() + "/bad.hdr", "not an interfile header\n");
  // Images of 32 bits per pixel in BMP files: recognised, but no depth that the document reads.
  const std::vector<uint8_t> wide(8 * 6 * 4, 9);
  for (const char* name : {"/deep0000.bmp", "/deep0001.bmp"}) {
    int32_t err = 0;
    ASSERT_EQ(WriteBmp((dir.Path() + name).c_str(), wide.data(), 8, 6, 10, 10, 0, nullptr, nullptr, &err, 4), 1);
  }
  // A first image whose pixels lie beyond its end: the header reads, the image does not.
  const Series cut = CrossSections("cut", 3, 8, 6);
  // The TIFF header holds the first IFD's offset in bytes 4 to 7. The IFD starts with a 2-byte
  // entry count, followed by 12-byte entries. The copies take the host's byte order, which matches
  // the little-endian file that the match on 0x11, 0x01 expects.
  std::vector<uint8_t> bytes = testing_support::ReadBytes(cut.first);
  uint32_t ifd = 0;
  std::memcpy(&ifd, &bytes[4], 4);
  uint16_t entries = 0;
  std::memcpy(&entries, &bytes[ifd], 2);
  for (uint32_t at = ifd + 2; at < ifd + 2 + 12u * entries; at += 12)
    if (bytes[at] == 0x11 && bytes[at + 1] == 0x01) {  // StripOffsets, one strip: its offset is the value
      // The strip offset becomes the file size plus 100; for a 300-byte file that is 400, past the
      // end, so the header still parses but no pixels can be read.
      const uint32_t beyond = uint32_t(bytes.size()) + 100;
      std::memcpy(&bytes[at + 8], &beyond, 4);
    }
  testing_support::WriteBytes(cut.first, bytes.data(), bytes.size());

  // One failure: the file to open, the mode passed to the open, whether the integrity check is on,
  // and the start of the error text.
  struct Case {
    const char* name;
    std::string file;
    int32_t mode3D;
    bool checkIntegrity;
    const char* textStart;  // the box's text begins so
  };
  // gone0000.tif is never written, so its open finds no file.
  const Case cases[] = {
      {"Interfile header unreadable", dir.Path() + "/bad.hdr", -1, false,
       "Failed to retrieve information for the given raw data format: "},
      {"file gone before the open", dir.Path() + "/gone0000.tif", -1, false, "\nFile not found: "},
      {"first image header unreadable", dir.Path() + "/deep0000.bmp", -1, false,
       "Invalid BMP (32-bit) format. Only 1-, 8-, 24-bit are allowed.\nFailed to read file header from "},
      {"series inconsistent before 3D", uneven.first, 1, true, "Failed to read for 3D viewing. \n"},
      {"2D loader failed", cut.first, -1, false, "\nFailed reading data from "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the host's calls, so that Last sees only this case's title and status.
    host.calls.clear();
    doc->EditPrefs([&](Preferences& p) { p.bCheckIntegrity = c.checkIntegrity ? 1 : 0; });
    {
      // The script answers the single expected box with OK; because it is scoped, the quiet open
      // below gets a fresh script.
      PromptScript script;
      script.AnswerMessage(platform::kIdOk);
      EXPECT_EQ(doc->OpenDataset(c.file.c_str(), c.mode3D, 0, 4, false, true), kOpenFailedShown);
      ASSERT_EQ(script.Asked().size(), 1u);
      EXPECT_EQ(script.Asked()[0].message.title, "Error!");
      // rfind with position 0 returning 0 means the text starts with textStart.
      EXPECT_EQ(script.Asked()[0].message.text.rfind(c.textStart, 0), 0u) << script.Asked()[0].message.text;
    }
    // After any of these failures the document is closed: it has no viewing mode and no file name,
    // its reading flag is cleared, the frame is untitled, and the first status field is empty.
    EXPECT_EQ(doc->Dataset().ViewingMode, kViewNone);
    EXPECT_EQ(doc->Dataset().sFileName, "");
    EXPECT_EQ(doc->Busy().ReadingFlag.load(), 0);
    EXPECT_EQ(Last("SetFrameTitle"), "SetFrameTitle Pallaskop - Untitled");
    EXPECT_EQ(Last("SetStatusText 1"), "SetStatusText 1|");
    // Without messages the same failure is quiet.
    PromptScript quiet;
    // Passing false for showing messages turns the same failure into kOpenFailedQuietly, with no
    // box asked.
    EXPECT_EQ(doc->OpenDataset(c.file.c_str(), c.mode3D, 0, 4, false, false), kOpenFailedQuietly);
    EXPECT_TRUE(quiet.Asked().empty());
  }
}

// A 3D load that fails tells the user itself (here: no memory for the volume, and disk refused); the
// open adds no box of its own, whether it shows its messages or not, and closes the document.
TEST_F(OpenDatasetTest, AFailedThreeDimensionalLoadIsReportedByTheLoaderAlone) {
  const Series series = CrossSections("bone", 4, 8, 6);
  // Keeping the volume in memory makes the 3D open allocate it, and the stubbed memory report
  // below makes that allocation fail.
  doc->EditPrefs([&](Preferences& p) { p.bKeepInMemory = 1; });
  // Replaces the document's memory query with a fixed report of 1 << 20 and 16, so the result does
  // not depend on the machine the test runs on.
  doc->SetMemoryStatus([] { return platform::PhysicalMemory{1 << 20, 16}; });
  for (const bool showMessages : {true, false}) {
    SCOPED_TRACE(showMessages);
    PromptScript script;
    // The first box, "Attention!", is answered Cancel, which refuses the disk; the loader's
    // "Error!" box is then answered OK.
    script.AnswerMessage(platform::kIdCancel).AnswerMessage(platform::kIdOk);
    // Both with and without messages, the result is kOpenFailedQuietly, because the loader has
    // already told the user.
    EXPECT_EQ(doc->OpenDataset(series.first.c_str(), 1, 0, 4, false, showMessages), kOpenFailedQuietly);
    ASSERT_EQ(script.Asked().size(), 2u);
    EXPECT_EQ(script.Asked()[0].message.title, "Attention!");
    EXPECT_EQ(script.Asked()[1].message.title, "Error!");
    EXPECT_EQ(script.Asked()[1].message.text.rfind("failed loading: Failed to allocate ", 0), 0u)
        << script.Asked()[1].message.text;
    EXPECT_EQ(doc->Dataset().ViewingMode, kViewNone);
    EXPECT_EQ(doc->Dataset().b3DLoaded, 0);
    EXPECT_EQ(Last("SetFrameTitle"), "SetFrameTitle Pallaskop - Untitled");
  }
}

// A named pipe that nobody writes (or a device, or a folder) in the place of one of the dataset's files
// refuses the open at once, naming the file and what it is, before any image is loaded: one "Error!"
// box, no load begun. Each open runs in a watched child, so a reader that waits fails the case.
TEST_F(OpenDatasetTest, AFileThatIsNotARegularFileRefusesTheOpenAtOnce) {
  CrossSections("mid", 6, 8, 6);
  CrossSections("pipelog", 4, 8, 6);
  CrossSections("zerolog", 4, 8, 6);
  CrossSections("dirlog", 4, 8, 6);
  // Four f4f images and an Interfile volume (header plus raw data) join the TIFF series, so that
  // every reader meets one file that is not a regular file.
  for (int z = 0; z < 4; ++z) WriteF4f(dir.File(platform::FormatC("flo%04d.f4f", z)), 8, 6, 32, 0, 100);
  WriteInterfileVolume(dir.Path(), "vol", 8, 6, 4, 2, 0, [](int z, int i) { return uint16_t(z * 100 + i); });
  // Removes the file, then puts the other kind of file in its place; the ASSERTs stop the test if
  // either step fails.
  const auto replace = [](const std::string& file, const std::function<bool(const std::string&)>& make) {
    return std::filesystem::remove(file) && make(file);
  };
  const auto pipe = [](const std::string& file) { return testing_support::MakeNamedPipe(file); };
  ASSERT_TRUE(replace(dir.File("mid0003.tif"), pipe));
  ASSERT_TRUE(replace(dir.File("pipelog.log"), pipe));
  ASSERT_TRUE(replace(dir.File("flo0002.f4f"), pipe));
  ASSERT_TRUE(replace(dir.File("vol.raw"), pipe));
  // A symbolic link to /dev/zero: the open is expected to name it "a device", so the check looks
  // at what the link leads to.
  const auto zero = [](const std::string& file) { return ::symlink("/dev/zero", file.c_str()) == 0; };
  ASSERT_TRUE(replace(dir.File("zerolog.log"), zero));
  ASSERT_TRUE(replace(dir.File("dirlog.log"), [](const std::string& f) { return ::mkdir(f.c_str(), 0755) == 0; }));
  // Each case gives the file that is opened, the mode, the file the refusal must name, and the
  // kind of file the refusal must call it.
  const struct {
    const char* name;
    const char* open;
    int32_t mode3D;
    const char* refused;
    const char* kind;
  } cases[] = {
      {"a named pipe as a middle TIFF", "mid0000.tif", 1, "mid0003.tif", "a named pipe"},
      {"a named pipe as the log", "pipelog0000.tif", -1, "pipelog.log", "a named pipe"},
      {"a device as the log", "zerolog0001.tif", 1, "zerolog.log", "a device"},
      {"a folder as the log", "dirlog0000.tif", -1, "dirlog.log", "a folder"},
      {"a named pipe as a middle f4f", "flo0000.f4f", 1, "flo0002.f4f", "a named pipe"},
      {"a named pipe as the Interfile data", "vol.hdr", 1, "vol.raw", "a named pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The open runs in a watched child process. Its result, viewing mode, 3D flag and every box
    // are returned as one text, and ended stays false if the child never finishes.
    const testing_support::ChildOutcome outcome = testing_support::RunWatched([&] {
      doc->EditPrefs([](Preferences& p) { p.bCheckIntegrity = 0; });
      PromptScript script;
      script.AnswerMessage(platform::kIdOk);
      const int32_t result = doc->OpenDataset(dir.File(c.open).c_str(), c.mode3D, 0, 4, false, true);
      std::string told = std::to_string(result) + " " + std::to_string(doc->Dataset().ViewingMode) + " " +
                         std::to_string(doc->Dataset().b3DLoaded);
      for (const auto& asked : script.Asked()) told += "\n[" + asked.message.title + "] " + asked.message.text;
      return told;
    });
    ASSERT_TRUE(outcome.ended) << "the open waited on the file";
    // The expected text reads kOpenFailedShown, then viewing mode 0 and no 3D load, then exactly
    // one "Error!" box naming the refused file.
    EXPECT_EQ(outcome.text, std::to_string(kOpenFailedShown) + " 0 0\n[Error!] \nThe file " + dir.File(c.refused) +
                                " is " + c.kind + ", not a regular file. ");
  }
}

// A save of A's 4 images over B's 2, killed at its 4th move in (three images of A in the folder, no log),
// then the third image of A selected in the open dialog: the selection puts the folder back (B whole),
// and that image, a file of the undone save, is gone. The open of it that follows, and a later one, are
// refused naming the file and why, not only as a file not found.
TEST_F(OpenDatasetTest, AFileAnOpenDialogsSelectionTookBackWithItsSaveIsRefusedSayingWhy) {
  // The save's moves are found by tracing it, so the test needs strace.
  PK_REQUIRE_TOOL("strace");
  // The prefix passed to both the traced and the killed save.
  constexpr const char* kPrefix = ".open-saving-";
  testing_support::TempDir elsewhere;
  testing_support::WriteSeries(dir.Path(), "B", 2);
  // A first save of A's four images over B's two is traced. The returned call is its fourth move
  // into the folder, and its account is kept in the other folder.
  const testing_support::TracedCall fourthIn =
      testing_support::MoveInOfASave(dir.Path(), kPrefix, "A", 4, 4, elsewhere.File("account"));
  // Empties the folder and writes B again, so the save that is killed starts from the same folder
  // the traced one did.
  for (const platform::FoundFile& f : platform::FindFiles(dir.Path(), "*")) ::unlink(dir.File(f.name).c_str());
  testing_support::WriteSeries(dir.Path(), "B", 2);
  ASSERT_TRUE(testing_support::SaveKilledAt(dir.Path(), kPrefix, "A", 4, fourthIn));
  // SeriesImage(2) is the third image, counting from 0; it must exist before the dialog sees it.
  const std::string third = dir.File(testing_support::SeriesImage(2));
  ASSERT_TRUE(platform::IsFile(third));

  OpenDialogLogic dialog;
  dialog.InitDialog();
  // Selecting the file makes the dialog put the folder back, and the selection is not taken: the
  // image is gone, and B's log is back as it was.
  EXPECT_FALSE(dialog.UpdateSelection(third));
  EXPECT_FALSE(platform::PathExists(third));
  EXPECT_EQ(testing_support::ReadText(dir.File("Bone1.log")), "series=B\ncount=2\n");
  // Two opens, so that the reason is still given on a later open and not only on the first one
  // after the folder was put back.
  for (int open = 0; open < 2; ++open) {
    EXPECT_EQ(doc->OpenDataset(third.c_str(), -1, 0, 4, false, false), kOpenFailedQuietly);
    EXPECT_NE(doc->OpenFailureText().find("File not found: " + third +
                                          ". A save into its folder was interrupted; the folder was put back as it "
                                          "was before that save"),
              std::string::npos)
        << doc->OpenFailureText();
  }
}

TEST_F(OpenDatasetTest, AnUnknownExtensionLeavesTheOpenDatasetAlone) {
  const Series series = CrossSections("good", 1, 8, 6);
  // A good dataset is opened first, so the test can show that the refused open leaves it open.
  ASSERT_EQ(doc->OpenDataset(series.first.c_str(), -1, 0, 4, false, true), kOpenDone);
  // Clears the host's calls, so that the beep is the only call the refused open makes.
  host.calls.clear();
  PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  const std::string odd = dir.Path() + "/notes.xyz";
  EXPECT_EQ(doc->OpenDataset(odd.c_str(), -1, 0, 4, false, true), kOpenFailedShown);
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].message.text,
            "File " + odd +
                " has unknown file extension. \nValid file extensions are bmp, tif, jpg, png, dcm and f4f(with "
                "limited support).");
  EXPECT_EQ(host.calls, std::vector<std::string>{"Beep 4000 300"});
  EXPECT_EQ(doc->Dataset().sFileName, series.first);
  EXPECT_EQ(doc->Dataset().ViewingMode, kView2D);
}

TEST_F(OpenDatasetTest, TwoDimensionalOpenTitlesAndBoxesTheImage) {
  const Series series = CrossSections("slice", 1, 50, 40);
  PromptScript script;
  // Mode 0 opens the single image in 2D.
  EXPECT_EQ(doc->OpenDataset(series.first.c_str(), 0, 0, 4, false, true), kOpenDone);
  EXPECT_EQ(doc->Dataset().ViewingMode, kView2D);
  EXPECT_EQ(doc->View().ValueUnit, kUnitGrey);
  EXPECT_EQ(doc->Prefs().bFitToScreen, 1);
  // The latest folder is stored with a trailing slash.
  EXPECT_EQ(doc->Prefs().sLatestDir, dir.Path() + "/");
  // The open's own texts come first; the 2D title of the image follows them.
  EXPECT_EQ(host.CallsStartingWith("SetStatusText 1").front(), "SetStatusText 1|");
  EXPECT_EQ(host.CallsStartingWith("SetStatusText 3").front(), "SetStatusText 3|");
  EXPECT_EQ(host.CallsStartingWith("SetFrameTitle").front(), "SetFrameTitle Pallaskop - slice0000.tif");
  // A tenth of each side, rounded, is left out; the box is locked while ROIs are off.
  EXPECT_EQ(LastRoi(), "PaneRoi 2D state=-1 edit=0 shape=1 outline=1 box=5,4,45,36");
  EXPECT_EQ(events.events.back(), "DisplayChanged layout");
  // The open tells the panes through events; it never calls the host's image update.
  EXPECT_TRUE(host.CallsStartingWith("Update_Image_View").empty());
  // The reading state covers the open: set first, cleared before the panes are told.
  std::vector<std::string> busy;
  // Only the BusyChanged events are kept, in the order they were sent.
  for (const std::string& e : events.events)
    if (e.rfind("BusyChanged", 0) == 0) busy.push_back(e);
  EXPECT_EQ(busy, (std::vector<std::string>{"BusyChanged 1", "BusyChanged 0"}));
}

TEST_F(OpenDatasetTest, ThreeDimensionalOpenShowsTheCentreAndBoxesTheVolume) {
  const Series series = CrossSections("bone", 10, 20, 16);
  // Down-sampling by 2 in x and y turns 20 x 16 images into a volume 10 wide and 8 high; the 10
  // images stay 10 slices.
  MutableDataset(*doc).iResizeX = MutableDataset(*doc).iResizeY = 2;
  PromptScript script;
  EXPECT_EQ(doc->OpenDataset(series.first.c_str(), 1, 0, 4, false, true), kOpenDone);
  EXPECT_EQ(doc->Dataset().ViewingMode, kView3D);
  EXPECT_EQ(doc->Dataset().iVolWidth, 10);
  EXPECT_EQ(doc->Dataset().iVolHeight, 8);
  EXPECT_EQ(Last("SetStatusText 1"), "SetStatusText 1|3D(disk):2D resize(2,2,1)");
  EXPECT_EQ(Last("SetFrameTitle"), "SetFrameTitle Pallaskop - bone");
  // The document cuts the views at the centre itself (4, 3 in the down-sampled volume, slice 4).
  EXPECT_EQ(Last("StopAnimation"), "StopAnimation 0");
  // The centre fits (n - 1) / 2 truncated: (10 - 1) / 2 = 4, (8 - 1) / 2 = 3, and (10 - 1) / 2 = 4
  // for the slices.
  EXPECT_EQ(doc->View().iPoiX, 4);
  EXPECT_EQ(doc->View().iPoiY, 3);
  EXPECT_EQ(doc->View().iPoiZ, 4);
  EXPECT_EQ(doc->Prefs().bShowCoronal, 1);
  EXPECT_EQ(doc->Prefs().bShowSagittal, 1);
  const auto boxes = events.EventsStartingWith("PaneRoi ");
  // Each pane's box leaves a rounded tenth of each side: for the 10 x 8 transverse pane that is 1
  // and 0.8, rounded to 1, giving 1, 1 to 9, 7.
  EXPECT_EQ(boxes, (std::vector<std::string>{"PaneRoi TRA state=-1 edit=0 shape=1 outline=1 box=1,1,9,7",
                                             "PaneRoi COR state=-1 edit=0 shape=1 outline=1 box=1,1,9,9",
                                             "PaneRoi SAG state=-1 edit=0 shape=1 outline=1 box=1,1,9,7"}));
}

TEST_F(OpenDatasetTest, TheLastUsedVoiOfTheLogIsTakenWhenItFits) {
  const Series series = CrossSections("bone", 10, 20, 16);
  MutableDataset(*doc).iResizeX = MutableDataset(*doc).iResizeY = 2;
  // The first open only reads the pixel sizes, which record needs to write its values.
  ASSERT_EQ(doc->OpenDataset(series.first.c_str(), 1, 0, 4, false, false), kOpenDone);
  // The volume's voxel size: x and y doubled by the down-sampling, and the slice size taken as
  // fPixelSizeX.
  const float px = doc->Dataset().fPixelSizeX * 2, py = doc->Dataset().fPixelSizeY * 2, pz = doc->Dataset().fPixelSizeX;
  ASSERT_GT(px, 0);
  // Origin, size and dimensions in micrometres, as the log stores them.
  const auto record = [&](std::initializer_list<double> v) {
    std::string text;
    int i = 0;
    for (double value : v) {
      const float pixel = i % 3 == 0 ? px : i % 3 == 1 ? py : pz;
      text += (i == 0 ? "" : i % 3 == 0 ? "; " : ", ") + platform::FormatC("%.6f", value * double(pixel));
      ++i;
    }
    return text;
  };
  // Origin 2, 1, 3, size 4, 5, 6 and dimensions 10, 8, 10, which match the down-sampled volume.
  const std::string fits = record({2, 1, 3, 4, 5, 6, 10, 8, 10});
  const std::vector<std::string> fitted = {"PaneRoi TRA state=-1 edit=0 shape=1 outline=1 box=2,2,6,7",
                                           "PaneRoi COR state=-1 edit=0 shape=1 outline=1 box=2,1,6,7",
                                           "PaneRoi SAG state=-1 edit=0 shape=1 outline=1 box=3,2,9,7"};
  struct Case {
    const char* name;
    std::string general, registration;
    bool taken;
  };
  // Each case writes one VOI record, and taken says whether the panes get its boxes.
  const Case cases[] = {
      {"general VOI", fits, "", true},
      {"the 3D-registration VOI when the general one is missing", "", fits, true},
      {"eight values", record({2, 1, 3, 4, 5, 6, 10, 8}), "", false},
      {"a zero size", record({2, 1, 3, 0, 5, 6, 10, 8, 10}), "", false},
      {"a negative size", record({2, 1, 3, -2, 5, 6, 10, 8, 10}), "", false},
      {"another dataset's size", record({2, 1, 3, 4, 5, 6, 14, 8, 10}), "", false},
      {"beyond the volume", record({7, 1, 3, 4, 5, 6, 10, 8, 10}), "", false},
      // Numbers that fit 32 bits but whose sums do not.
      {"a box ending beyond 32 bits", record({2147483640, 1, 3, 10, 5, 6, 10, 8, 10}), "", false},
      {"dimensions 32 bits away", record({2, 1, 3, 4, 5, 6, -2147483647, 8, 10}), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string log = kReconstructionLog;
    // The general VOI goes under [Last-used Parameters] and the registration VOI under
    // [Co-registration]; an empty one is left out.
    if (!c.general.empty()) log += "[Last-used Parameters]\nLast-used General VOI=" + c.general + "\n";
    if (!c.registration.empty()) log += "[Co-registration]\nLast-used 3D Registration VOI=" + c.registration + "\n";
    testing_support::WriteText(dir.Path() + "/bone.log", log);
    host.calls.clear();
    events.events.clear();
    ASSERT_EQ(doc->OpenDataset(series.first.c_str(), 1, 0, 4, false, false), kOpenDone);
    const auto boxes = events.EventsStartingWith("PaneRoi ");
    // The open always sends the three default boxes; a VOI that is taken sends three more, which
    // must be the fitted ones.
    ASSERT_EQ(boxes.size(), c.taken ? 6u : 3u);
    if (c.taken) EXPECT_EQ(std::vector<std::string>(boxes.begin() + 3, boxes.end()), fitted);
  }
}

// Gates 0, 1 and 2 of 4 of a reconstructed series, each of three images.
class GatedOpenTest : public OpenDatasetTest {
 protected:
  // The first image of gate 0, which every test opens.
  std::string first;
  void SetUp() override {
    OpenDatasetTest::SetUp();
    for (int gate = 0; gate < 3; ++gate) {
      // Names of the form rat~#GG04~: gate GG of four. Only gates 0 to 2 are written, so bin 3 is
      // missing.
      const std::string prefix = platform::FormatC("rat~#%02d04~", gate);
      const Series series = CrossSections(prefix, 3, 6, 5);
      if (gate == 0) first = series.first;
    }
  }
};

TEST_F(GatedOpenTest, MissingGatesAreReportedAndTheUserChoosesTheBins) {
  const std::string incomplete = "This multi-gate/bin dataset is incomplete. 3 gates found instead of 4. \nPossible reason: \n ";
  struct Case {
    int answer;
    int32_t mode;
    uint16_t bins;
  };
  // Yes loads the three bins in 3D, No loads only the chosen bin in 3D, and Cancel falls back to
  // 2D with all three bins.
  for (const Case c : {Case{platform::kIdYes, kView3D, 3}, Case{platform::kIdNo, kView3D, 1},
                       Case{platform::kIdCancel, kView2D, 3}}) {
    SCOPED_TRACE(c.answer);
    PromptScript script;
    // OK for the incomplete report, Yes to viewing in 3D, then the case's answer to the bins
    // question.
    script.AnswerMessage(platform::kIdOk).AnswerMessage(platform::kIdYes).AnswerMessage(c.answer);
    EXPECT_EQ(doc->OpenDataset(first.c_str(), 1, 0, 4, false, true), kOpenDone);
    ASSERT_EQ(script.Asked().size(), 3u);
    const std::string& report = script.Asked()[0].message.text;
    EXPECT_EQ(report.rfind(incomplete, 0), 0u) << report;
    EXPECT_NE(report.find("Bin 3 not found."), std::string::npos) << report;
    // The report ends by asking to continue, yet it has only an OK button.
    EXPECT_EQ(report.substr(report.size() - 40), ".\n\nIgnore the missing gate(s). Continue?");
    EXPECT_EQ(script.Asked()[0].message.buttons, platform::MsgButtons::kOk);
    // Recognised as projection images (no reconstruction log of the gates' own): asked first.
    EXPECT_EQ(script.Asked()[1].message.text,
              "Sorted/gated listmode data. Not reconstructed. Do you really want to view it in 3D?");
    const auto& question = script.Asked()[2].message;
    EXPECT_EQ(question.title, "Attention");
    EXPECT_EQ(question.buttons, platform::MsgButtons::kYesNoCancel);
    EXPECT_EQ(question.text.rfind("Gated data with 3 bins. \nGiven bin 0 has range", 0), 0u) << question.text;
    EXPECT_NE(question.text.find(" \nLoad all available bins for 3D viewing?\n Press NO to load the chosen bin only. "),
              std::string::npos);
    EXPECT_EQ(doc->Dataset().ViewingMode, c.mode);
    EXPECT_EQ(doc->Dataset().nBins, c.bins);
    EXPECT_EQ(doc->Dataset().nBinsTotal, 4);
  }
  // Quietly: no box, and projection images stay in 2D.
  PromptScript quiet;
  // Without messages nothing is asked, and the gated images open in 2D.
  EXPECT_EQ(doc->OpenDataset(first.c_str(), 1, 0, 4, false, false), kOpenDone);
  EXPECT_EQ(doc->Dataset().ViewingMode, kView2D);
}

// Gated sets without gate 0: after the "incomplete" box the image shown, the title and the dataset's
// file stay in a gate that exists, also through a step to the next image that asks for bin 0 or for the
// bin shown (the animation's steps).
TEST_F(OpenDatasetTest, AGatedSetWithoutGateZeroShowsOnlyFilesThatExist) {
  const struct {
    const char* folder;
    std::vector<int> gates;
    int total;
    int32_t askedBin;
  } cases[] = {{"one", {1}, 2, 0}, {"one", {1}, 2, -1}, {"two", {1, 2}, 3, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " bin " + std::to_string(c.askedBin));
    const std::string folder = dir.Path() + "/" + c.folder;
    std::filesystem::create_directories(folder);
    for (int gate : c.gates)
      WriteTiffSeries(folder, platform::FormatC("rat~#%02d%02d~", gate, c.total), 3, 6, 5, 1, Ramp);
    // Gate 1's prefix is the one file set that exists in every case.
    const std::string gate1 = platform::FormatC("rat~#01%02d~", c.total);
    PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    ASSERT_EQ(doc->OpenDataset((folder + "/" + gate1 + "0000.tif").c_str(), -1, 0, 4, false, true), kOpenDone);
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_NE(script.Asked()[0].message.text.find("Bin 0 not found."), std::string::npos);
    EXPECT_EQ(Last("SetFrameTitle"), "SetFrameTitle Pallaskop - " + gate1 + "0000.tif");

    // With either asked bin, the step to the next image stays in gate 1 and moves to its image
    // 0001.
    ASSERT_EQ(doc->UpdateTitle(1, 1, 1, 0, c.askedBin, 1), 1);
    EXPECT_EQ(Last("SetFrameTitle"), "SetFrameTitle Pallaskop - " + gate1 + "0001.tif");
    EXPECT_EQ(doc->Dataset().sFileName, folder + "/" + gate1 + "0001.tif");
    EXPECT_EQ(doc->View().iCurFrame, 1);
    // The step also empties the first status field.
    EXPECT_EQ(Last("SetStatusText 0"), "SetStatusText 0|");
  }
}

// A file named scan~01~ is one part of a sub-scan; the open takes it alone, without a box or a
// beep.
TEST_F(OpenDatasetTest, ASubScanPartIsTakenAloneWithoutABox) {
  WriteTiffSeries(dir.Path(), "scan~00~", 3, 6, 5, 1, Ramp);
  const Series part = WriteTiffSeries(dir.Path(), "scan~01~", 3, 6, 5, 1, Ramp);
  PromptScript script;
  EXPECT_EQ(doc->OpenDataset(part.first.c_str(), -1, 0, 4, false, true), kOpenDone);
  EXPECT_TRUE(script.Asked().empty());
  EXPECT_TRUE(host.CallsStartingWith("Beep").empty());
  EXPECT_EQ(doc->Dataset().nBinKind, kNameSubScan);
  EXPECT_EQ(doc->Dataset().nBins, 1);
  // binPresent holds the bin plus one: part 1 gives 2, while the current frame is the part itself,
  // 1.
  EXPECT_EQ(doc->Dataset().binPresent[0], 2);
  EXPECT_EQ(doc->View().iCurFrame, 1);
}

TEST_F(OpenDatasetTest, MoreTimeBinsThanTheTableHoldsTakeTheFilesOwnBin) {
  // 600 time bins, each of one 2 x 2 image: more than the 512 that the report names as the limit.
  for (int bin = 0; bin < 600; ++bin) WriteTiffSeries(dir.Path(), platform::FormatC("t~%04d~", bin), 1, 2, 2, 1, Ramp);
  PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  const std::string file = dir.Path() + "/t~0007~0000.tif";
  EXPECT_EQ(doc->OpenDataset(file.c_str(), -1, 0, 4, false, true), kOpenDone);
  EXPECT_EQ(doc->Dataset().nBinsTotal, 600);
  EXPECT_EQ(doc->Dataset().nBins, 1);
  // Only the opened file's bin, 7, is taken; it is stored as 8, and the current frame is 7.
  EXPECT_EQ(doc->Dataset().binPresent[0], 8);
  EXPECT_EQ(doc->View().iCurFrame, 7);
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_NE(script.Asked()[0].message.text.find("1 gates found instead of 600"), std::string::npos);
  EXPECT_NE(script.Asked()[0].message.text.find("exceeds the maximum limit(512)"), std::string::npos);
}

TEST_F(OpenDatasetTest, TimeBinsAreViewedIn2DAndAReopenKeepsTheBinAndTheVoiList) {
  WriteTiffSeries(dir.Path(), "t~0000~", 3, 6, 5, 1, Ramp);
  const Series second = WriteTiffSeries(dir.Path(), "t~0001~", 3, 6, 5, 1, Ramp);
  {
    PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    // Asking for 3D on time bins gives one "Attention" box, and the dataset opens in 2D with both
    // bins.
    EXPECT_EQ(doc->OpenDataset(second.first.c_str(), 1, 0, 4, false, true), kOpenDone);
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text,
              "3D-viewing of a raw listmode dataset is not provided.\nView in 2D instead.");
    EXPECT_EQ(script.Asked()[0].message.title, "Attention");
  }
  EXPECT_EQ(doc->Dataset().ViewingMode, kView2D);
  EXPECT_EQ(doc->Dataset().nBins, 2);
  // Before the reopen the view is on frame 1, with a VOI list of two entries over a 6 x 6 x 6
  // space at full resolution.
  MutableView(*doc).iCurFrame = 1;
  for (int axis = 0; axis < 3; ++axis) {
    MutableView(*doc).voiList.currentDims[axis] = MutableView(*doc).voiList.globalDims[axis] = 6;
    MutableView(*doc).voiList.downsampling[axis] = 1;
  }
  ASSERT_EQ(GrowVoiList(2, MutableView(*doc).voiList), 2);
  MutableView(*doc).voiList.count = 2;
  PromptScript quiet;
  // The reopen passes 1 as its third argument and shows no messages. The frame, the two VOIs and
  // ROI state 1 are expected to survive it.
  EXPECT_EQ(doc->OpenDataset(second.first.c_str(), -1, 1, 4, false, false), kOpenDone);
  EXPECT_EQ(doc->View().iCurFrame, 1);
  EXPECT_EQ(doc->View().voiList.count, 2);
  EXPECT_EQ(doc->View().iRoiState, 1);
  // ROIs are on: the box is editable.
  EXPECT_EQ(LastRoi(), "PaneRoi 2D state=1 edit=1 shape=1 outline=1 box=1,1,5,4");
}

}  // namespace
