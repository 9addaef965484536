// What the controller's source files share among themselves.
#pragma once

#include <thread>

namespace host::ic {

// Stops a thread of the controller and waits for it; the thread itself (the
// controller's last reference went with it) only lets it go.
void is_bitir(std::jthread& t);

}  // namespace host::ic
