// Account markers: the one validity rule every reader applies, and writing.
#include <gtest/gtest.h>

#include <fstream>

#include "account/markers.h"
#include "support/test_env.h"

using namespace vantorell;
namespace fs = std::filesystem;

namespace {

const std::string kId = "3f2a9c1e-7b4d-4e8a-9f01-23456789abcd";

TEST(AccountMarkers, ValidityRule) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> expect;
  };
  // A marker is valid when, after trimming white space, exactly 36 characters remain and each is a
  // hexadecimal digit or a hyphen. Case is kept, and the grouping is not checked. The text must
  // also be valid UTF-8 before trimming: the last two cases add bytes that UTF-8 never contains.
  const Case cases[] = {
      {"plain id", kId, kId},
      {"upper-case digits", "3F2A9C1E-7B4D-4E8A-9F01-23456789ABCD", "3F2A9C1E-7B4D-4E8A-9F01-23456789ABCD"},
      {"trailing line end", kId + "\r\n", kId},
      {"blanks around", "  \t" + kId + " \n", kId},
      {"36 hyphens (positions not tested)", std::string(36, '-'), std::string(36, '-')},
      {"36 x characters", std::string(36, 'x'), std::nullopt},
      {"35 characters", kId.substr(1), std::nullopt},
      {"37 characters", kId + "a", std::nullopt},
      {"blank inside", kId.substr(0, 10) + " " + kId.substr(11), std::nullopt},
      {"empty", "", std::nullopt},
      {"not UTF-8", kId + "\xFF", std::nullopt},
      {"not UTF-8 but trims to an id", "\xC0\x80" + kId, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(account::parse_account_marker(c.text), c.expect) << c.what;
}

TEST(AccountMarkers, ReadAndWriteFiles) {
  const fs::path dir = vantorell::testing::test_env().root / "markers";
  fs::remove_all(dir);
  fs::create_directories(dir);
  EXPECT_EQ(account::read_account_marker(dir / account::kOwnerMarker), std::nullopt) << "missing file";
  // Trying to read a folder as a file must end in no marker, not in an exception.
  EXPECT_EQ(account::read_account_marker(dir), std::nullopt) << "a folder is unreadable";

  account::write_account_marker(dir / account::kOwnerMarker, kId);
  std::ifstream in(dir / account::kOwnerMarker, std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(raw, kId) << "exactly the id, no line end";
  EXPECT_EQ(account::read_account_marker(dir / account::kOwnerMarker), kId);

  // 8 + 1 + 27 gives 36 characters, all hexadecimal or hyphen, so this is a valid id despite
  // having only one hyphen.
  const std::string other = std::string(8, 'a') + "-" + std::string(27, 'b');
  account::write_account_marker(dir / account::kOwnerMarker, other);
  EXPECT_EQ(account::read_account_marker(dir / account::kOwnerMarker), other) << "replaced";

  fs::create_directories(dir / "backup");
  // An existing backup folder that holds no marker yet gives no account, not an error.
  EXPECT_EQ(account::read_backup_account(dir / "backup"), std::nullopt);
  account::write_account_marker(dir / "backup" / account::kBackupMarker, kId);
  EXPECT_EQ(account::read_backup_account(dir / "backup"), kId);
  fs::remove_all(dir);
}

// A marker file is read up to 1 KiB and no further: a longer one is no
// marker, whatever it holds, so one linked to a huge file costs no more to
// read than a real one. White space that still trims to an id shows where
// the line is.
TEST(AccountMarkers, ReadingStopsAt1KiB) {
  const fs::path dir = vantorell::testing::test_env().root / "long-markers";
  fs::remove_all(dir);
  fs::create_directories(dir / "backup");
  const struct {
    size_t size;
    std::optional<std::string> read;
  } cases[] = {{1024, kId}, {1025, std::nullopt}, {size_t{1} << 20, std::nullopt}};
  for (const auto& c : cases) {
    // The id is 36 characters, so 988 blanks fill the first case to 1024 and 989 the second to
    // 1025. Both would trim to the same id, which leaves the size as the only reason for the
    // second to be refused.
    const std::string text = kId + std::string(c.size - kId.size(), ' ');
    // Both readers must keep the same limit, so each size is written to the owner and the backup
    // marker.
    for (const fs::path& file : {dir / account::kOwnerMarker, dir / "backup" / account::kBackupMarker}) {
      std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    EXPECT_EQ(account::read_account_marker(dir / account::kOwnerMarker), c.read) << c.size;
    EXPECT_EQ(account::read_backup_account(dir / "backup"), c.read) << c.size;
  }
  fs::remove_all(dir);
}

}  // namespace
