// Opening a micro-XRF dataset: its gates proposed as overlay layers, the user's answer applied.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "dataset/file_names.h"
#include "document_fixture.h"
#include "platform/numbers.h"
#include "platform/prompts.h"
#include "volume_fixtures.h"

using testing_support::TempDir;

namespace {

// The overlay dialog, scripted: it keeps the proposal and answers with `answer` (or cancels).
class ScriptedOverlay : public IOverlayServices {
 public:
  OverlayProposal proposal;
  OverlaySetup answer{};
  OverlayDialogAnswer choice;
  bool accept = true;
  int shown = 0;
  // Stores the proposal and counts the call, then copies the scripted answer and choice into the
  // out-parameters even when `accept` is false, so a declining test still hands the document a
  // set-up.
  bool RunChannelOverlayDialog(CPallaskopDoc&, const OverlayProposal& p, OverlaySetup& setup,
                               OverlayDialogAnswer& a) override {
    ++shown;
    proposal = p;
    setup = answer;
    a = choice;
    return accept;
  }
};

// Turns each "\n" into "\r\n", so "a\nb" is written as "a\r\nb"; binary mode keeps the stream from
// translating the line ends again.
void WriteCrlf(const std::string& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  for (char c : text) {
    if (c == '\n') out << '\r';
    out << c;
  }
}

class OverlaySetupTest : public DocumentTest {
 protected:
  TempDir dir;
  // Not owning: the document owns the scripted dialog through its services, so the pointer is
  // valid only while `doc` lives.
  ScriptedOverlay* overlay = nullptr;
  std::unique_ptr<CPallaskopDoc> doc;
  std::string messages;

  void SetUp() override {
    DocumentServices services;
    auto scripted = std::make_unique<ScriptedOverlay>();
    // The raw pointer is taken before the move, because `scripted` is empty afterwards.
    overlay = scripted.get();
    services.overlay = std::move(scripted);
    doc = std::make_unique<CPallaskopDoc>(&host, std::move(services));
  }

