/*
 * Tests the config file's reading and writing rules, and the config commands, against real files
 * in temporary directories. load is checked against a table of file texts, each giving either a
 * parsed record or the complete defaults. save is checked for its exact written bytes, for what it
 * leaves behind and for its failure texts. The commands are checked for directory creation and for
 * their error prefixes.
 */
#include "native/host/config.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "native/host/commands_config.h"
#include "native/test/temp_dir.h"

namespace jb::host {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
}

// These are the exact bytes save writes for the defaults: two-space indentation, declared key
// order and no newline after the closing brace.
constexpr std::string_view kDefaultsText =
    "{\n"
    "  \"tray_enabled\": true,\n"
    "  \"hotkey_enabled\": true,\n"
    "  \"updater_enabled\": true,\n"
    "  \"hotkey_shortcut\": \"CmdOrCtrl+Shift+L\",\n"
    "  \"minimize_to_tray_on_close\": false,\n"
    "  \"update_channel\": \"stable\",\n"
    "  \"keychain_fallback_enabled\": false\n"
    "}";

TEST(AppConfigLoad, FileContentsGiveRecords) {
  AppConfig tray_off;
  tray_off.tray_enabled = false;
  AppConfig beta;
  beta.update_channel = "beta";
  beta.hotkey_shortcut = "Alt+Space";

  // Any invalid text gives the complete defaults rather than keeping its valid keys. For example,
  // "null value" loses its tray_enabled false along with the null. Duplicate detection covers
  // unknown top-level keys too.
  const struct {
    const char* name;
    std::optional<std::string> contents;  // nullopt: no file
    AppConfig expected;
  } cases[] = {
      {"missing file", std::nullopt, AppConfig{}},
      {"only tray", R"({"tray_enabled": false})", tray_off},
      {"unknown key beside valid ones",
       R"({"update_channel": "beta", "extra": {"deep": [1, {"x": null}]}, "hotkey_shortcut": "Alt+Space"})", beta},
      {"white space around the object", " \n\t{\"tray_enabled\": false}\n ", tray_off},
      {"wrong type", R"({"tray_enabled": "no"})", AppConfig{}},
      {"null value", R"({"update_channel": null, "tray_enabled": false})", AppConfig{}},
      {"invalid JSON", R"({"tray_enabled": false,})", AppConfig{}},
      {"key given twice", R"({"tray_enabled": false, "tray_enabled": false})", AppConfig{}},
      {"unknown key given twice is still a duplicate", R"({"x": 1, "x": 2, "tray_enabled": false})", AppConfig{}},
      {"trailing garbage", R"({"tray_enabled": false} x)", AppConfig{}},
      {"two objects", R"({"tray_enabled": false}{})", AppConfig{}},
      {"an array", R"([{"tray_enabled": false}])", AppConfig{}},
      {"empty file", "", AppConfig{}},
      {"not UTF-8", "{\"hotkey_shortcut\": \"\xff\xfe\"}", AppConfig{}},
      {"byte-order mark", "\xEF\xBB\xBF{\"tray_enabled\": false}", AppConfig{}},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh directory, so a file from one case cannot leak into the next; with no
    // contents no file is written.
    test::TempDir dir;
    if (c.contents) write_file(dir.path() / "config.json", *c.contents);
    EXPECT_EQ(AppConfig::load(dir.path()), c.expected) << c.name;
  }
}

TEST(AppConfigLoad, NestedDuplicatesInsideAnUnknownKeyAreIgnored) {
  AppConfig tray_off;
  tray_off.tray_enabled = false;
  // Duplicates are watched only at depth 1, so a key repeated inside a nested object passes.
  EXPECT_EQ(parse_app_config(R"({"x": {"a": 1, "a": 2}, "tray_enabled": false})").value(), tray_off);
}

