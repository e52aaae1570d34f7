/*
 * Tests the embedded file set and the scheme handler. Every regular file in the build output
 * directory must be embedded under its path and decompress to identical bytes, and the embedded
 * count must match. A truncated stream must fail, and the entry page must be served with the
 * expected policy. Each path in a table must get its expected status, and content types must
 * follow extensions regardless of case.
 */
#include "native/host/app_scheme.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "native/host/assets.h"
#include "native/host/build_settings.h"

namespace jb::host {
namespace {

namespace fs = std::filesystem;

// Returns the first header with that name, or a marker that no expected value in these tests
// equals.
std::string header(const SchemeResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "<missing>";
}

TEST(EmbeddedAssets, EveryBuiltFileIsEmbeddedAndDecompressesToItsBytes) {
  const fs::path dist = JB_WEB_DIST;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    const auto relative = fs::relative(entry.path(), dist).generic_string();
    // Entries whose relative path starts with a dot are skipped, so they neither need embedding
    // nor count toward the total.
    if (!entry.is_regular_file() || relative.starts_with(".")) continue;
    ++files;
    const EmbeddedAsset* asset = find_asset("/" + relative);
    ASSERT_NE(asset, nullptr) << relative;
    std::ifstream file(entry.path(), std::ios::binary);
    const Bytes built{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(decompress(*asset).value(), built) << relative;
  }
  // The count must match embedded_assets(), so an embedded file with no built counterpart also
  // fails the test.
  EXPECT_EQ(files, embedded_assets().size());
  EXPECT_NE(find_asset("/index.html"), nullptr);
}

TEST(EmbeddedAssets, ATruncatedStreamIsAnError) {
  const EmbeddedAsset* index = find_asset("/index.html");
  ASSERT_NE(index, nullptr);
  // Half of the stream leaves the decoder wanting more input, which decompress reports as an
  // error.
  const EmbeddedAsset truncated{index->path, index->data, index->size / 2};
  EXPECT_FALSE(decompress(truncated));
}

TEST(AppScheme, ServesTheEntryPageWithTheContentSecurityPolicy) {
  const auto response = serve_embedded("/");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, "text/html");
  // The policy is spelled out again here instead of being taken from content_security_policy(), so
  // a change on either side fails this test.
  const std::string expected_csp = std::string("default-src 'self'; connect-src 'self' ") + kRelayOrigin + " " +
                                   kPublicBucketOrigin + "; img-src 'self' blob: data: " + kPublicBucketOrigin +
                                   "; style-src 'self' 'unsafe-inline'; script-src 'self'";
  EXPECT_EQ(header(response, "Content-Security-Policy"), expected_csp);
  EXPECT_TRUE(std::string(kRelayOrigin).starts_with("wss://"));
  EXPECT_TRUE(std::string(kPublicBucketOrigin).starts_with("https://"));
  // The body must start with the doctype at offset 0.
  EXPECT_EQ(to_string(response.body).find("<!doctype html>"), 0u);
}

TEST(AppScheme, PathsAreCheckedBeforeLookup) {
  const struct {
    const char* path;
    int status;
  } cases[] = {
      {"/index.html", 200},
      {"/logo.svg", 200},
      {"/%69ndex.html", 200},  // percent-encoded letters are decoded
      {"/missing.js", 404},
      {"/assets/", 404},
      {"/../index.html", 403},
      {"/assets/../index.html", 403},
      {"/%2e%2e/index.html", 403},
      {"/%2E%2e/etc/passwd", 403},
      {"/assets/%2e%2e%2findex.html", 403},  // an encoded slash makes a climbing segment
      {"/./index.html", 403},
      {"/assets/..", 403},
      {"/..%5cindex.html", 403},
      {"/index.html%00.js", 403},
      {"/%zz", 403},
      {"/%4", 403},
      {"index.html", 403},
      {"", 403},
  };
  // 200 means served, 404 means the path passed the checks but nothing is embedded there, and 403
  // means normalize_app_path refused it.
  for (const auto& c : cases) EXPECT_EQ(serve_embedded(c.path).status, c.status) << c.path;
}

TEST(AppScheme, ContentTypesFollowTheExtension) {
  EXPECT_EQ(content_type_for("/assets/index-1.js"), "text/javascript");
  EXPECT_EQ(content_type_for("/assets/index-1.CSS"), "text/css");
  EXPECT_EQ(content_type_for("/logo.svg"), "image/svg+xml");
  EXPECT_EQ(content_type_for("/sqlite3.wasm"), "application/wasm");
  // The only dot is in a directory name, so the path has no extension.
  EXPECT_EQ(content_type_for("/a.b/README"), "application/octet-stream");
}

}  // namespace
}  // namespace jb::host