  // `gates` gates of two 8-bit images each; gate g's log names its colour and lines. The file of gate 0.
  // `datasetLog` goes on in gate 0's log, which is also the dataset's.
  std::string WriteGates(int gates, int imagesOfLastGate = 2, const std::string& datasetLog = "") {
    // For 3 gates the tag is "~#0003~", the gate count that the names carry.
    const std::string tag = platform::FormatC("~#00%02d~", gates);
    const std::string prefix = dir.Path() + "/xrf" + tag + "a";
    for (int g = 0; g < gates; ++g) {
      // Gate g's sequence name with its index and extension removed, so its images and its log
      // share one stem.
      const std::string gatePrefix = StripSequenceAndExt(
          BuildSequenceFileName(prefix, "tif", 0, kNameGate, uint16_t(g), uint16_t(gates), 4), 0, 4);
      const std::string folder = dir.Path();
      // Only the last gate may be short: WriteGates(3, 1) leaves gate 2 with one image, which the
      // incomplete-gates test expects to be reported as 2 complete gates.
      const int count = g == gates - 1 ? imagesOfLastGate : 2;
      for (int n = 0; n < count; ++n) {
        // One 4x4 plane of 8-bit samples, each holding the gate number.
        std::vector<uint8_t> px(16, uint8_t(g));
        int32_t err = 0;
        EXPECT_TRUE(WriteTiff((gatePrefix + FormatSequenceIndex(n, 4, 0) + ".tif").c_str(), px.data(), 1, 4, 4, 10,
                              10, 0, nullptr, nullptr, nullptr, &err));
      }
      // Red is 10 g and blue is 300, beyond a byte, so the tests can check the clamping; only gate
      // 0's log gets `datasetLog`.
      WriteCrlf(gatePrefix + ".log", platform::FormatC("[Acquisition]\nMode=micro-XRF\nColor Mark (RGB)=%d 128 300\n"
                                                       "Characteristic Lines=Element %d K\n", 10 * g, g) +
                                           (g == 0 ? datasetLog : ""));
    }
    const std::string first = prefix + "0000.tif";
    // The document is pointed at gate 0's sequence name, and IdentifyDataset then fills the
    // original dataset info from it; its message text is discarded.
    MutableDataset(*doc).sFileName = BuildSequenceFileName(prefix, "tif", 0, kNameGate, 0, uint16_t(gates), 4);
    MutableDataset(*doc).nSeqDigits = 4;
    std::string ignored;
    IdentifyDataset(MutableDataset(*doc).sFileName, &MutableDataset(*doc).dsInfoOrig, ignored, 0, nullptr, nullptr,
                    nullptr, 4, 0);
    return doc->Dataset().sFileName;
  }
  // A reconstructed series "xrf~#GGNN~_rec" in `folder`: `gates` gates of two 8-bit images numbered from
  // `number` (the last gate `imagesOfLastGate`), each gate's log naming the acquisition `mode`. The
  // first file of gate 0.
  static std::string WriteReconstructedGates(const std::string& folder, int gates, int imagesOfLastGate, int number,
                                             const std::string& mode) {
    for (int g = 0; g < gates; ++g) {
      // For gate 1 of 3 the prefix ends in "/xrf~#0103~_rec".
      const std::string prefix = folder + platform::FormatC("/xrf~#%02d%02d~_rec", g, gates);
      for (int n = 0; n < (g == gates - 1 ? imagesOfLastGate : 2); ++n) {
        // 10 g + n gives every image of every gate its own sample value.
        std::vector<uint8_t> px(16, uint8_t(10 * g + n));
        int32_t err = 0;
        // Numbering starts at `number`: with 23, a gate of two images writes 0023 and 0024.
        EXPECT_TRUE(WriteTiff((prefix + FormatSequenceIndex(n + number, 4, 0) + ".tif").c_str(), px.data(), 1, 4, 4,
                              10, 10, 0, nullptr, nullptr, nullptr, &err));
      }
      // Only the Mode line differs between callers; the open route is expected to propose channels
      // for "micro-XRF" and not for "micro-CT".
      WriteCrlf(prefix + ".log", "[System]\nScanner=Tarvolt-1272\n[Acquisition]\nMode=" + mode + "\n");
    }
    // Gate 0's name carries the gate count, as in "~#0003~".
    return folder + platform::FormatC("/xrf~#00%02d~_rec", gates) + FormatSequenceIndex(number, 4, 0) + ".tif";
  }
  std::string WritePrimary() {
    const std::string primary = dir.Path() + "/optical0000.tif";
    // 32 bytes are a 4x4 plane of two-byte samples, which makes the primary 16-bit, unlike the
    // 8-bit gates.
    std::vector<uint8_t> px(32, 7);
    int32_t err = 0;
    EXPECT_TRUE(WriteTiff(primary.c_str(), px.data(), 2, 4, 4, 10, 10, 0, nullptr, nullptr, nullptr, &err));
    return primary;
  }
};

TEST_F(OverlaySetupTest, AcceptedWithThreeDFusion) {
  const std::string primary = WritePrimary();
  // The log's last-used primary names the file just written, so the proposal is expected to carry
  // it.
  const std::string opened = WriteGates(3, 2, "[Viewing options]\nLast-used primary image=" + primary + "\n");
  overlay->answer.NrSecondary = 3;
  overlay->answer.ZoomZ = 3.0f;
  overlay->answer.ShiftZ = 1.75f;
  overlay->choice.loadIn3D = true;
  overlay->choice.currentSlice = 2;
  overlay->choice.colours[1] = 0x00123456;  // the dialog's colour wins over the log's mark
  overlay->choice.primary = primary;
  platform::PromptScript script;
  ASSERT_EQ(doc->SetUpChannelOverlay(opened, messages, true), 1) << messages;
  const OverlayProposal& p = overlay->proposal;
  EXPECT_EQ(p.primary, primary);
  EXPECT_EQ(p.primaryHigh, 65535);
  ASSERT_EQ(p.layers.size(), 3u);
  for (int g = 0; g < 3; ++g) {
    SCOPED_TRACE(g);
    // Each layer's file carries its gate and the count, as in "~#0103~" for gate 1.
    EXPECT_NE(p.layers[g].file.find(platform::FormatC("~#%02d03~", g)), std::string::npos) << p.layers[g].file;
    EXPECT_EQ(p.layers[g].high, 255);
    EXPECT_EQ(p.layers[g].label, "Element " + std::to_string(g) + " K");
    // Red 10 g, green 128, blue 300 clamped to 255; stored blue, green, red.
    EXPECT_EQ(p.layers[g].colourMark[0], 255);
    EXPECT_EQ(p.layers[g].colourMark[1], 128);
    EXPECT_EQ(p.layers[g].colourMark[2], 10 * g);
    EXPECT_EQ(doc->Dataset().sSecondaryNames[g], p.layers[g].file);
    EXPECT_EQ(doc->Dataset().sChannelLabels[g], p.layers[g].label);
    // Colours pack red, green and blue from the low byte up: for gate 2 that is 255 | 128 << 8 |
    // 20 << 16 = 0x1480FF, while gate 1 takes the dialog's colour.
    EXPECT_EQ(doc->Dataset().pLayerColors[g], g == 1 ? 0x123456 : 255 | 128 << 8 | (10 * g) << 16);
  }
  EXPECT_EQ(doc->Dataset().bOverlay, 1);
  EXPECT_EQ(doc->Dataset().ViewingMode, kView3DFusion);
  EXPECT_EQ(doc->View().iCurSeq, 8) << "trunc(2 x 3 + 1.75 + 0.5): the primary slice of the dialog's slice";
  EXPECT_EQ(doc->Dataset().imgInfo.biBitCount, 16) << "the loaders size their planes from the primary";
  EXPECT_EQ(doc->Dataset().sFileName, primary);
  EXPECT_EQ(doc->Dataset().nBins, 1);
  EXPECT_EQ(doc->Dataset().nBinsTotal, 1);
  // With complete gates the set-up asks nothing.
  EXPECT_TRUE(script.Asked().empty());
}

// The log names no primary; the one chosen in the dialog is the document's file (and so its title's).
TEST_F(OverlaySetupTest, APrimaryChosenInTheDialogIsTheDocumentsFile) {
  const std::string opened = WriteGates(2);
  const std::string primary = WritePrimary();
  overlay->answer.NrSecondary = 2;
  overlay->answer.PrimaryBytes = 2;
  overlay->choice.primary = primary;
  ASSERT_EQ(doc->SetUpChannelOverlay(opened, messages, true), 1) << messages;
  // No primary is proposed because the log names none; only the dialog's choice supplies one.
  EXPECT_EQ(overlay->proposal.primary, "");
  EXPECT_EQ(doc->Dataset().bOverlay, 1);
  EXPECT_EQ(doc->Dataset().sFileName, primary);
  EXPECT_EQ(doc->Dataset().imgInfo.biBitCount, 16) << "the loaders size their planes from the primary";
}

TEST_F(OverlaySetupTest, OneChannelWithoutPrimaryIsNotAccepted) {
  const std::string opened = dir.Path() + "/plain0000.tif";
  std::vector<uint8_t> px(16, 1);
  int32_t err = 0;
  ASSERT_TRUE(WriteTiff(opened.c_str(), px.data(), 1, 4, 4, 10, 10, 0, nullptr, nullptr, nullptr, &err));
  MutableDataset(*doc).sFileName = opened;
  // A last-used primary that no longer exists is ignored.
  WriteCrlf(dir.Path() + "/plain.log", "[Viewing options]\nLast-used primary image=" + dir.Path() + "/gone0000.tif\n");
  overlay->answer.NrSecondary = 1;
  // One channel with no primary: the dialog is still shown, but the overlay is not switched on and
  // the view stays 2D.
  ASSERT_EQ(doc->SetUpChannelOverlay(opened, messages, true), 1);
  EXPECT_EQ(overlay->shown, 1);
  EXPECT_EQ(overlay->proposal.primary, "");
  ASSERT_EQ(overlay->proposal.layers.size(), 1u);
  EXPECT_EQ(overlay->proposal.layers[0].file, opened);
  EXPECT_EQ(doc->Dataset().bOverlay, 0);
  EXPECT_EQ(doc->Dataset().ViewingMode, kView2D);
  EXPECT_EQ(doc->Dataset().sFileName, opened);
}

TEST_F(OverlaySetupTest, TwelveGatesGiveEightLayers) {
  const std::string opened = WriteGates(12);
  overlay->answer.NrSecondary = 12;  // more than the document keeps
  ASSERT_EQ(doc->SetUpChannelOverlay(opened, messages, true), 1);
  // The proposal is cut to eight layers, and the document keeps eight colours to match.
  EXPECT_EQ(overlay->proposal.layers.size(), 8u);
  EXPECT_EQ(doc->Dataset().sSecondaryNames[7], overlay->proposal.layers[7].file);
  EXPECT_EQ(doc->Dataset().nLayerColors, 8);
}

TEST_F(OverlaySetupTest, IncompleteGatesAreReportedAfterABeep) {
  const std::string opened = WriteGates(3, 1);
  // Declining makes the dialog's answer irrelevant; the queued OK answers the incomplete-gates
  // box.
  overlay->accept = false;
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  ASSERT_EQ(doc->SetUpChannelOverlay(opened, messages, true), 1);
  ASSERT_EQ(script.Asked().size(), 1u);
  const auto& box = script.Asked()[0].message;
  EXPECT_EQ(box.title, "Attention!");
  // rfind with position 0 only matches at the start, so this checks that the text begins with
  // exactly this wording.
  EXPECT_EQ(box.text.rfind("This multi-gate/bin dataset might be incomplete or contain gates with variable number of "
                           "images. \n2 gates with smae number of images found instead of 3. \nPossible reason: \n ",
                           0),
            0u)
      << box.text;
  EXPECT_NE(box.text.find(".\n\nIgnore the missing gate(s). Continue?"), std::string::npos);
  // The host records the beep that precedes the box.
  EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "Beep 0 0"), host.calls.end());
  EXPECT_EQ(overlay->proposal.layers.size(), 2u);
  EXPECT_EQ(doc->Dataset().bOverlay, 0);
}

