// The 3D registration session: the dataset list, channels, the control state, pre-loading, the
// common matrix with an injected budget, auto range, a failed Load and moving volumes to pages.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "platform/prompts.h"
#include "registration/model/reg3d_session.h"
#include "test_support.h"
#include "reg3d_fake_document.h"

using namespace reg3d;

namespace {

// Pre-loads a side with `count` channels of the fake document's header.
void AddChannels(Reg3DSession& s, int sideIndex, int count, int elementKind = 1, float pixelMm = 0.01f,
                 int width = 16, int height = 12, int depth = 10) {
  RegSideData& d = s.side[sideIndex];
  d.dscp = std::make_unique<ImgDscp>();
  d.dscp->width = width;
  d.dscp->height = height;
  d.dscp->NrSlice = depth;
  d.dscp->elementKind = elementKind;
  d.dscp->pixelSizeX = d.dscp->pixelSizeY = d.dscp->pixelSizeZ = pixelMm;
  d.dscp->centreX = float(width) / 2;
  d.dscp->centreY = float(height) / 2;
  for (int c = 0; c < count; ++c) {
    d.files[c] = "/data/" + std::string(sideIndex == kTarget ? "tar" : "ref") + std::to_string(c) + "_0000.tif";
    d.channels[c] = std::make_unique<RegChannel>();
    d.channels[c]->image.dscp.elementKind = elementKind;
    d.channels[c]->display.displayMax = elementKind == 2 ? 65535 : 255;
  }
  d.state = count;
}

std::vector<std::string> Images(const std::vector<ListRow>& rows) {
  std::vector<std::string> names;
  for (const ListRow& r : rows) names.push_back(r.image);
  return names;
}

}  // namespace

