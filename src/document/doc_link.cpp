// The document's side of the link with other running instances: its own record, filled for the current
// view, and the end of a session. The frame sends the record and applies what peers send
// (app/instance_link.h); the rules of the record live in document/link_session.h.
#include <algorithm>

#include "document/link_session.h"
#include "document/pallaskop_doc.h"
#include "document/view_rotation.h"

namespace {

uint16_t Factor(int32_t factor) { return SaturateLinkField(std::max(factor, 1)); }

// The dataset as every compatible peer must have it: image size, series length and bins.
void FillDimensions(LinkRecord& r, int64_t width, int64_t height, const CPallaskopDoc& doc) {
  r.dimensions[0] = SaturateLinkField(width);
  r.dimensions[1] = SaturateLinkField(height);
  r.dimensions[2] = SaturateLinkField(std::max(doc.Dataset().dsInfoOrig.iTotalSeq, 1));
  r.dimensions[3] = SaturateLinkField(std::max<int32_t>(doc.Dataset().nBinsTotal, 1));
  r.one = 1;
}

void Fill2D(LinkRecord& r, const CPallaskopDoc& doc) {
  r.viewingMode = kView2D;
  FillDimensions(r, doc.Dataset().iWidth2D, doc.Dataset().iHeight2D, doc);
  std::copy_n(r.dimensions, 4, r.loaded);
  r.factors[0] = Factor(doc.Dataset().iResizeX), r.factors[1] = Factor(doc.Dataset().iResizeY),
  r.factors[2] = Factor(doc.Dataset().iResizeZ);
  r.z = SaturateLinkField(doc.View().iCurSeq);
}

// The loaded volume and its down-sampling: a peer that loaded the same dataset with other factors
// scales the point by the two records' factors, so both must be the real ones.
void Fill3D(LinkRecord& r, const CPallaskopDoc& doc) {
  r.viewingMode = uint8_t(doc.Dataset().ViewingMode);
  FillDimensions(r, doc.Dataset().iSrcWidth, doc.Dataset().iSrcHeight, doc);
  const bool voi = doc.Dataset().ViewingMode == kView3DVoi;
  r.loaded[0] = SaturateLinkField(voi ? doc.Dataset().iVoiWidth : doc.Dataset().iVolWidth);
  r.loaded[1] = SaturateLinkField(voi ? doc.Dataset().iVoiHeight : doc.Dataset().iVolHeight);
  r.loaded[2] = SaturateLinkField(voi ? doc.Dataset().iVoiSlicesLoaded : doc.Dataset().iSlicesLoaded);
  r.loaded[3] = r.dimensions[3];
  r.factors[0] = Factor(voi ? 1 : doc.Dataset().iResizeX);
  r.factors[1] = Factor(voi ? 1 : doc.Dataset().iResizeY);
  r.factors[2] = Factor(voi ? 1 : doc.Dataset().iResizeZ);
  if (voi) {
    r.voiOrigin[0] = SaturateLinkField(doc.Dataset().iVoiOriginX);
    r.voiOrigin[1] = SaturateLinkField(doc.Dataset().iVoiOriginY);
    r.voiOrigin[2] = SaturateLinkField(doc.Dataset().iVoiOriginZ);
  }
}

}  // namespace

void CPallaskopDoc::WriteLinkPosition(int32_t x, int32_t y, int32_t z, int32_t gate) {
  LinkRecord& r = linkOwn;
  r.x = SaturateLinkField(x), r.y = SaturateLinkField(y), r.z = SaturateLinkField(z);
  r.gate = SaturateLinkField(gate);
  std::fill(std::begin(r.xAxis), std::end(r.xAxis), 0.0f);
  std::fill(std::begin(r.yAxis), std::end(r.yAxis), 0.0f);
  r.rotationValid = 0;
  std::fill(std::begin(r.zero164), std::end(r.zero164), uint8_t{0});
  if (!IsFrameRotated(orient)) return;
  const Vector3& a = orient.xAxis;
  const Vector3& b = orient.yAxis;
  r.xAxis[0] = a.x, r.xAxis[1] = a.y, r.xAxis[2] = a.z;
  r.rotationValid = 1.0f;
  r.yAxis[0] = b.x, r.yAxis[1] = b.y, r.yAxis[2] = b.z;
}

bool CPallaskopDoc::FillLinkMessage(std::string& message, int32_t code, bool disarm, bool quiet) {
  linkOwn = LinkRecord{};
  linkReceived = LinkRecord{};
  if (disarm) {
    LinkOn = 0;
    ShowDisplayChange(kDisplayTitle);
    return true;
  }
  LinkOn = 1;
  if (code == 0) return true;  // waiting for any session
  const bool volume3D = (ViewingMode == kView3D || ViewingMode == kView3DVoi) && b3DLoaded;
  if (ViewingMode != kView2D && !volume3D) {
    message += "Invalid mode. ";
    return false;
  }
  LinkRecord r = EmptyLinkRecord();
  if (volume3D) Fill3D(r, *this);
  else Fill2D(r, *this);
  r.SessionCode = code;
  linkOwn = r;
  if (volume3D) WriteLinkPosition(iPoiX, iPoiY, iPoiZ, std::max(GateOfHeldBin(iCurFrame), 0));
  if (!quiet) {
    ShowDisplayChange(kDisplayTitle);
    Notify([](IDocumentEvents& s) { s.LinkRecordReady(); });
  }
  return true;
}

int32_t CPallaskopDoc::StopLinkSession(bool confirm) {
  if (!LinkOn) return 0;
  if (confirm && linkOwn.SessionCode > 100 && linkOwn.dimensions[0] > 1 &&
      platform::MessageBox("To continue your action, link session will be terminated. Continue?", "Attention!",
                           platform::MsgButtons::kYesNo) == platform::kIdNo)
    return LinkOn;
  linkOwn = LinkRecord{};
  linkReceived = LinkRecord{};
  LinkOn = 0;
  ShowDisplayChange(kDisplayTitle);
  return 0;
}
