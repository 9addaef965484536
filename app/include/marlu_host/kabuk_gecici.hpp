// STAND-INS, to be replaced by the controller's own platform helpers when
// they land (app/src/platform.cpp): the shell calls these until then.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Helper mode: when argument 1 is exactly "--ekran-yardimci", runs the
// display-arrangement helper on the arguments after it; its answer and a
// line feed go to standard output and the answer is true; its error and a
// line feed go to standard error and the process exits with status 1.
// Otherwise false, printing nothing.
bool yardimci_mi();
bool yardimci_mi(const std::vector<std::string>& argumanlar);

// Registers this executable, with "--ekran-yardimci", as the helper command.
void yardimciyi_hazirla();

// Whether the application starts at login (the launch-at-login facility).
bool giriste_mi();

}  // namespace platform