TEST(Reg3DList, RowsAndTheirModes) {
  FakeRegDocument doc;
  Reg3DSession s(&doc);
  // Nothing pre-loaded: a row per side with its hint and the fusion row, which selects fusion.
  auto rows = s.ListRows();
  EXPECT_EQ(Images(rows), (std::vector<std::string>{"Reference", "Target", "Fusion(i)"}));
  EXPECT_EQ(rows[0].file, "Double-click here to browse for reference image");
  EXPECT_EQ(rows[1].file, "Double-click here to browse for target image");
  EXPECT_EQ(s.ListRowToModeChannel(2), std::make_pair(2, 0));

  AddChannels(s, kReference, 3);
  AddChannels(s, kTarget, 1);
  s.side[kReference].channels[1]->display.displayMin = 7;
  s.side[kReference].channels[1]->display.weight = 40;
  rows = s.ListRows();
  EXPECT_EQ(Images(rows),
            (std::vector<std::string>{"Reference (1)", "Reference (2)", "Reference (3)", "Target", "Fusion(i)"}));
  EXPECT_EQ(rows[1].range, "7...255");
  EXPECT_EQ(rows[1].weight, "40");
  EXPECT_EQ(rows[3].file, "tar0_0000.tif");
  struct Case {
    int mode, channel, row;
  } cases[] = {{0, 0, 3}, {2, 0, 4}, {1, 2, 2}, {3, 0, -1}, {0, -1, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(s.ChannelToListRow(c.mode, c.channel), c.row) << c.mode << " " << c.channel;
    if (c.row >= 0 && c.mode != 3) EXPECT_EQ(s.ListRowToModeChannel(c.row), std::make_pair(c.mode, c.channel));
  }
  EXPECT_EQ(s.ListRowToModeChannel(5), std::make_pair(kKeepMode, -1));
}

TEST(Reg3DList, FusionRowCyclesThroughTheOfferedVariants) {
  FakeRegDocument doc;
  Reg3DSession s(&doc);
  std::string seen;
  for (int i = 0; i < 4; ++i) {
    s.CycleFusionVariant();
    seen += std::to_string(s.fusionVariant);
  }
  EXPECT_EQ(seen, "0101");
  EXPECT_EQ(doc.preferredBlend, 1);
  s.fusionHsv = true;
  seen.clear();
  for (int i = 0; i < 3; ++i) {
    s.CycleFusionVariant();
    seen += std::to_string(s.fusionVariant);
  }
  EXPECT_EQ(seen, "201");
  // Without a document the variant still cycles.
  Reg3DSession alone(nullptr);
  alone.CycleFusionVariant();
  EXPECT_EQ(alone.fusionVariant, 0);
}

TEST(Reg3DSessionState, RemoveChannelKeepsTheOthersAndMovesTheCursor) {
  FakeRegDocument doc;
  Reg3DSession s(&doc);
  AddChannels(s, kTarget, 1);
  EXPECT_FALSE(s.RemoveChannel(kTarget, 0));  // the only channel stays
  AddChannels(s, kTarget, 2);
  s.side[kTarget].state = 102;
  s.side[kTarget].channels[1]->display.weight = 33;
  s.cursor = {1, 5, 9};
  EXPECT_FALSE(s.RemoveChannel(kTarget, 2));
  EXPECT_FALSE(s.RemoveChannel(2, 0));
  ASSERT_TRUE(s.RemoveChannel(kTarget, 0));
  EXPECT_EQ(s.side[kTarget].state, 101);
  EXPECT_EQ(s.side[kTarget].files[0], "/data/tar1_0000.tif");
  EXPECT_EQ(s.side[kTarget].channels[0]->display.weight, 33);
  EXPECT_TRUE(s.side[kTarget].files[1].empty());
  EXPECT_EQ(s.side[kTarget].channels[1], nullptr);
  EXPECT_EQ(s.cursor, (std::array<int32_t, 3>{1, 4, 9}));
}

TEST(Reg3DSessionState, NothingIsFreedWhileBusy) {
  FakeRegDocument doc;
  Reg3DSession s(&doc);
  AddChannels(s, kTarget, 1);
  AddChannels(s, kReference, 1);
  ASSERT_EQ(s.ConfigureCommonMatrix(false, uint64_t{1} << 30), 1);
  uint8_t* volume = s.side[kTarget].channels[0]->image.pMemory;
  ASSERT_NE(volume, nullptr);
  s.SetBusyState(1);
  EXPECT_FALSE(s.ResetSession());
  EXPECT_FALSE(s.ReleaseRegDatasets(true, true));
  EXPECT_EQ(s.side[kTarget].channels[0]->image.pMemory, volume);
  EXPECT_EQ(s.side[kTarget].state, 1);
  EXPECT_NE(s.common, nullptr);
  s.SetBusyState(0);
  EXPECT_TRUE(s.ResetSession());
  EXPECT_EQ(s.side[kTarget].state, 0);
  EXPECT_EQ(s.side[kTarget].channels[0], nullptr);
  EXPECT_TRUE(s.side[kTarget].files[0].empty());
}

TEST(Reg3DSessionState, ControlsFollowTheSession) {
  FakeRegDocument doc;
  Reg3DSession s(&doc);
  EXPECT_EQ(s.UpdateControls(kKeepMode, -1, nullptr).stateText, "To start: load a target and a reference volume.");
  AddChannels(s, kTarget, 1, 2);
  AddChannels(s, kReference, 1, 1);
  ControlState c = s.UpdateControls(kKeepMode, -1, nullptr);
  EXPECT_EQ(c.stateText, "Pre-loaded. Choose options and then load to proceed.");
  EXPECT_TRUE(c.loadEnabled);
  EXPECT_FALSE(c.adjustmentShown);
  AddChannels(s, kTarget, 2, 2);
  AddChannels(s, kReference, 2, 1);
  EXPECT_EQ(s.UpdateControls(kKeepMode, -1, nullptr).stateText, "");  // two channels each: no text

  // Loaded: a 16-bit target channel at 255 enables "Reset range" although the reference is 8-bit.
  s.side[kTarget].state = 102;
  s.side[kReference].state = 102;
  s.commonMatrix = true;
  for (auto* side : {&s.side[kTarget], &s.side[kReference]})
    for (int k = 0; k < 2; ++k) side->channels[k]->display.autoMax = side->channels[k]->display.displayMax;
  c = s.UpdateControls(1, 0, nullptr);
  EXPECT_FALSE(c.resetRangeEnabled);
  EXPECT_FALSE(c.autoRangeEnabled);
  s.side[kTarget].channels[1]->display.displayMax = 255;
  c = s.UpdateControls(1, 0, nullptr);
  EXPECT_TRUE(c.resetRangeEnabled);
  EXPECT_TRUE(c.autoRangeEnabled);
  EXPECT_TRUE(c.paletteControls);
  EXPECT_FALSE(c.fusionControls);
  EXPECT_FALSE(c.loadEnabled);
  EXPECT_EQ(c.edits[3], "0.000");
  s.options.keepLoadOption = 1;
  s.blendPercent = 30;
  c = s.UpdateControls(2, 0, nullptr);
  EXPECT_TRUE(c.fusionControls);
  EXPECT_EQ(c.keepCaption, "Keep+");
  EXPECT_EQ(c.loadCaption, "Reload+");
  EXPECT_EQ(c.targetPercent, "  T \n30%");
  EXPECT_EQ(c.referencePercent, "  R \n70%");

  // Target channel 2 shown: its palette and its range make the status texts.
  s.side[kTarget].channels[1]->display.displayMin = 510;
  s.side[kTarget].channels[1]->display.barHigh = 128;
  s.UpdateControls(0, 1, nullptr);
  std::array<std::string, 4> texts;
  s.GetContrastText(texts, true);
  EXPECT_EQ(texts[0], "0");
  EXPECT_EQ(texts[1], std::to_string(255 * 128 / 255));
  s.GetContrastText(texts, false);
  EXPECT_EQ(texts[0], "0");  // the minimum scaled by the low limit 0
  EXPECT_EQ(texts[1], "255");

  // The fusion: the RGB-HSV kind shows the ends of its colour scale's axes as the legend places them
  // (reference low and high, target high and low; here a 16-bit target, an 8-bit reference); the
  // blended kinds show none.
  s.displayMode = 2;
  s.fusionHsv = true;
  s.GetContrastText(texts, true);
  EXPECT_EQ(texts, (std::array<std::string, 4>{"0", "255", "65535", "0"}));
  s.fusionHsv = false;
  s.GetContrastText(texts, true);
  EXPECT_EQ(texts, (std::array<std::string, 4>{}));
}

TEST(Reg3DSessionState, CaptionsNameTheDatasets) {
  FakeRegDocument doc;
  Reg3DSession s(&doc);
  std::string text;
  int digits = 0;
  EXPECT_FALSE(s.GetCaptionText(text, digits, true));
  EXPECT_EQ(s.TitleText(), "Pallaskop - 3D registration");
  AddChannels(s, kTarget, 1);
  AddChannels(s, kReference, 1);
  s.commonMatrix = true;
  ASSERT_TRUE(s.GetCaptionText(text, digits, true));
  EXPECT_EQ(text, "3D reg: tar0_ <> ref0_");
  s.displayMode = 2;
  ASSERT_TRUE(s.GetCaptionText(text, digits, false));
  EXPECT_EQ(text, "/data/tar0__Fusion_0000.bmp");
  EXPECT_EQ(digits, 4);
}

TEST(Reg3DCommonMatrix, DownsizingWalk) {
  const uint64_t plenty = uint64_t{64} << 30;
  struct Case {
    int32_t w, h, d;
    int64_t N;
    int32_t P;
    uint64_t budget;
    int32_t n, W, H, D;
  } cases[] = {
      // 250,000,000 bytes at n = 2 is above 1.6 M; n = 3 falls below M: the walk stops there.
      {1000, 1000, 1000, 2, 512, plenty, 3, 336, 334, 334},
      // 180,000,000 bytes fit 1.5 M: the full matrix.
      {1000, 1000, 90, 2, 512, plenty, 1, 1000, 1000, 90},
      // 2e9 bytes at n = 1 (beyond 32 bits of int arithmetic) halve to 500^3.
      {1000, 1000, 1000, 2, 1000, plenty, 2, 500, 500, 500},
      // A small budget shrinks M: n grows until the volumes fit.
      {1000, 1000, 1000, 2, 512, 20'000'000, 5, 200, 200, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    const auto got = ChooseDownsizing(c.w, c.h, c.d, c.N, c.P, c.budget);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->n, c.n);
    EXPECT_EQ(got->width, c.W);
    EXPECT_EQ(got->height, c.H);
    EXPECT_EQ(got->depth, c.D);
    EXPECT_LE(double(got->width) * got->height * got->depth * double(c.N), double(c.budget));
  }
  // A budget below the smallest candidate gives no matrix.
  EXPECT_FALSE(ChooseDownsizing(1000, 1000, 1000, 2, 512, 7));
  EXPECT_EQ(CommonMatrixBudget(std::nullopt), std::nullopt);
  EXPECT_EQ(CommonMatrixBudget(1000), 900u);
}

TEST(Reg3DCommonMatrix, SnapsPixelSizesAndSizesTheChannels) {
  struct Case {
    float reference;
    float snapped;
  } cases[] = {{0.0201f, 0.02f}, {0.0199f, 0.0199f}, {0.01f, 0.01f}, {0.005f, 0.005f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    FakeRegDocument doc;
    doc.options.previewDimension = 256;
    Reg3DSession s(&doc);
    AddChannels(s, kTarget, 1, 1, 0.01f, 40, 30, 20);
    AddChannels(s, kReference, 2, 2, c.reference, 20, 15, 10);
    ASSERT_EQ(s.ConfigureCommonMatrix(true, uint64_t{1} << 30), 1);
    EXPECT_FLOAT_EQ(s.side[kReference].dscp->pixelSizeX, c.snapped);
    const ImgDscp& m = *s.common;
    EXPECT_EQ(m.width % 4, 0);
    EXPECT_FLOAT_EQ(m.pixelSizeX, 0.01f);
    EXPECT_FLOAT_EQ(m.pixelSizeZ, 0.01f);
    for (int side : {kTarget, kReference})
      for (int k = 0; k < s.side[side].Count(); ++k) {
        const RegChannel& ch = *s.side[side].channels[k];
        EXPECT_EQ(ch.image.dscp.width, m.width);
        EXPECT_EQ(ch.image.dscp.NrSlice, m.NrSlice);
        ASSERT_NE(ch.image.pMemory, nullptr);
        EXPECT_EQ(ch.memory.Size(), size_t(m.width) * m.height * m.NrSlice * ch.image.dscp.elementKind);
      }
  }
  // No memory status, or too little memory, or a side missing: no matrix.
  FakeRegDocument doc;
  Reg3DSession s(&doc);
  AddChannels(s, kTarget, 1);
  EXPECT_EQ(s.ConfigureCommonMatrix(false, uint64_t{1} << 30), 0);
  AddChannels(s, kReference, 1);
  EXPECT_EQ(s.ConfigureCommonMatrix(false, std::nullopt), 0);
  EXPECT_EQ(s.ConfigureCommonMatrix(false, 5), 0);
  EXPECT_EQ(s.ConfigureCommonMatrix(false, uint64_t{1} << 30), 1);
}

TEST(Reg3DCommonMatrix, AutoRange) {
  struct Case {
    std::vector<std::pair<int, float>> bins;
    int kind;
    int autoMax, displayMax;
  } cases[] = {
      // 10000 counts: the top bin 200 alone holds more than 10 -> b = 200.
      {{{100, 9000}, {200, 1000}}, 1, 255 * 200 / 256, 255 * 200 / 256},
      // Five counts above bin 150 are below the threshold of 0.001 x 10005: bins 151..250 hold them.
      {{{150, 10000}, {250, 5}}, 2, 65535 * 151 / 256, 65535 * 151 / 256},
      // Bin 255 alone exceeds: full range, display maximum kept.
      {{{255, 10}}, 1, 255, 77},
      // Bin 0 is not counted: nothing in 1..255 gives 0 and 0.
      {{{0, 1000}}, 1, 0, 0},
      // Counts only below bin 2: the walk ends at bin 2.
      {{{1, 1000}, {9, 1}}, 1, 255 * 2 / 256, 255 * 2 / 256},
  };
  for (const Case& c : cases) {
    std::vector<float> h(256, 0.0f);
    for (auto [bin, count] : c.bins) h[bin] = count;
    ChannelDisplay d;
    d.displayMax = 77;
    ApplyAutoRange(h.data(), c.kind, d);
    EXPECT_EQ(d.autoMax, c.autoMax) << c.bins[0].first;
    EXPECT_EQ(d.displayMax, c.displayMax) << c.bins[0].first;
    EXPECT_EQ(d.autoMin, 0);
  }
}

TEST(Reg3DCommonMatrix, AFailedLoadReturnsBothSidesToPreloaded) {
  FakeRegDocument doc;
  doc.failLoadAt = 3;  // target 0, reference 0, then reference 1 fails
  Reg3DSession s(&doc);
  AddChannels(s, kTarget, 1);
  AddChannels(s, kReference, 2);
  ASSERT_EQ(s.ConfigureCommonMatrix(false, uint64_t{1} << 30), 1);
  std::string messages;
  EXPECT_EQ(s.LoadPreviewVolumes(messages), 0);
  EXPECT_NE(messages.find("Failed to load for preview for /data/ref1_0000.tif"), std::string::npos);
  EXPECT_NE(messages.find("Possible reason: disk gone"), std::string::npos);
  s.UndoLoad();
  EXPECT_EQ(s.side[kTarget].state, 1);
  EXPECT_EQ(s.side[kReference].state, 2);
  EXPECT_FALSE(s.commonMatrix);
  for (int side : {kTarget, kReference})
    for (int k = 0; k < s.side[side].Count(); ++k) EXPECT_EQ(s.side[side].channels[k]->image.pMemory, nullptr);
  // The next Load starts from the pre-loaded states.
  doc.failLoadAt = 0;
  ASSERT_EQ(s.ConfigureCommonMatrix(false, uint64_t{1} << 30), 1);
  EXPECT_EQ(s.LoadPreviewVolumes(messages), 1);
  EXPECT_EQ(s.side[kTarget].state, 101);
  EXPECT_EQ(s.side[kReference].state, 102);
  EXPECT_TRUE(s.commonMatrix);
}

TEST(Reg3DVolumes, MoveToPagesAndBackKeepsEveryByte) {
  testing_support::TempDir temp;
  FakeRegDocument doc;
  doc.tempFolder = temp.Path();
  Reg3DSession s(&doc);
  for (int kind = 1; kind <= 4; ++kind) {
    SCOPED_TRACE(kind);
    RegChannel ch;
    ImgDscp& v = ch.image.dscp;
    v.width = 13;
    v.height = 7;
    v.NrSlice = 5;
    v.elementKind = kind;
    const size_t bytes = size_t(13) * 7 * 5 * kind;
    ch.memory = platform::OwnedBlock(bytes);
    ch.image.pMemory = ch.memory.Data();
    for (size_t i = 0; i < bytes; ++i) ch.image.pMemory[i] = uint8_t(i * 7 + i / 13);
    const std::vector<uint8_t> before(ch.image.pMemory, ch.image.pMemory + bytes);

    ASSERT_EQ(s.MoveRegVolume(ch, false), 1);
    EXPECT_EQ(ch.image.pMemory, nullptr);
    ASSERT_NE(ch.image.pPages, nullptr);
    EXPECT_EQ(ch.image.pPages->PageCount(), 5);
    EXPECT_EQ(s.MoveRegVolume(ch, false), 1);  // already paged
    ASSERT_EQ(s.MoveRegVolume(ch, true), 1);
    EXPECT_EQ(ch.image.pPages, nullptr);
    ASSERT_NE(ch.image.pMemory, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(ch.image.pMemory, ch.image.pMemory + bytes), before);
    EXPECT_EQ(s.MoveRegVolume(ch, true), 1);  // already in memory
  }
  RegChannel empty;
  EXPECT_EQ(s.MoveRegVolume(empty, true), 0);
}

TEST(Reg3DPreload, PixelSizePrompt) {
  struct Case {
    std::vector<std::string> typed;  // answers to the value prompt; empty: No to the question
    float millimetres;
    int32_t perMetre;
  } cases[] = {
      {{}, 0.001f, 1000000},
      // Too small for the pixels-per-metre field, not finite, then a good value.
      {{"0.0001", "inf", " 2.5 "}, 0.0025f, 400000},
  };
  for (const Case& c : cases) {
    FakeRegDocument doc;
    doc.header.biXPelsPerMeter = 0;
    Reg3DSession s(&doc);
    platform::PromptScript script;
    script.AnswerMessage(c.typed.empty() ? platform::kIdNo : platform::kIdYes);
    for (const std::string& t : c.typed) script.AnswerValues(platform::kIdOk, {t});
    std::string messages;
    EXPECT_EQ(s.PreloadRegDataset(messages, "/data/scan_0000.tif", kTarget), 1) << messages;
    EXPECT_FLOAT_EQ(s.side[kTarget].dscp->pixelSizeX, c.millimetres);
    EXPECT_FLOAT_EQ(s.side[kTarget].dscp->pixelSizeY, c.millimetres);
    EXPECT_EQ(s.side[kTarget].bmih.biXPelsPerMeter, c.perMetre);
    EXPECT_EQ(s.side[kTarget].bmih.biYPelsPerMeter, c.perMetre);
    ASSERT_FALSE(script.Asked().empty());
    EXPECT_NE(script.Asked()[0].message.text.find("has invalid pixel size: 0, 100000 pixels per meter."),
              std::string::npos);
    EXPECT_EQ(script.Asked().size(), 1 + c.typed.size());
    EXPECT_TRUE(script.Failures().empty());
  }
  // Cancel fails the pre-load and leaves the side empty.
  FakeRegDocument doc;
  doc.header.biYPelsPerMeter = 5;
  Reg3DSession s(&doc);
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdYes).Cancel(platform::PromptKind::kValues);
  std::string messages;
  EXPECT_EQ(s.PreloadRegDataset(messages, "/data/scan_0000.tif", kReference), 0);
  EXPECT_NE(messages.find("User cancel."), std::string::npos);
  EXPECT_EQ(s.stateText, "! Failed to pre-load reference volume.");
  EXPECT_NE(script.Asked()[0].message.text.find("has non-isotropical pixels: 100000, 5 pixels per meter."),
            std::string::npos);
}

TEST(Reg3DPreload, ChannelsColoursAndLabelsFromTheLogs) {
  PK_REQUIRE_PYTHON("configparser");
  testing_support::TempDir folder;
  // Logs as another tool writes them: configparser, CRLF line ends. Bin 0 names its colour (out of
  // range parts clamped) and a label longer than 31 characters; bin 2 has only a scan description.
  const auto written = testing_support::RunPython(R"(
import configparser, sys
folder = sys.argv[1]
def write(name, values):
    c = configparser.ConfigParser()
    c.optionxform = str
    c['Acquisition'] = values
    with open(folder + '/' + name, 'w', newline='\r\n') as f:
        c.write(f)
write('scan~00~.log', {'Color Mark (RGB)': '300 12 -5', 'Characteristic Lines': 'Fe K-alpha and K-beta lines, 6.40 keV'})
write('scan~02~.log', {'Characteristic Lines': '', 'Scan description': 'second channel'})
)",
                                                  {folder.Path()});
  ASSERT_EQ(written.exitCode, 0) << written.err;
  FakeRegDocument doc;
  doc.info.nBins = 2;
  doc.bins = {1, 3};  // bins 0 and 2 found
  Reg3DSession s(&doc);
  std::string messages;
  ASSERT_EQ(s.PreloadRegDataset(messages, folder.File("scan~01~0000.tif"), kTarget), 2) << messages;
  const RegSideData& t = s.side[kTarget];
  EXPECT_EQ(t.files[0], folder.File("scan~00~0000.tif"));
  EXPECT_EQ(t.files[1], folder.File("scan~02~0000.tif"));
  EXPECT_EQ(t.channels[0]->display.colour, 0xFF0C00u);
  EXPECT_EQ(t.channels[0]->display.label, "Fe K-alpha and K-beta lines, 6.");
  EXPECT_EQ(t.channels[1]->display.colour, kTargetColours[1]);  // no colour mark: the default of slot 1
  EXPECT_EQ(t.channels[1]->display.label, "second channel");
  EXPECT_EQ(t.dsInfo.nFrames, 0b11);
  EXPECT_EQ(s.stateText, "Target volume pre-loaded.");

  // Reported inconsistent: said once, and the channels found are taken.
  doc.binsConsistent = 0;
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  ASSERT_EQ(s.PreloadRegDataset(messages, folder.File("scan~01~0000.tif"), kReference), 2);
  EXPECT_NE(script.Asked()[0].message.text.find("maybe inconsistent: 2 channels found instead of 2."),
            std::string::npos);
  EXPECT_EQ(s.side[kReference].channels[1]->display.colour, kReferenceColours[1]);
}

