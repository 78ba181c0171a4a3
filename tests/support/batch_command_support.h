// Running a batch command in the test process, its output split into lines and fields, and a
// scratch directory for the files it reads and writes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "identify/many_spot_index.h"

namespace backlaue {

namespace batch_support {

using Command = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&);

struct CommandRun {
  int status = -1;
  std::string out, err;
};

inline CommandRun RunBatch(Command command, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = command(args, out, err);
  return {status, out.str(), err.str()};
}

inline std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

inline std::optional<std::string> ReadWholeFileForTest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A directory of its own for each test, removed afterwards.
class ScratchDirectory : public testing::Test {
 protected:
  void SetUp() override {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    name += std::string("_") + testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    dir_ = std::filesystem::temp_directory_path() /
           ("backlaue_" + std::to_string(::getpid()) + "_" + name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& content) const {
    const std::filesystem::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // A spots table as the spot search writes it.
  std::string WriteSpots(const std::string& name, const std::vector<LaueSpot>& spots) const {
    std::ostringstream text;
    text.precision(9);
    text << "spot,col,row,x_cm,y_cm,intensity,background,snr\n";
    for (size_t i = 0; i < spots.size(); ++i) {
      text << i + 1 << ",0,0," << spots[i].x_cm << "," << spots[i].y_cm << "," << spots[i].intensity
           << ",0,0\n";
    }
    return Write(name, text.str());
  }

  std::filesystem::path dir_;
};

// The rows of a parameter,value,sigma table (refine's) by parameter; `order` gets their order.
struct Row {
  std::string value, sigma;
};

inline std::map<std::string, Row> Rows(const std::string& csv,
                                       std::vector<std::string>* order = nullptr) {
  std::map<std::string, Row> rows;
  const auto lines = Split(csv, '\n');
  for (size_t i = 1; i < lines.size(); ++i) {
    const auto f = Split(lines[i] + ",", ',');
    if (f.size() < 2) continue;
    rows[f[0]] = {f[1], f.size() > 2 ? f[2] : ""};
    if (order) order->push_back(f[0]);
  }
  return rows;
}

}  // namespace batch_support

}  // namespace backlaue
