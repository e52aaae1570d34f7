#pragma once
// Runs account_oracle.mjs (npm reference implementations) for a test and
// returns its JSON reply. Any failure to run it is an error, so tests that
// depend on it fail instead of passing silently.

#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "native/test/temp_dir.h"

namespace jb::account::test {

inline tl::expected<nlohmann::json, std::string> run_account_oracle(const nlohmann::json& request) {
  jb::test::TempDir dir;
  const auto request_path = dir.path() / "request.json";
  std::ofstream(request_path) << request.dump();
  const std::string command = std::string("node native/store/account/account_oracle.mjs '") + JB_ORACLES_DIR +
                              "' '" + request_path.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return tl::unexpected(std::string("cannot start node"));
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = ::pclose(pipe);
  if (status != 0) return tl::unexpected("oracle failed with status " + std::to_string(status));
  auto reply = nlohmann::json::parse(output, nullptr, /*allow_exceptions=*/false);
  if (reply.is_discarded()) return tl::unexpected("oracle printed no JSON: " + output);
  return reply;
}

}  // namespace jb::account::test