TEST(Reg3DPreload, ASingleChannelReferenceIsWhite) {
  FakeRegDocument doc;
  Reg3DSession s(&doc);
  std::string messages;
  ASSERT_EQ(s.PreloadRegDataset(messages, "/data/ab_0000.tif", kReference), 1);
  EXPECT_EQ(s.side[kReference].channels[0]->display.colour, 0xFFFFFFu);
  EXPECT_EQ(s.side[kReference].channels[0]->display.label, "");  // no log beside it
  EXPECT_FLOAT_EQ(s.side[kReference].dscp->pixelSizeX, 0.01f);
  EXPECT_EQ(s.side[kReference].dscp->NrSlice, 10);
  // No document: nothing is read.
  Reg3DSession alone(nullptr);
  EXPECT_EQ(alone.PreloadRegDataset(messages, "/data/ab_0000.tif", kReference), 0);
  EXPECT_EQ(messages, "Not ready: null pointer.\n");
}

// Images of a depth the common matrix cannot hold are refused at pre-load with the reason, before any
// loading; 8-bit, 16-bit and colour images are taken.
TEST(Reg3DPreload, OnlyGreyValuesOfEightOrSixteenBitsAndColourAreTaken) {
  const struct {
    int bits;
    int32_t type;
    const char* words;  // of the refusal; null: taken
  } cases[] = {{8, 0, nullptr},
               {16, 0, nullptr},
               {24, 0, nullptr},
               {32, kDatasetFloatTiff, "Reference dataset (ab_0000.tif) holds 32-bit floating-point images. "},
               {32, 0, "Reference dataset (ab_0000.tif) holds 32-bit images. "},
               {1, 0, "Reference dataset (ab_0000.tif) holds 1-bit images. "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    FakeRegDocument doc;
    doc.header.biBitCount = uint16_t(c.bits);
    doc.info.iDatasetType = c.type;
    Reg3DSession s(&doc);
    platform::PromptScript script;  // no question on the way
    std::string messages;
    const int32_t state = s.PreloadRegDataset(messages, "/data/ab_0000.tif", kReference);
    EXPECT_TRUE(script.Failures().empty());
    if (!c.words) {
      EXPECT_EQ(state, 1) << messages;
      continue;
    }
    EXPECT_EQ(state, 0);
    EXPECT_EQ(s.side[kReference].dscp, nullptr);
    EXPECT_EQ(s.stateText, "! Failed to pre-load reference volume.");
    EXPECT_NE(messages.find(std::string("\n Failed when pre-loading reference dataset: \n   ") + c.words +
                            "3D registration compares 8-bit or 16-bit grey values (colour images are read as "
                            "grey), so these images cannot be registered. \nPlease convert the dataset to 16-bit "
                            "or 8-bit images first."),
              std::string::npos)
        << messages;
  }
}

// A series with a number missing loads only its continuous block from the chosen file: the pre-load
// says so, and so does the state text after Load.
TEST(Reg3DPreload, ASeriesThatBreaksOffIsReportedIncomplete) {
  FakeRegDocument doc;
  doc.info.iFirstSeq = 0;
  doc.info.iTotalSeq = 40;
  doc.info.iFoundSeq = 79;
  doc.info.iMinSeq = 0;
  doc.info.iMaxSeq = 79;
  Reg3DSession s(&doc);
  std::string messages;
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    ASSERT_EQ(s.PreloadRegDataset(messages, "/data/ab_0000.tif", kReference), 1) << messages;
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.title, "Attention!");
    EXPECT_EQ(script.Asked()[0].message.text,
              "Reference dataset (ab_0000.tif) is incomplete: 79 images found from 0 to 79, but the series is "
              "continuous only from 0 to 39. \nOnly these 40 images will be loaded for registration.");
  }
  EXPECT_EQ(s.side[kReference].dscp->NrSlice, 40);
  s.side[kReference].channels[0]->display.autoMax = 255;
  EXPECT_EQ(s.LoadedStateText(), "Volumes loaded. Ready for registration. Incomplete reference: 40 of 79 images loaded.");
  // A complete series asks nothing.
  doc.info.iFoundSeq = 40;
  platform::PromptScript quiet;
  ASSERT_EQ(s.PreloadRegDataset(messages, "/data/ab_0000.tif", kTarget), 1);
  EXPECT_TRUE(quiet.Asked().empty());
}

