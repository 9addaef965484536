// The desktop the window tests run on: a virtual X server and a session bus
// of their own, each started as a child that ends with the test process.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test {

// Starts `argv` with its standard error going nowhere and gets SIGTERM when
// this process dies; the argument `{fd}` stands for the write end of a pipe
// on which the program prints one line. The child's pid and that line.
inline std::optional<std::pair<pid_t, std::string>> satir_yazan_surec(
    std::vector<std::string> argv) {
  int boru[2];
  if (::pipe(boru) != 0) return std::nullopt;
  for (auto& a : argv) {
    const auto i = a.find("{fd}");
    if (i != std::string::npos) a.replace(i, 4, std::to_string(boru[1]));
  }
  std::vector<char*> isaretciler;
  for (auto& a : argv) isaretciler.push_back(a.data());
  isaretciler.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::close(boru[0]);
    const int bos = ::open("/dev/null", O_WRONLY);
    if (bos >= 0) ::dup2(bos, 2);
    ::execvp(isaretciler[0], isaretciler.data());
    ::_exit(127);
  }
  ::close(boru[1]);
  std::string satir;
  char c;
  while (pid > 0 && ::read(boru[0], &c, 1) == 1 && c != '\n') satir += c;
  ::close(boru[0]);
  if (pid < 0 || satir.empty()) return std::nullopt;
  return std::make_pair(pid, satir);
}

// A virtual X server on a display number it picks itself (so that tests
// started side by side never race for one), made this process's display.
inline std::optional<pid_t> xvfb_baslat() {
  auto s = satir_yazan_surec(
      {"Xvfb", "-displayfd", "{fd}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
  if (!s) return std::nullopt;
  ::setenv("DISPLAY", (":" + s->second).c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  return s->first;
}

// A session bus that activates no services: nothing it would start (the
// accessibility bus, for one) outlives the test.
inline std::optional<pid_t> oturum_yolu_baslat() {
  namespace fs = std::filesystem;
  const auto ayar =
      fs::temp_directory_path() / ("marlu_masaustu_yol_" + std::to_string(::getpid()) + ".conf");
  std::ofstream(ayar)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>\n"
         "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  auto s = satir_yazan_surec({"dbus-daemon", "--config-file=" + ayar.string(), "--nofork",
                              "--nopidfile", "--print-address={fd}"});
  std::error_code e;
  fs::remove(ayar, e);
  if (!s) return std::nullopt;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", s->second.c_str(), 1);
  return s->first;
}

}  // namespace test
