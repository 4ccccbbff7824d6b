// The automatic registrations' plain parts: the pseudo-3D loop with a scripted view registrar, the view
// order, the percentages, the regions the runs compare and "Register all"'s checks.
#include <gtest/gtest.h>

#include <map>

#include "registration/model/reg3d_runs.h"
#include "registration/model/reg3d_session.h"

using namespace reg3d;

namespace {

// One scripted view registration: its result code and cost, and the shift it adds to the transform.
struct ViewStep {
  int code = 0;
  double cost = 0;
  float shift = 0;
};

struct LoopRun {
  RegTransform transform;
  std::atomic<int32_t> cancel{0};
  std::vector<int> views;
  std::vector<int32_t> percents;
  std::vector<std::string> texts;
  int restored = 0;
  Pseudo3DOutcome outcome;
};

// Runs the loop with the steps in call order; a step with code 2 raises the cancel cell as Stop does.
void RunLoop(LoopRun& r, const std::array<int32_t, 4>& settings, const std::vector<ViewStep>& steps) {
  size_t next = 0;
  Pseudo3DHooks hooks;
  hooks.registerView = [&](int view, double& cost) {
    r.views.push_back(view);
    const ViewStep s = next < steps.size() ? steps[next++] : ViewStep{1, 0, 0};
    if (s.code == 2) r.cancel = 2;
    if (s.code == 0) {
      cost = s.cost;
      r.transform.shiftX += s.shift;
    }
    return s.code;
  };
  hooks.progress = [&](const std::string& text, int32_t percent) {
    r.texts.push_back(text);
    r.percents.push_back(percent);
  };
  hooks.restored = [&] { ++r.restored; };
  r.outcome = RunPseudo3D(r.transform, r.cancel, settings, hooks);
}

}  // namespace