TEST(Reg3DDisplay, ColourBarAndHistogramMessages) {
  struct Colour {
    int64_t w, l;
    int type, low, high, gamma;
  } colours[] = {
      {5030, 65536 * 40 + 200, 3, 30, 200, 40},   // type 5 - 2, limits 30..200, gamma 40
      {27010, 65536 * 60 + 100, 0, 10, 100, 60},  // type code above 26 keeps the palette type
      {4200, 65536 * 50 + 100, 2, 0, 255, 50},    // low not below high: the limits stay
      {4010, 65536 * 50 + 300, 2, 0, 255, 50},    // a high limit above 255 stays out
  };
  for (const Colour& c : colours) {
    ChannelDisplay d;
    ApplyColourScaleMessage(c.w, c.l, d);
    EXPECT_EQ(d.paletteType, c.type) << c.w;
    EXPECT_EQ(d.barLow, c.low) << c.w;
    EXPECT_EQ(d.barHigh, c.high) << c.w;
    EXPECT_EQ(d.gamma, c.gamma) << c.w;
  }
  struct Marker {
    double x0, x1;
    int64_t w, l;
    int kind, min, max;
  } markers[] = {
      {0, 255, 10'000'000, 90'000'000, 1, 26, 230},          // 25.5 and 229.5 rounded
      {0, 65280, 10'000'000, -90'000'000, 2, 6656, 58880},   // multiples of 256; |l| counts
      {0, 255, -1, -1, 1, 7, 77},                            // both kept
      {-100, 400, 0, 100'000'000, 1, 0, 255},                // clamped to the 8-bit range
      {5, 5, 0, 100'000'000, 1, 7, 77},                      // an empty x range changes nothing
  };
  for (const Marker& m : markers) {
    ChannelDisplay d;
    d.displayMin = 7;
    d.displayMax = 77;
    ApplyCurveMinMax(m.x0, m.x1, m.w, m.l, m.kind, d);
    EXPECT_EQ(d.displayMin, m.min) << m.x0 << " " << m.w;
    EXPECT_EQ(d.displayMax, m.max) << m.x0 << " " << m.w;
  }
}

