// The 2D registration as the user waits for it: the registration group's 512 x 512 pair written as PNG
// at 10 um per pixel, then the pane's Load (both images read and put on the common grid), "Register"
// (the display captured, RegXYT in the Load's ROI, the central 80 %) and the fusion shown, in the main
// frame with the real view and document. Reports the largest displacement error over the image's corners
// against the known transform, in pixels.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <filesystem>
#include <memory>

#include "app/frame_commands.h"
#include "app/main_frame.h"
#include "document/pallaskop_doc.h"
#include "document_bench_main.h"
#include "formats/jpeg_png.h"
#include "registration/reg2d_dlg.h"
#include "registration_pairs.h"
#include "ui/sizing_control_bar_cf.h"

namespace {

using namespace registration_bench;

struct Program {
  std::string folder = DataFolder();
  CPallaskopDoc doc{nullptr};
  CMainFrame frame;
  C2DRegDlg* pane = nullptr;

  Program() {
    const Pair2D& pair = ThePair2D();
    std::filesystem::create_directories(folder);
    // The writer takes the bottom row first: the pane's display rows, bottom-up, are then the pair's rows.
    WriteGdiplusImage((folder + "/reference2d.png").c_str(), 100, true, pair.reference.data(), kSide2D, kSide2D, 10,
                      10, nullptr, false);
    WriteGdiplusImage((folder + "/moving2d.png").c_str(), 100, true, pair.moving.data(), kSide2D, kSide2D, 10, 10,
                      nullptr, false);
    frame.SetDocument(&doc);
    frame.AttachView();
    frame.resize(1400, 1000);
    frame.show();
    frame.Commands().Issue(32905);  // "2D Registration"
    QApplication::processEvents();
    pane = dynamic_cast<C2DRegDlg*>(frame.Bar(FramePane::kRegistration2D)->widget());
  }
};

void BM_Register2D(benchmark::State& state) {
  static Program* program = new Program;
  C2DRegDlg* pane = program->pane;
  if (!pane) {
    state.SkipWithError("no 2D registration pane");
    return;
  }
  double error = 0;
  for (auto _ : state) {
    pane->Session().ChooseFile(reg2d::kReference, program->folder + "/reference2d.png");
    pane->Session().ChooseFile(reg2d::kTarget, program->folder + "/moving2d.png");
    pane->OnLoad();
    if (!pane->ImagesLoaded()) {
      state.SkipWithError("Load failed");
      return;
    }
    pane->OnRegister();
    const reg2d::Reg2DTransform& t = pane->Session().regTransform;
    error = CornerError2D(t.shiftX, t.shiftY, t.rotation);
  }
  state.counters["error_pixels"] = error;
}

BENCHMARK(BM_Register2D)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return RunDocumentBenchmarks(argc, argv); }
