// What the tests of the co-registered saves share: sessions whose channels are loaded (the samples
// random), the plan of a save, the sources on disk that the reslicing engine reads, a stand-in of that
// engine, and what a folder holds.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dataset/file_names.h"
#include "document/pallaskop_doc.h"
#include "platform/paths.h"
#include "registration/model/coreg_save.h"
#include "loaded_channel.h"
#include "test_support.h"

namespace coreg_fixtures {

using namespace reg3d;
using testing_support::TempDir;
using testing_support::WriteText;

// Adds a loaded channel to `side` of `s`: its volume of w x h x d (random values), its description.
inline RegChannel& AddChannel(Reg3DSession& s, int side, int k, int32_t w, int32_t h, int32_t d, int32_t kind,
                       float pixel, std::mt19937& random) {
  auto ch = LoadedChannel(w, h, d, kind, pixel);
  for (size_t i = 0; i < size_t(w) * kind * h * d; ++i) ch->memory.Data()[i] = uint8_t(random());
  s.side[side].channels[size_t(k)] = std::move(ch);
  s.side[side].state = 100 + k + 1;
  return *s.side[side].channels[size_t(k)];
}

inline ImgDscp OnDisk(int32_t w, int32_t h, int32_t d, int32_t kind, float pixel, float zStart, float cx, float cy) {
  ImgDscp v;
  v.width = w, v.height = h, v.NrSlice = d, v.elementKind = kind;
  v.pixelSizeX = v.pixelSizeY = v.pixelSizeZ = pixel;
  v.zStart = zStart, v.centreX = cx, v.centreY = cy;
  return v;
}

inline CoRegSavePlan PlanOf(const Reg3DSession& s, const std::string& folder, SaveCoRegOptions o) {
  CoRegSavePlan p;
  p.options = o;
  p.saveReference = o.saveReference != 0;
  p.combination = o.combination;
  p.names = *BuildSeriesNames(folder, s, o.combination);
  const auto sixteen = [&](int side) { return s.side[side].Channel(0)->image.dscp.elementKind == 2; };
  p.target = SideOutputType(sixteen(kTarget), o.range, o.format);
  p.reference = SideOutputType(sixteen(kReference), o.range, o.format);
  p.combined = CombinationOutputType(p.target, p.reference, o.range, o.format);
  const ImgDscp& v = s.side[kTarget].Channel(0)->image.dscp;
  p.box = FullVolumeBox(v.width, v.height, v.NrSlice);
  return p;
}

// Two sessions' worth of 16 x 12 x 10 volumes; the stand-in engine writes the series of each call from
// random values, numbered from the first number given per side, with a log as the engine leaves it.
struct DiskSave {
  TempDir dir;
  Reg3DSession s{nullptr};
  std::mt19937 random{7};
  std::array<int32_t, 2> first{2, 4};
  std::vector<ResliceCall> calls;
  std::array<bool, 2> pagedDuringCall{false, false};

  DiskSave(int32_t referenceKind) {
    s.tempDir = dir.Path();
    platform::MakeFolder(dir.File("src"), 0777);
    platform::MakeFolder(dir.File("out"), 0777);
    s.common = std::make_unique<ImgDscp>(OnDisk(16, 12, 10, 2, 0.01f, 0, 8, 6));
    for (int side : {kTarget, kReference}) {
      const int32_t kind = side == kTarget ? 2 : referenceKind;
      s.side[side].dscp = std::make_unique<ImgDscp>(OnDisk(16, 12, 10, kind, 0.01f, 0, 8, 6));
      AddChannel(s, side, 0, 16, 12, 10, kind, 0.01f, random);
      const std::string name = side == kTarget ? "tar_" : "ref_";
      s.side[side].files[0] = dir.File("src/" + name + "0000.tif");
      WriteText(dir.File("src/" + name + ".log"), "[Reconstruction]\r\n");
    }
    s.commonMatrix = true;
  }
  std::string Out() const { return dir.File("out") + "/"; }

  // Each side's source series on disk: its loaded volume as images "src/tar_0000.tif" ... (16-bit or
  // 8-bit TIFF of 10 um pixels), as the reslicing engine reads them.
  void WriteSources() {
    for (int side : {kTarget, kReference}) {
      const RegChannel& ch = *s.side[side].Channel(0);
      const ImgDscp& v = ch.image.dscp;
      const size_t slice = size_t(v.rowBytes) * size_t(v.height);
      for (int32_t z = 0; z < v.NrSlice; ++z) {
        const std::string name = s.side[side].files[0].substr(0, s.side[side].files[0].size() - 8) +
                                 FormatSequenceIndex(z, 4, 0) + ".tif";
        const SliceFile f{name, ch.image.pMemory + slice * size_t(z), v.width, v.height, v.elementKind, 10, 10, {0, 0}};
        ASSERT_EQ(WriteSliceFile(f), 1) << name;
      }
    }
  }

  // The stand-in of the reslicing engine: records the call and writes the series (its first `count` images).
  ResliceResult Reslice(const ResliceCall& call, int32_t count = 10) {
    calls.push_back(call);
    pagedDuringCall[size_t(call.side)] = s.side[call.side].Channel(0)->image.pPages != nullptr;
    const bool tif = call.outputType == 1;
    const int32_t w = 16, h = 12;
    std::vector<uint8_t> pixels(size_t(w) * h * (tif ? 2 : 1));
    for (int32_t k = 0; k < count; ++k) {
      for (uint8_t& b : pixels) b = uint8_t(random());
      SliceFile f{call.series + FormatSequenceIndex(first[size_t(call.side)] + k, 4, 0) +
                      (tif ? ".tif" : call.outputType == 0 ? ".bmp" : ".png"),
                  pixels.data(), w, h, tif ? 2 : 1, 10, 10, {0, 0}};
      EXPECT_EQ(WriteSliceFile(f), 1);
    }
    WriteText(call.series + ".log", "[Image conversion]\r\nConversion description=...\r\n");
    ResliceResult r;
    r.ok = true;
    r.logged = true;
    r.first = first[size_t(call.side)];
    r.count = count;
    return r;
  }

  OriginalResolutionHooks Hooks(CPallaskopDoc& doc) {
    OriginalResolutionHooks h;
    h.reslice = [this](const ResliceCall& call) { return Reslice(call); };
    h.read = [&doc](const std::string& file, DiskImage& image, bool header) {
      std::string messages;
      if (header && !doc.ReadImageFileInfo(file, messages, &image.header, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, 4, 0))
        return false;
      image.pixels.assign(size_t(image.Width()) * image.Height() * image.Bytes(), 0);
      return doc.ReadImageFile(file.c_str(), messages, image.Bytes(), image.pixels.data(), image.header, nullptr,
                               nullptr, nullptr, image.Width() * image.Bytes(), 0, 0, 0) == 1;
    };
    return h;
  }
};

// The visible files in `folder` whose names start with `prefix` (all of them for ""), by name, with
// their sizes and hashes. A log's "Conversion time" is left out: the same series saved twice differs
// only there.
inline std::map<std::string, std::string> SeriesDigests(const std::string& folder, const std::string& prefix = "") {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0 || name[0] == '.' || !entry.is_regular_file()) continue;
    std::string bytes = testing_support::ReadText(entry.path().string());
    if (const size_t at = bytes.find("\nConversion time="); at != std::string::npos && name.ends_with(".log"))
      bytes.erase(at + 1, bytes.find('\n', at + 1) - at);
    files[name] = std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
  }
  return files;
}

}  // namespace coreg_fixtures
