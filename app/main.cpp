// Program entry: everything is in the application library, so tests run the same function.
#include "VeltranoApplication.h"

int main(int argc, char* argv[]) {
  return VeltranoMain(argc, argv);
}