// An open that was asked to be quiet (the load for 3D of a named file) goes on with the gates found: no
// box and no beep; the same open with messages asks the user.
TEST_F(OverlaySetupTest, TheOpenRouteReportsIncompleteGatesOnlyWhenItMayShowMessages) {
  for (const bool showMessages : {true, false}) {
    SCOPED_TRACE(showMessages);
    // A fresh folder per pass keeps the two passes' series apart.
    TempDir folder;
    const std::string first = WriteReconstructedGates(folder.Path(), 3, 1, 23, "micro-XRF");
    // Cleared so that the beeps are counted per pass.
    host.calls.clear();
    overlay->shown = 0;
    overlay->accept = false;
    platform::PromptScript script;
    // A box answer is queued only when a box is expected.
    if (showMessages) script.AnswerMessage(platform::kIdOk);
    ASSERT_EQ(doc->OpenDataset(first.c_str(), -1, 0, 4, false, showMessages), kOpenDone);
    EXPECT_EQ(overlay->shown, 1);
    EXPECT_EQ(overlay->proposal.layers.size(), 2u) << "the complete gates";
    ASSERT_EQ(script.Asked().size(), showMessages ? 1u : 0u);
    if (showMessages) {
      EXPECT_EQ(script.Asked()[0].message.title, "Attention!");
      EXPECT_EQ(script.Asked()[0].message.text.rfind("This multi-gate/bin dataset might be incomplete", 0), 0u);
    }
    // The beep comes with the box: one when messages may be shown, none otherwise.
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "Beep 0 0"), showMessages ? 1 : 0);
    EXPECT_TRUE(script.Failures().empty());
    // Closed so that the next pass opens into an empty document.
    doc->CloseDataset(1, 1, 0);
  }
}

// The open routine asks for the overlay set-up of a micro-XRF cross-section series; other series open
// without it. Declined, the dataset opens as it is.
TEST_F(OverlaySetupTest, TheOpenRouteProposesTheChannelsOfAMicroXrfSeries) {
  for (const bool xrf : {true, false}) {
    SCOPED_TRACE(xrf);
    TempDir folder;
    // Both passes write the same layout; only the acquisition mode differs.
    const std::string first = WriteReconstructedGates(folder.Path(), 2, 2, 0, xrf ? "micro-XRF" : "micro-CT");
    overlay->shown = 0;
    overlay->accept = false;
    ASSERT_EQ(doc->OpenDataset(first.c_str(), -1, 0, 4, false, false), kOpenDone) << messages;
    EXPECT_EQ(overlay->shown, xrf ? 1 : 0);
    if (xrf) EXPECT_EQ(overlay->proposal.layers.size(), 2u);
    EXPECT_EQ(doc->Dataset().bOverlay, 0);
    // Declined or never proposed, the document keeps the opened file rather than switching to a
    // primary.
    EXPECT_EQ(doc->Dataset().sFileName, first);
    doc->CloseDataset(1, 1, 0);
  }
}

}  // namespace
