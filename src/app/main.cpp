#include <csignal>

#include "app/pallaskop_app.h"

int main(int argc, char** argv) {
  // A file-size limit (ulimit -f) is a write failure with its reason ("File too large"), which the
  // writers report and clean up after, not a signal that ends the program half way through a save.
  std::signal(SIGXFSZ, SIG_IGN);
  CPallaskopApp app(argc, argv);
  return app.Run();
}
