// Drawing a display bitmap: a 4096 x 4096 8-bit slice shrunk into a 1920 x 1080 window, and a 512 x 512
// region of it enlarged four times, each painted into an image through QPainter. The references scale
// the same pixels (an indexed QImage over the bitmap's rows with the bitmap's colour table) to the same
// sizes with QImage::scaled: smooth for the shrink, plain for the zoom. Each figure is the mean of three
// repetitions, as the machine may be busy.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <cstring>

#include "ui/dib_draw.h"
#include "formats/display_bitmap.h"
#include "slice_picture.h"

namespace {

constexpr int kSide = 4096;
constexpr int kRegion = 512;
constexpr int kRegionOrigin = 1792;
constexpr int kZoom = 4;

// The slice as an 8-bit bitmap with a grey table over a window.
CDib& Slice() {
  static CDib dib = [] {
    CDib d;
    d.Create(ISize{kSide, kSide}, 8, kColorMapGrey, 20, 230, -1, -1, -1, 0, nullptr);
    FillSlicePicture(d.Pixels(), kSide, d.GetRowBytes());
    return d;
  }();
  return dib;
}

// The bitmap's rows (or a region of them) as an indexed QImage with the bitmap's colours, no copy.
QImage IndexedView(int x0, int y0, int width, int height) {
  CDib& dib = Slice();
  const size_t stride = dib.GetRowBytes();
  QImage image(dib.Pixels() + size_t(y0) * stride + size_t(x0), width, height, qsizetype(stride),
               QImage::Format_Indexed8);
  QList<QRgb> colours;
  for (int i = 0; i < dib.GetPaletteSize(); ++i) {
    const RgbQuad& c = dib.ColorTable()[i];
    colours.push_back(qRgb(c.red, c.green, c.blue));
  }
  image.setColorTable(colours);
  return image;
}

void DrawInto(benchmark::State& state, QSize canvas, IPoint source, ISize sourceSize) {
  CDib& dib = Slice();
  QImage target(canvas, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter painter(&target);
    DrawDib(dib, painter, IPoint{0, 0}, ISize{canvas.width(), canvas.height()}, source, sourceSize);
    painter.end();
    benchmark::DoNotOptimize(target.constBits());
  }
}

void BM_DrawShrink(benchmark::State& state) { DrawInto(state, QSize(1920, 1080), IPoint{}, ISize{}); }

void BM_QImageShrink(benchmark::State& state) {
  const QImage source = IndexedView(0, 0, kSide, kSide);
  for (auto _ : state) {
    const QImage scaled = source.scaled(1920, 1080, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(scaled.constBits());
  }
}

void BM_DrawZoom(benchmark::State& state) {
  DrawInto(state, QSize(kRegion * kZoom, kRegion * kZoom), IPoint{kRegionOrigin, kRegionOrigin},
           ISize{kRegion, kRegion});
}

void BM_QImageZoom(benchmark::State& state) {
  const QImage source = IndexedView(kRegionOrigin, kRegionOrigin, kRegion, kRegion);
  for (auto _ : state) {
    const QImage scaled = source.scaled(kRegion * kZoom, kRegion * kZoom, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    benchmark::DoNotOptimize(scaled.constBits());
  }
}

BENCHMARK(BM_DrawShrink)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_QImageShrink)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_DrawZoom)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_QImageZoom)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  // Painting needs a GUI application; no screen is needed.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