TEST(Reg3DDisplay, AnEmptyWindowShowsTheFullRange) {
  struct Case {
    int kind, min, max, low, high;
  } cases[] = {{1, 10, 200, 10, 200}, {1, 0, 0, 0, 255}, {2, 700, 300, 0, 65535}, {2, 256, 257, 256, 257}};
  for (const Case& c : cases) {
    RegChannel ch;
    ch.image.dscp.elementKind = c.kind;
    ch.display.displayMin = c.min;
    ch.display.displayMax = c.max;
    EXPECT_EQ(ch.DisplayWindow(), std::make_pair(c.low, c.high)) << c.min << " " << c.max;
  }
}

TEST(Reg3DDisplay, BlendingSharesTheWeights) {
  Reg3DSession s(nullptr);
  struct Case {
    int percent, weight, target, reference;
  } cases[] = {{100, 100, 200, 0}, {0, 100, 0, 200}, {50, 73, 73, 73}, {25, 30, 15, 45}, {33, 50, 33, 67}};
  for (const Case& c : cases) {
    s.blendPercent = c.percent;
    EXPECT_EQ(s.BlendedWeight(kTarget, c.weight), c.target) << c.percent;
    EXPECT_EQ(s.BlendedWeight(kReference, c.weight), c.reference) << c.percent;
  }
}