TEST(AppConfigSave, WritesTheExactFormAndReadsBack) {
  test::TempDir dir;
  // save returns nullopt on success, so ASSERT_FALSE means the write succeeded.
  ASSERT_FALSE(AppConfig::save(AppConfig{}, dir.path()));
  EXPECT_EQ(read_file(dir.path() / "config.json"), kDefaultsText);

  AppConfig changed;
  changed.tray_enabled = false;
  // The shortcut holds quotes, a non-ASCII letter, a backslash and a newline. The file escapes the
  // quotes, the backslash and the newline but keeps Ä as raw UTF-8.
  changed.hotkey_shortcut = "Ctrl+\"Ä\"\\\n";
  changed.keychain_fallback_enabled = true;
  ASSERT_FALSE(AppConfig::save(changed, dir.path()));
  EXPECT_EQ(read_file(dir.path() / "config.json"),
            "{\n"
            "  \"tray_enabled\": false,\n"
            "  \"hotkey_enabled\": true,\n"
            "  \"updater_enabled\": true,\n"
            "  \"hotkey_shortcut\": \"Ctrl+\\\"Ä\\\"\\\\\\n\",\n"
            "  \"minimize_to_tray_on_close\": false,\n"
            "  \"update_channel\": \"stable\",\n"
            "  \"keychain_fallback_enabled\": true\n"
            "}");
  EXPECT_EQ(AppConfig::load(dir.path()), changed);
  // Nothing but the file itself is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AppConfigSave, FailedWriteKeepsThePreviousFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  test::TempDir dir;
  write_file(dir.path() / "config.json", R"({"tray_enabled": false})");
  // Making the directory read-only stops the replacement from being written, while the old file
  // stays readable.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
  const auto error = AppConfig::save(AppConfig{}, dir.path());
  ::chmod(dir.path().c_str(), 0700);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->starts_with("Config write failed: ")) << *error;
  EXPECT_EQ(read_file(dir.path() / "config.json"), R"({"tray_enabled": false})");
}

TEST(AppConfigSave, MissingDirectoryIsAWriteError) {
  test::TempDir dir;
  // save never creates its directory, so a missing one fails with the system's "No such file or
  // directory" text.
  const auto error = AppConfig::save(AppConfig{}, dir.path() / "absent");
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "Config write failed: No such file or directory");
}

TEST(ConfigCommands, GetReturnsDefaultsWithoutCreatingTheDirectory) {
  test::TempDir dir;
  const auto data_dir = dir.path() / "a" / "b";
  // get_config only loads, so the nested directory is never created.
  const auto config = get_config([&] { return tl::expected<std::filesystem::path, std::string>(data_dir); });
  EXPECT_EQ(config.value(), AppConfig{});
  EXPECT_FALSE(std::filesystem::exists(data_dir));
}

TEST(ConfigCommands, SetCreatesTheDirectoryAndMissingKeysTakeDefaults) {
  test::TempDir dir;
  const auto data_dir = dir.path() / "a" / "b";
  const DataDirResolver resolve = [&] { return tl::expected<std::filesystem::path, std::string>(data_dir); };

  AppConfig beta;
  beta.update_channel = "beta";
  ASSERT_TRUE(set_config(resolve, beta));
  EXPECT_EQ(get_config(resolve).value().update_channel, "beta");

  // The argument decoder gives defaults for missing keys, not the stored values.
  const auto decoded = decode_app_config(nlohmann::json::parse(R"({"tray_enabled": false, "junk": 1})"));
  ASSERT_TRUE(decoded);
  ASSERT_TRUE(set_config(resolve, *decoded));
  EXPECT_EQ(get_config(resolve).value().update_channel, "stable");
  EXPECT_FALSE(get_config(resolve).value().tray_enabled);
  // The decoder drops unknown keys, so "junk" never reaches the file.
  EXPECT_EQ(read_file(data_dir / "config.json").find("junk"), std::string::npos);
}

TEST(ConfigCommands, ErrorsCarryTheirPrefixes) {
  test::TempDir dir;
  const DataDirResolver unresolvable = [] {
    return tl::expected<std::filesystem::path, std::string>(tl::unexpected(std::string("no home")));
  };
  // The resolver's error text comes back unprefixed from both commands.
  EXPECT_EQ(get_config(unresolvable).error(), "no home");
  EXPECT_EQ(set_config(unresolvable, AppConfig{}).error(), "no home");

  write_file(dir.path() / "file", "x");
  // A directory cannot be created beneath a regular file, which makes create_dir_all fail.
  const DataDirResolver under_a_file = [&] {
    return tl::expected<std::filesystem::path, std::string>(dir.path() / "file" / "sub");
  };
  const auto error = set_config(under_a_file, AppConfig{}).error();
  EXPECT_TRUE(error.starts_with("Create dir failed: ")) << error;
}

TEST(ConfigDecode, WrongTypesAreRefused) {
  // There is no coercion: an integer for a boolean or a boolean for a string is refused, and a
  // non-object is refused outright.
  EXPECT_FALSE(decode_app_config(nlohmann::json::parse(R"({"hotkey_enabled": 1})")));
  EXPECT_FALSE(decode_app_config(nlohmann::json::parse(R"({"hotkey_shortcut": false})")));
  EXPECT_FALSE(decode_app_config(nlohmann::json::parse(R"("config")")));
}

}  // namespace
}  // namespace jb::host
