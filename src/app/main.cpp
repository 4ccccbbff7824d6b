#include "app/pallaskop_app.h"

int main(int argc, char** argv) {
  CPallaskopApp app(argc, argv);
  return app.Run();
}
