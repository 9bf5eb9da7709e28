// Program entry: everything is in the application library, so tests run the same function.
#include <cstdio>
#include <cstdlib>

#include "VeltranoApplication.h"

int main(int argc, char* argv[]) {
  const int result = VeltranoMain(argc, argv);
  // Everything the user can see or keep is finished here: the window is gone, every device and
  // file is closed, every thread of ours has been joined and the application object destroyed.
  // What remains is freeing memory the system reclaims anyway (static objects, Qt's and the
  // other libraries' global caches), which took most of the time from the close to the end of
  // the process on a busy machine. Only the C streams still need flushing.
  std::fflush(nullptr);
  std::_Exit(result);
}