TEST(Pseudo3DLoop, IterationsEndByTheMeanCost) {
  const char* done = "Pseudo-3D registration: done ";
  struct Case {
    const char* name;
    std::array<int32_t, 4> settings;
    std::vector<ViewStep> steps;
    int code;
    const char* text;
    size_t calls;
    int restored;
    float shiftX;  // the transform at the end
  } cases[] = {
      // No view changes anything: the second iteration's mean is not lower, the first's transform stays.
      {"no change", {3, 0, 1, 2}, {{0, 5}, {0, 5}, {0, 5}, {0, 5}, {0, 5}, {0, 5}}, 0, done, 6, 1, 0},
      // A worse second iteration is undone.
      {"worse", {3, 0, 1, 2}, {{0, 4, 1}, {0, 4, 1}, {0, 4, 1}, {0, 6, 5}, {0, 6, 5}, {0, 6, 5}}, 0, done, 6, 1, 3},
      // Less than 1 % better: done with the current transform.
      {"converged", {3, 0, 1, 2}, {{0, 100, 1}, {0, 100, 1}, {0, 100, 1}, {0, 99.5, 2}, {0, 99.5, 2}, {0, 99.5, 2}},
       0, done, 6, 0, 9},
      // Better by more: all iterations run.
      {"improving", {2, 0, 1, 2}, {{0, 100, 1}, {0, 100, 1}, {0, 100, 1}, {0, 50, 1}, {0, 50, 1}, {0, 50, 1}}, 0,
       done, 6, 0, 6},
      // A perfect match ends after its iteration.
      {"zero cost", {3, 0, 1, 2}, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, 0, done, 3, 0, 3},
      // Two views suffice, one does not.
      {"two views", {1, 0, 1, 2}, {{0, 3, 1}, {1}, {0, 3, 1}}, 0, done, 3, 0, 2},
      {"one view", {2, 0, 1, 2}, {{1}, {0, 3, 1}, {1}}, 1, "Pseudo-3D registration: failed ", 3, 0, 1},
      // Stop keeps what the views before it reached.
      {"stopped", {3, 0, 1, 2}, {{0, 3, 1}, {2}}, 0, "Pseudo-3D registration: cancelled. ", 2, 0, 1},
      {"no iterations", {0, 0, 1, 2}, {}, 0, done, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopRun r;
    RunLoop(r, c.settings, c.steps);
    EXPECT_EQ(r.outcome.code, c.code);
    EXPECT_EQ(r.outcome.stateText, c.text);
    EXPECT_EQ(r.views.size(), c.calls);
    EXPECT_EQ(r.restored, c.restored);
    EXPECT_FLOAT_EQ(r.transform.shiftX, c.shiftX);
  }
}

TEST(Pseudo3DLoop, ProgressNamesTheViewsAndCountsUpToTheLastView) {
  LoopRun r;
  std::vector<ViewStep> steps(9, ViewStep{0, 100, 1});
  for (size_t k = 3; k < 9; ++k) steps[k].cost = 100.0 / double(k);  // always better by more than 1 %
  RunLoop(r, {3, 2, 0, 1}, steps);
  EXPECT_EQ(r.views, (std::vector<int>{2, 0, 1, 2, 0, 1, 2, 0, 1}));
  // (k + 3 i) x 100 / (3 N): the last view shows (2 + 3 (N - 1)) x 100 / (3 N).
  EXPECT_EQ(r.percents, (std::vector<int32_t>{0, 11, 22, 33, 44, 55, 66, 77, 88}));
  EXPECT_EQ(r.texts.front(), "Pseudo-3D registration: Z-Y (SAG) view, iteration 1/3.");
  EXPECT_EQ(r.texts.back(), "Pseudo-3D registration: X-Z (COR) view, iteration 3/3.");
}

TEST(Pseudo3DLoop, ViewOrderEndsAtTheFirstBadEntry) {
  const std::map<std::array<int32_t, 4>, std::vector<int>> cases = {
      {{3, 0, 1, 2}, {0, 1, 2}}, {{3, 2, 1, 0}, {2, 1, 0}}, {{3, 1, 1, 2}, {1}},  {{3, 0, -1, 2}, {0}},
      {{3, 0, 3, 1}, {0}},       {{3, -1, 0, 1}, {}},       {{3, 0, 2, 0}, {0, 2, 0}},
  };
  for (const auto& [settings, order] : cases) EXPECT_EQ(Pseudo3DViewOrder(settings), order) << settings[1];
}

TEST(RegistrationRegion, VoiBoxesCountRowsUpwardAndAreCutOrRefused) {
  // A 64 x 48 X-Y pane and a 64 x 40 X-Z pane; rectangles count rows downward.
  PaneVoi xy{{4, 8, 60, 40}, 64, 48, 1};
  PaneVoi xz{{4, 10, 60, 30}, 64, 40, 1};
  const Region2D view = ViewRegion(xy);
  EXPECT_EQ(view.x0, 4);
  EXPECT_EQ(view.y0, 8);  // 48 - 40
  EXPECT_EQ(view.width, 56);
  EXPECT_EQ(view.height, 32);
  const Region3D box = True3DRegion(xy, xz);
  EXPECT_EQ(box.z0, 10);  // 40 - 30
  EXPECT_EQ(box.depth, 20);
  EXPECT_FALSE(VoiBeyondDisplayBox(xy, xz));

  // The whole image is inside; one pixel wider refuses "Register all" and is cut in a single view.
  xy.rect = {0, 0, 64, 48};
  EXPECT_FALSE(VoiBeyondDisplayBox(xy, xz));
  xy.rect = {0, 0, 65, 48};
  EXPECT_TRUE(VoiBeyondDisplayBox(xy, xz));
  EXPECT_EQ(ViewRegion(xy).width, 64);
  xy.rect = {-1, 0, 63, 48};
  EXPECT_TRUE(VoiBeyondDisplayBox(xy, xz));
  EXPECT_EQ(ViewRegion(xy).x0, 0);
  xy.rect = {0, -1, 64, 48};  // one row above the top
  EXPECT_TRUE(VoiBeyondDisplayBox(xy, xz));
  EXPECT_EQ(ViewRegion(xy).height, 48);
  xy.rect = {0, 0, 64, 48};
  xz.rect = {4, 10, 60, 41};  // below the X-Z image
  EXPECT_TRUE(VoiBeyondDisplayBox(xy, xz));
  xz.rect = {4, 0, 60, 40};
  EXPECT_FALSE(VoiBeyondDisplayBox(xy, xz));
}

TEST(RegistrationRegion, VoiNotVisibleNamesThePanes) {
  std::array<PaneVoi, 3> panes{};
  for (auto& p : panes) p.visible = 1;
  EXPECT_EQ(VoiNotVisibleMessage(panes), "");
  panes[1].visible = 0;
  panes[2].visible = -1;
  const std::string text = VoiNotVisibleMessage(panes);
  EXPECT_EQ(text.substr(0, text.find('\n')), "VOI is not visible on view:  COR(X-Z) SAG(Z-Y)");
  EXPECT_NE(text.find("\nPlease also check that the VOI does not go beyond the display box."), std::string::npos);
}

TEST(RegistrationTexts, True3DProgressAndResult) {
  const struct {
    int32_t iteration, costCell, percent, stages;
    const char* text;
  } progress[] = {
      {0, 0, 0, 1, "3D registration: busy at iter. 0 (max 200), diff.: ...."},
      {3, 0, 0, 1, "3D registration: busy at iter. 3 (max 200), diff.: <0.001."},
      {3, 12345, 40, 1, "3D registration: busy at iter. 3 (max 200), diff.: 12.345."},
      {3, 2147483647, 40, 1, "3D registration: busy at iter. 3 (max 200), diff.: >2147483.647."},
      // Two stages of up to 200 iterations each, counted on: the limit is theirs together.
      {230, 12345, 60, 2, "3D registration: busy at iter. 230 (max 400 in 2 stages), diff.: 12.345."},
  };
  for (const auto& p : progress)
    EXPECT_EQ(True3DProgressText(p.iteration, p.costCell, p.percent, p.stages), p.text);
  RegTransform t;
  t.shiftX = 3;
  t.shiftY = -2;
  t.alpha = 8;
  const std::string head = "True 3D registration: 3.000, -2.000, 0.000 in pixel, 8.000, 0.000, 0.000 in deg. ";
  const struct {
    True3DSearchResult result;
    const char* done;
  } results[] = {
      {{1, {0, 17}, false, 0.5}, "Done in 17 iterations, diff: 0.500000. "},
      {{2, {40, 6}, false, 0.5}, "Done in 40 iterations at half resolution and 6 at full, diff: 0.500000. "},
      {{2, {40, 6}, true, 0.25, true},
       "Done in 40 iterations at half resolution and 6 at full; the start was better and is kept, diff: 0.250000. "},
      // A tie keeps the start too, but it was no better.
      {{2, {40, 6}, true, 0.25, false},
       "Done in 40 iterations at half resolution and 6 at full; no better point than the start was found, it is "
       "kept, diff: 0.250000. "},
  };
  for (const auto& r : results) EXPECT_EQ(True3DDoneText(t, r.result), head + r.done);
}

TEST(RegistrationCompose, AViewResultMovesLikeTheSameDragInThatView) {
  auto loaded = [](Reg3DSession& s) {
    s.common = std::make_unique<ImgDscp>();
    s.common->pixelSizeX = s.common->pixelSizeY = s.common->pixelSizeZ = 0.01f;
    for (int side : {kTarget, kReference}) {
      s.side[side].state = 101;
      s.side[side].channels[0] = std::make_unique<RegChannel>();
      ImgDscp& v = s.side[side].channels[0]->image.dscp;
      v.pixelSizeX = v.pixelSizeY = v.pixelSizeZ = 0.02f;  // views at half the common resolution
    }
    s.commonMatrix = true;
    s.regTransform.alpha = 10;
    s.regTransform.beta = 20;
    s.regTransform.gamma = 30;
  };
  for (int view = 0; view < 3; ++view) {
    SCOPED_TRACE(view);
    Reg3DSession a{nullptr}, b{nullptr};
    loaded(a);
    loaded(b);
    ASSERT_TRUE(a.ComposeViewRegistration(view, 1.5f, -2.0f, 4.0f));
    ASSERT_TRUE(b.NudgeTransformInView(view, 4.0f, 1.5f, -2.0f));
    const RegTransform &x = a.regTransform, &y = b.regTransform;
    for (auto [p, q] : {std::pair{x.shiftX, y.shiftX}, {x.shiftY, y.shiftY}, {x.shiftZ, y.shiftZ}, {x.alpha, y.alpha},
                        {x.beta, y.beta}, {x.gamma, y.gamma}})
      EXPECT_FLOAT_EQ(p, q);
    EXPECT_TRUE(a.tarViewsStale);
  }
  // The shifts are in the views' pixels: twice as many common pixels.
  Reg3DSession s{nullptr};
  loaded(s);
  ASSERT_TRUE(s.ComposeViewRegistration(kViewZY, 1.0f, 0.5f, 0.0f));
  EXPECT_FLOAT_EQ(s.regTransform.shiftZ, 2.0f);
  EXPECT_FLOAT_EQ(s.regTransform.shiftY, 1.0f);
  // Every value at most 0.001: no change.
  Reg3DSession n{nullptr};
  loaded(n);
  n.tarViewsStale = false;
  EXPECT_FALSE(n.ComposeViewRegistration(kViewXY, 0.001f, -0.001f, 0.001f));
  EXPECT_FALSE(n.tarViewsStale);
  EXPECT_FLOAT_EQ(n.regTransform.alpha, 10.0f);
}
