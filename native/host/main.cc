// jotter-box: the desktop host process.

#include <cstring>

#include "native/host/gtk/host_app.h"

// Only "--automation" is recognised. All arguments, including toolkit options, pass unchanged to
// run_host.
int main(int argc, char** argv) {
  jb::host::gtk::HostOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
  return jb::host::gtk::run_host(argc, argv, options);
}
