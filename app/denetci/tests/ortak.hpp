// Fixtures the controller's tests share: a temporary HOME, the TZ variable
// for one test, reading and writing files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

namespace test {

namespace fs = std::filesystem;

inline std::string oku(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void yaz(const fs::path& p, std::string_view icerik) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << icerik;
}

// Sets an environment variable for the life of the object (unset when
// `deger` is none) and puts the old value back afterwards.
class OrtamDegiskeni {
 public:
  OrtamDegiskeni(std::string ad, std::optional<std::string> deger) : ad_(std::move(ad)) {
    if (const char* eski = std::getenv(ad_.c_str())) eski_ = eski;
    if (deger) {
      ::setenv(ad_.c_str(), deger->c_str(), 1);
    } else {
      ::unsetenv(ad_.c_str());
    }
  }
  ~OrtamDegiskeni() {
    if (eski_) {
      ::setenv(ad_.c_str(), eski_->c_str(), 1);
    } else {
      ::unsetenv(ad_.c_str());
    }
  }
  OrtamDegiskeni(const OrtamDegiskeni&) = delete;
  OrtamDegiskeni& operator=(const OrtamDegiskeni&) = delete;

 private:
  std::string ad_;
  std::optional<std::string> eski_;
};

// A fresh folder as HOME; the data folder is `veri()`.
class GeciciEv : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device r;
    ev_ = fs::temp_directory_path() /
          ("marlu_host_test_" + std::to_string(r()) + std::to_string(r()));
    fs::create_directories(ev_);
    home_.emplace("HOME", ev_.string());
  }
  void TearDown() override {
    home_.reset();
    fs::remove_all(ev_);
  }
  fs::path veri() const { return ev_ / "Library/Application Support/Marlu Display"; }

  fs::path ev_;
  std::optional<OrtamDegiskeni> home_;
};

}  // namespace test
