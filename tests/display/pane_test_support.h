// Panes for the widget tests: a grey bitmap of a given size with every pixel one value, and an owner
// that records the registered messages it receives.
#pragma once

#include <QImage>
#include <QObject>
#include <cstring>
#include <string>
#include <vector>

#include "display/image_win_ex.h"
#include "display/view_messages.h"
#include "platform/qt/window_messages.h"

namespace pane_test {

// The whole pane rendered into a picture, and one of its pixels (opaque).
inline QImage Rendered(CImageWinEx& pane) {
  QImage picture(pane.size(), QImage::Format_RGB32);
  pane.Render(picture, pane.rect());
  return picture;
}
inline QRgb Pixel(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000; }

inline void FillBitmap(CImageWinEx& pane, int width, int height, uint8_t value) {
  pane.Model().dib.Create(ISize{width, height}, 8, kColorMapGrey, 0, 255, -1, -1, 50, 0, nullptr);
  std::memset(pane.Model().dib.Pixels(), value, pane.Model().dib.GetImageBytes());
}

struct Message {
  std::string name;
  int64_t w = 0;
  int64_t l = 0;
  int32_t x = 0, y = 0;  // the pair lParam points to, for the point-of-interest message
  friend bool operator==(const Message&, const Message&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Message& m) {
  return out << m.name << "(" << m.w << ", " << m.l << ")";
}

// Receives every pane message and logs it.
class RecordingOwner : public QObject {
 public:
  RecordingOwner() {
    namespace vm = view_messages;
    for (const uint32_t id : {vm::UpdateHighlightStatus(), vm::UpdateImageView(), vm::ShiftImageView(),
                              vm::UpdateCurveWindow(), vm::RotateImageView(), vm::UpdateRoiView(), vm::ModifyVoiAll()})
      platform::ConnectWindowMessage(this, id, [this, id](platform::WParam w, platform::LParam l) {
        Message m{platform::WindowMessageName(id), int64_t(w), int64_t(l)};
        if (id == view_messages::UpdateImageView()) {
          m.l = 0;
          m.x = reinterpret_cast<const int32_t*>(l)[0];
          m.y = reinterpret_cast<const int32_t*>(l)[1];
        }
        log.push_back(m);
        return platform::LResult{0};
      });
  }
  // The log without the highlight messages every move sends.
  std::vector<Message> Actions() const {
    std::vector<Message> out;
    for (const Message& m : log)
      if (m.name != "Update_Highlight_Status") out.push_back(m);
    return out;
  }
  std::vector<Message> log;
};

}  // namespace pane_test
