// Float and raw datasets of 48 x 40 x 6 that numpy writes, which the 3D load reads into 16 bits through
// the data range (or, 8-bit, as they are): an f4f series and Interfile volumes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace float_datasets {

// Writes one dataset of 48 x 40 x 6 into argv[1]: "f4f" a series scan_rec0000.f4f .. (floats, the
// header's range), "float", "int16", "int8", "uint32" or "uint8" an Interfile volume vol.hdr with its
// data vol.img. Rows
// are stored bottom row first, as the program stores them.
inline constexpr const char* kWriteDataset = R"(
import sys
import numpy as np
d, kind = sys.argv[1], sys.argv[2]
z, y, x = np.mgrid[0:6, 0:40, 0:48]
if kind == "f4f":
    v = (x * 37.5 - y * 21.25 + z * 101.0 - 400.125).astype("<f4")
    header = np.zeros(64, "<f4")
    header[2:10] = [1, 48, 40, 32, 3, 256, 0.01, 0.01]
    header[13:15] = [v.min(), v.max()]
    for i in range(6):
        with open('%s/scan_rec%04d.f4f' % (d, i), 'wb') as f:
            f.write(header.tobytes() + v[i].tobytes())
    sys.exit()
form, size, dtype = {"float": ("short float", 4, "<f4"), "int16": ("signed integer", 2, "<i2"),
                     "uint8": ("unsigned integer", 1, "u1"), "int8": ("signed integer", 1, "i1"),
                     "uint32": ("unsigned integer", 4, "<u4")}[kind]
v = {"float": x * 0.75 - y * 1.5 + z * 4.0 + 0.3, "int16": x * 600 - y * 700 + z * 1000,
     "uint8": x * 3 + y * 2 + z * 5, "int8": x * 2 - y * 3 + z * 5,
     "uint32": x * 1000003 + y * 700001 + z * 9000000 + 100}[kind].astype(dtype)
v.tofile(d + '/vol.img')
lines = ["[Data header]", "!Format Label=TarVolt Interfile", "!name of data file=vol.img", "Multiple data file=no",
         "!data offset in bytes=0", "!number format=" + form, "!number of bytes per pixel=%d" % size,
         "!total number of images=6", "!matrix size [1]=48", "!matrix size [2]=40", "slice thickness (pixels)=1",
         "scaling factor (mm/pixel) [1]=0.010000", "scaling factor (mm/pixel) [2]=0.010000",
         "!type of data=Tomographic", "process status=Reconstructed"]
open(d + '/vol.hdr', 'w').write("\r\n".join(lines) + "\r\n")
)";

// Writes the dataset `kind` ("f4f" or an Interfile kind) into `folder`; the file to open, or ""
// after a failure that the test is told of.
inline std::string Write(const testing_support::TempDir& folder, const std::string& kind) {
  const auto made = testing_support::RunPython(kWriteDataset, {folder.Path(), kind});
  EXPECT_EQ(made.exitCode, 0) << made.err;
  if (made.exitCode != 0) return {};
  return folder.File(kind == "f4f" ? "scan_rec0000.f4f" : "vol.hdr");
}

}  // namespace float_datasets
