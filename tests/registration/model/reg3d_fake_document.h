// A stand-in for the document under the registration session: headers, dataset records and bins as the
// test sets them, volumes filled by a function of the voxel.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "registration/model/reg3d_session.h"

class FakeRegDocument : public reg3d::Reg3DDocument {
 public:
  std::optional<uint64_t> memory = uint64_t{8} << 30;
  reg3d::RegOptions options;
  BitmapInfoHeader header{};
  DatasetInfo info{};
  std::vector<uint16_t> bins;  // entries of bin index + 1
  int32_t binsConsistent = 1;
  std::string tempFolder;
  int32_t preferredBlend = -1;
  // Loads fail from this call on (counted from 1); 0 never.
  int failLoadAt = 0;
  int loads = 0;
  // The value of voxel (x, y, z) of the file's volume.
  std::function<uint16_t(const std::string& file, int x, int y, int z)> voxel = [](const std::string&, int, int, int) {
    return uint16_t(0);
  };

  FakeRegDocument() {
    header.biWidth = 16;
    header.biHeight = 12;
    header.biBitCount = 8;
    header.biXPelsPerMeter = header.biYPelsPerMeter = 100000;  // 10 um
    info.iTotalSeq = 10;
    info.iSeqStep = 1;
    info.nBins = 1;
  }

  std::optional<uint64_t> AvailableMemory() override { return memory; }
  reg3d::RegOptions Options() override { return options; }
  int32_t RgbToGrey() override { return 4; }
  void SetPreferredBlendMode(int32_t variant) override { preferredBlend = variant; }
  int32_t ReadImageFileInfo(const std::string&, std::string&, BitmapInfoHeader& out, int8_t, int32_t) override {
    out = header;
    return 1;
  }
  int32_t IdentifyDataset(const std::string&, DatasetInfo& out, std::string&, AcquisitionRecord&,
                          ReconstructionRecord&, int8_t) override {
    out = info;
    return 1;
  }
  int32_t CountGatedBins(const std::string&, const DatasetInfo&, std::string&, uint16_t* present,
                         int8_t) override {
    for (size_t i = 0; i < bins.size(); ++i) present[i] = bins[i];
    return binsConsistent;
  }
  int32_t LoadFromDisk(const std::string& file, const DatasetInfo&, Image3D& image, std::string& messages, int32_t,
                       const PixelScaleRecord&, int32_t, int32_t) override {
    ++loads;
    if (failLoadAt != 0 && loads >= failLoadAt) {
      messages = "disk gone";
      return 0;
    }
    const ImgDscp& d = image.dscp;
    for (int z = 0; z < d.NrSlice; ++z)
      for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
          const uint16_t v = voxel(file, x, y, z);
          uint8_t* at = image.pMemory + (size_t(z) * d.height + y) * d.rowBytes + size_t(x) * d.elementKind;
          if (d.elementKind == 2) std::memcpy(at, &v, 2);
          else *at = uint8_t(v);
        }
    return 1;
  }
  std::string TempFolder() override { return tempFolder; }
};
