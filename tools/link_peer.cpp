// A running instance for the link's tests and benchmark: the frame's link code and the instance channel
// of the real program over a stand-in document (link_fake_document.h), driven line by line on standard
// input and reporting on standard output. Its channel folder follows XDG_RUNTIME_DIR, as the program's.
//
//   link_peer [--mode M] [--size W,H,S,G] [--loaded W,H,S] [--factors X,Y,Z] [--point X,Y,Z[,GATE]]
//             [--code C] [--ack SOCKET]
//
// --code switches the link on with that code (as the link dialog does; omitted: link off); --ack sends
// one datagram to SOCKET (SOCK_SEQPACKET) for every applied point.
// The instance holds every gate of its dataset (G of them), so its gate is its bin.
// Commands: "move X Y Z [GATE]" (the user moves the cross-hair, and T to GATE), "enable C",
// "colorscale W L", "changescale W L", "state", "records" and "quit". Reports: "ready <channel open 0/1>",
// "applied X Y Z GATE", "message NAME W L" for a colour-scale message reaching the top-level window, for
// "state":
// "state code=C moves=N point=X,Y,Z,GATE title=<title>", and for "records": "records N", the link records
// handled so far while linked.
#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "link_fake_document.h"
#include "platform/qt/instance_channel.h"
#include "platform/qt/qt_services.h"
#include "platform/qt/window_messages.h"

namespace {

template <class T>
void ParseList(const char* text, T* out, int count) {
  std::stringstream in(text);
  std::string item;
  for (int i = 0; i < count && std::getline(in, item, ','); ++i) out[i] = T(std::atoi(item.c_str()));
}

int ConnectAck(const char* path) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

void Report(const std::string& line) {
  std::cout << line << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  platform::InstallQtServices();
  FakeLinkDocument doc;
  std::optional<int32_t> code;
  int ackFd = -1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--mode") doc.mode = std::atoi(value);
    else if (option == "--size") ParseList(value, doc.dimensions, 4);
    else if (option == "--loaded") ParseList(value, doc.loaded, 3);
    else if (option == "--factors") ParseList(value, doc.factors, 3);
    else if (option == "--point") ParseList(value, doc.point, 4);
    else if (option == "--code") code = std::atoi(value);
    else if (option == "--ack") ackFd = ConnectAck(value);
  }

  QWidget window;  // the frame: receiver of the link message and a top-level window for broadcasts
  InstanceLink link(doc, &window);
  auto channel = std::make_unique<platform::InstanceChannel>();
  const bool open = channel->IsOpen();
  if (open) channel->ForwardBroadcasts();
  link.SetChannel(std::move(channel));
  doc.onMove = [&] {
    if (ackFd >= 0) {
      const char ack = 1;
      ::send(ackFd, &ack, 1, MSG_NOSIGNAL);
      return;
    }
    Report("applied " + std::to_string(doc.point[0]) + " " + std::to_string(doc.point[1]) + " " +
           std::to_string(doc.point[2]) + " " + std::to_string(doc.point[3]));
  };
  for (const char* name : {"update_colorscale", "change_colorscale"})
    platform::ConnectWindowMessage(&window, platform::RegisterWindowMessage(name),
                                   [name](platform::WParam w, platform::LParam l) {
                                     Report(std::string("message ") + name + " " + std::to_string(int64_t(w)) + " " +
                                            std::to_string(int64_t(l)));
                                     return platform::LResult{0};
                                   });
  auto enable = [&](int32_t c) {
    doc.Enable(c);
    link.Broadcast();
  };
  if (code) enable(*code);

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  std::string pending;
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      QApplication::quit();
      return;
    }
    pending.append(buffer, size_t(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      std::istringstream line(pending.substr(0, end));
      std::string command;
      line >> command;
      int64_t a = 0, b = 0, c = 0, gate = -1;
      line >> a >> b >> c >> gate;
      if (command == "move") {
        if (gate >= 0) doc.point[3] = int32_t(gate);
        doc.UserMoves(int32_t(a), int32_t(b), int32_t(c), link);
      }
      else if (command == "enable") enable(int32_t(a));
      else if (command == "colorscale" || command == "changescale")
        platform::BroadcastWindowMessage(
            platform::RegisterWindowMessage(command == "colorscale" ? "update_colorscale" : "change_colorscale"),
            platform::WParam(a), platform::LParam(b));
      else if (command == "state")
        Report("state code=" + std::to_string(doc.own.SessionCode) + " moves=" + std::to_string(doc.moves) +
               " point=" + std::to_string(doc.point[0]) + "," + std::to_string(doc.point[1]) + "," +
               std::to_string(doc.point[2]) + "," + std::to_string(doc.point[3]) + " title=" + doc.Title());
      else if (command == "records") Report("records " + std::to_string(doc.titleRefreshes));  // one per record
      else if (command == "quit") QApplication::quit();
    }
  });
  Report(std::string("ready ") + (open ? "1" : "0"));
  const int result = QApplication::exec();
  if (ackFd >= 0) ::close(ackFd);
  return result;
}
