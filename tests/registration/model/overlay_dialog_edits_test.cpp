// The overlay dialog's double-click edits, answered by prompt scripts: the primary reloaded, removed or
// loaded through the file-open dialog, and a secondary's weight and window through the value prompt
// with its error box.
#include <gtest/gtest.h>

#include "platform/prompts.h"
#include "registration/model/overlay_dialog_model.h"
#include "test_support.h"

namespace {

using platform::PromptScript;
using testing_support::TempDir;
using testing_support::WriteText;

// Each case scripts the answers, runs EditPrimary, and then checks the result, the primary left
// behind and every prompt that was shown.
TEST(OverlayDialogEdits, ThePrimaryIsReloadedRemovedOrLoaded) {
  TempDir dir;
  const std::string primary = dir.File("ct_rec0001.tif"), other = dir.File("mr_rec0001.png");
  const std::string secondary = dir.File("xrf_g1_0001.bmp");
  // The gone0001.tif case relies on that file not being written: a primary that does not exist is
  // treated like no primary, so no Yes/No box is scripted for it.
  for (const std::string& f : {primary, other, secondary}) WriteText(f, "x");
  struct Case {
    const char* what;
    std::string primary;
    int answer;                      // the Yes/No/Cancel box; 0: not asked
    std::vector<std::string> chosen; // file-open answers in turn (empty list: cancelled)
    OverlayDialogModel::PrimaryEdit result;
    std::string primaryAfter;
    const char* title;               // of the file-open dialog, empty when not shown
    int filterIndex;
  };
  // In the reload case the first pick, "a.b", is not taken and the chooser is shown again, so two
  // file prompts are recorded, both with the reload title.
  const Case cases[] = {
      {"reload", primary, platform::kIdYes, {"a.b", other}, OverlayDialogModel::PrimaryEdit::kChanged, other,
       "Reload a dataset as primary image", 1},
      {"remove", primary, platform::kIdNo, {}, OverlayDialogModel::PrimaryEdit::kChanged, "", "", 0},
      {"cancel", primary, platform::kIdCancel, {}, OverlayDialogModel::PrimaryEdit::kCancelled, primary, "", 0},
      {"reload, chooser cancelled", primary, platform::kIdYes, {}, OverlayDialogModel::PrimaryEdit::kKept, primary,
       "Reload a dataset as primary image", 1},
      {"load without a primary", "", 0, {other}, OverlayDialogModel::PrimaryEdit::kChanged, other,
       "Load a dataset as primary image", 2},
      {"a primary that is gone is loaded anew", dir.File("gone0001.tif"), 0, {other},
       OverlayDialogModel::PrimaryEdit::kChanged, other, "Load a dataset as primary image", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OverlayDialogModel model;
    model.primaryFile = c.primary;
    model.secondaryFiles[0] = secondary;
    PromptScript script;
    // An answer of 0 scripts no message box, matching the cases where EditPrimary must not ask.
    if (c.answer != 0) script.AnswerMessage(c.answer);
    for (const std::string& path : c.chosen) script.AnswerFile({path});
    // When a chooser is expected but no file is picked, a cancelled file prompt is scripted so the
    // one chooser call still gets an answer.
    if (c.title[0] != '\0' && c.chosen.empty()) script.Cancel(platform::PromptKind::kFile);
    EXPECT_EQ(model.EditPrimary(nullptr), c.result);
    EXPECT_EQ(model.primaryFile, c.primaryAfter);
    std::vector<const platform::PromptRecord*> files;
    // Recorded prompts are split: message boxes must carry the fixed Yes/No/Cancel text, and
    // everything else is a file prompt.
    for (const platform::PromptRecord& r : script.Asked()) {
      if (r.kind == platform::PromptKind::kMessageBox) {
        EXPECT_EQ(r.message.title, "Attention!");
        EXPECT_EQ(r.message.text,
                  "Primary dataset presents.\nDo you want to reload or remove it?\nAnswer Yes to reload, No to remove.");
      } else {
        files.push_back(&r);
      }
    }
    // No title means no chooser at all; otherwise there is one prompt per scripted pick, and at
    // least one for a cancelled chooser (2 for the reload case, 1 for cancelled).
    ASSERT_EQ(files.size(), c.title[0] == '\0' ? 0u : std::max<size_t>(c.chosen.size(), 1));
    for (const platform::PromptRecord* r : files) {
      EXPECT_EQ(r->file.title, c.title);
      EXPECT_EQ(r->file.filterIndex, c.filterIndex);
      // Each chooser offers the same filter list of five entries, while the selected filter (1 for
      // reload, 2 for load) depends on the case.
      EXPECT_EQ(platform::ParseFileFilter(r->file.filter).size(), 5u);
    }
    // The chooser starts at the file it replaces, or at the first secondary without a primary.
    if (!files.empty()) EXPECT_EQ(files.front()->file.fileName, c.answer != 0 ? primary : secondary);
  }
}

TEST(OverlayDialogEdits, TheLayerPromptAsksAgainAfterAnErrorAndUnifies) {
  OverlayDialogModel model;
  model.secondaryFiles[0] = "/d/xrf_g1_0001.bmp";
  model.secondaryFiles[1] = "/d/xrf_g2_0001.bmp";
  // Rows 1 and 2 get a high value of 255, so the first prompt shows 255 as the current high
  // window.
  model.RangeHigh[1] = model.RangeHigh[2] = 255;
  model.unify = true;

  PromptScript script;
  // Five exchanges: an inverted range, OK in the error box to ask again, a bad weight with an
  // out-of-range high, OK again, then valid values where " 9" with a leading space is read as 9.
  script.AnswerValues(platform::kIdOk, {"4", "300", "200"})
      .AnswerMessage(platform::kIdOk)
      .AnswerValues(platform::kIdOk, {"0", "0", "70000"})
      .AnswerMessage(platform::kIdOk)
      .AnswerValues(platform::kIdOk, {" 9", "100", "4000"});
  // Layer 2 is edited with unify on, so the accepted values go to rows 1 and 2 alike (checked
  // below).
  ASSERT_TRUE(model.EditLayer(2, nullptr));
  ASSERT_EQ(script.Asked().size(), 5u);
  // The first prompt shows the row's current values, weight 4 and high 255, with labels that carry
  // the row number.
  const platform::ValuePromptRequest& first = script.Asked()[0].values;
  EXPECT_EQ(first.caption, "Modify the selected secondary image");
  EXPECT_EQ(first.message, "Weights, data dynamic range can be adjusted");
  EXPECT_EQ(first.label[0], "Weight(2)");
  EXPECT_EQ(first.label[2], "High data range (2) ");
  EXPECT_EQ(first.value[0], "4");
  EXPECT_EQ(first.value[2], "255");
  EXPECT_EQ(script.Asked()[1].message.title, "Error!");
  // One error box lists every failed check, weight first, then asks whether to try again.
  EXPECT_EQ(script.Asked()[1].message.text, "Invalid range: 300 - 200\nGive other values? ");
  EXPECT_EQ(script.Asked()[3].message.text,
            "Invalid weight(0): must be within [1, 255].\nInvalid range: 0 - 70000\nGive other values? ");
  for (int i : {1, 2}) {
    EXPECT_EQ(model.Weight[i], 9) << i;
    EXPECT_EQ(model.RangeLow[i], 100) << i;
    EXPECT_EQ(model.RangeHigh[i], 4000) << i;
  }

  // Cancel in the error box, or in the prompt, changes nothing; without unify only the row changes.
  PromptScript cancelled;
  // The first call gets an invalid weight and Cancel in the error box; the second gets a cancelled
  // prompt. Both return false and keep weight 9.
  cancelled.AnswerValues(platform::kIdOk, {"300", "1", "2"}).AnswerMessage(platform::kIdCancel);
  cancelled.Cancel(platform::PromptKind::kValues);
  EXPECT_FALSE(model.EditLayer(1, nullptr));
  EXPECT_FALSE(model.EditLayer(1, nullptr));
  EXPECT_EQ(model.Weight[1], 9);
  model.unify = false;
  PromptScript single;
  // With unify off, only row 1 takes 7, 0 and 50, and row 2 keeps 9.
  single.AnswerValues(platform::kIdOk, {"7", "0", "50"});
  ASSERT_TRUE(model.EditLayer(1, nullptr));
  EXPECT_EQ(model.Weight[1], 7);
  EXPECT_EQ(model.RangeHigh[1], 50);
  EXPECT_EQ(model.Weight[2], 9);
  // Only two secondaries are set, so row 3 is refused before any prompt is shown.
  EXPECT_FALSE(model.EditLayer(3, nullptr)) << "no third secondary: no prompt";
}

}  // namespace