TEST(Reg3DDisplay, AutoAndResetRangeForOneOrAllChannels) {
  FakeRegDocument doc;
  Reg3DSession s(&doc);
  AddChannels(s, kTarget, 2, 2);
  AddChannels(s, kReference, 1, 1);
  EXPECT_FALSE(s.ApplyRange(true, true));  // nothing loaded
  s.commonMatrix = true;
  for (auto* side : {&s.side[kTarget], &s.side[kReference]})
    for (int k = 0; k < side->Count(); ++k) {
      side->channels[k]->display.autoMax = 1000 + k;
      side->channels[k]->display.displayMin = 5;
    }
  s.displayMode = 0;
  s.displayChannel = 1;
  ASSERT_TRUE(s.ApplyRange(false, true));
  EXPECT_EQ(s.side[kTarget].channels[1]->display.displayMax, 1001);
  EXPECT_EQ(s.side[kTarget].channels[1]->display.displayMin, 0);
  EXPECT_EQ(s.side[kTarget].channels[0]->display.displayMin, 5);  // only the shown channel
  ASSERT_TRUE(s.ApplyRange(true, false));
  EXPECT_EQ(s.side[kTarget].channels[0]->display.displayMax, 65535);
  EXPECT_EQ(s.side[kReference].channels[0]->display.displayMax, 255);
  EXPECT_EQ(s.side[kReference].channels[0]->display.displayMin, 0);
}

// A typed pixel size is kept in single precision and as pixels per metre: it must fit both.
TEST(Reg3DPixelSize, ATypedSizeFitsTheFloatAndThePixelsPerMetre) {
  for (const double ok : {5.0, 0.001, 3e38}) EXPECT_TRUE(AcceptablePixelSize(ok)) << ok;
  for (const double bad : {0.0, 1e-5, 0.0004, 1e39, 1e300, -5.0}) EXPECT_FALSE(AcceptablePixelSize(bad)) << bad;
}
