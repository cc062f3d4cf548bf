// Who owns the journal in the data folder: claims through the router after a
// real sign-in, forgetting a deleted account's data, and the start-up steps
// (old folder, account switch with the AI keys) run as a restart runs them.
#include <gtest/gtest.h>

#include "account/journal_data.h"
#include "account/local_data.h"
#include "account/markers.h"
#include "ai/keys.h"
#include "backups/backups.h"
#include "platform/known_folders.h"
#include "startup/run.h"
#include "support/auth_support.h"

using namespace vantorell;
using namespace vantorell::testing;
namespace fs = std::filesystem;

namespace {

// Well-formed ids for accounts that no test signs up, used where data must belong to somebody else
// or where no sign-in is needed.
const std::string kA = "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
const std::string kB = "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb";

fs::path backup_root() { return vantorell::backups::backups_dir().path; }

// Clears the data folder, the backups and the old folder beside the data folder. It runs before
// and after each test, so leftovers of a run that was cut short do no harm, and some tests call it
// between their parts.
void reset_folders() {
  fs::remove_all(app_data());
  fs::remove_all(backup_root());
  fs::remove_all(app_data().parent_path() / "com.vantorell.app.test");
}

// The tag goes into the content of each file, so a test can tell whose journal ended up in a
// folder and not merely that one is there.
void journal_in(const fs::path& folder, const std::string& tag) {
  write_file(folder / "vantorell.db", "db " + tag);
  write_file(folder / "vantorell.db-wal", "wal " + tag);
  write_file(folder / "screenshots" / "2026" / "01" / "a.jpg", "jpg " + tag);
}

// A marker that yields no account reads as an empty string here, so a comparison with an id simply
// fails.
std::string marker(const std::string& name) { return account::read_account_marker(app_data() / name).value_or(""); }

class LocalData : public ::testing::Test {
 protected:
  void SetUp() override { reset_folders(); }
  void TearDown() override { reset_folders(); }
};

}  // namespace

TEST_F(LocalData, ClaimsFollowTheSignedInAccount) {
  AuthFixture f;
  auto t = f.app();
  EXPECT_EQ(call(*t, "local_data_claim").value, "Not signed in.");
  journal_in(app_data(), "before accounts");
  // One backup with no account and one that already belongs to B: the claim must mark the first
  // and leave the second alone.
  write_file(backup_root() / "2026-01-01 10-00" / "vantorell.db", "b1");
  write_file(backup_root() / "2026-01-02 10-00" / ".account", kB);
  fs::create_directories(backup_root());
  // A link gives the claim an entry that is not a folder of its own; the claim still has to
  // succeed with it there.
  fs::create_directory_symlink(backup_root() / "2026-01-01 10-00", backup_root() / "link");

  std::string a = f.sign_up(*t, "a@example.com")["id"];
  EXPECT_EQ(call(*t, "local_data_claim").value, "claimed");
  EXPECT_EQ(marker("account-owner"), a);
  EXPECT_EQ(account::read_backup_account(backup_root() / "2026-01-01 10-00"), a);
  EXPECT_EQ(account::read_backup_account(backup_root() / "2026-01-02 10-00"), kB);

  call(*t, "auth_sign_out");
  std::string b = f.sign_up(*t, "b@example.com")["id"];
  // A different account does not take over the journal at once. The claim just leaves a marker
  // naming it, and the move happens at the next start.
  EXPECT_EQ(call(*t, "local_data_claim").value, "switch");
  EXPECT_EQ(marker("account-switch"), b);
  call(*t, "auth_sign_in", {{"email", "a@example.com"}, {"password", "Sunrise42!"}, {"remember", true}});
  EXPECT_EQ(call(*t, "local_data_claim").value, "same");
  // The owner is back, so the pending switch has to be dropped, or the next start would park the
  // journal of the account that is signed in.
  EXPECT_FALSE(fs::exists(app_data() / "account-switch"));

  // A damaged owner marker is no owner: the next claim takes the data.
  write_file(app_data() / "account-owner", std::string(36, 'x'));
  EXPECT_EQ(call(*t, "local_data_claim").value, "claimed");
  // A line break after the id is accepted, so this still names A as the owner.
  write_file(app_data() / "account-owner", a + "\n");
  EXPECT_EQ(call(*t, "local_data_claim").value, "same");
}

TEST_F(LocalData, ForgetRemovesOnlyTheDeletedAccountsData) {
  AuthFixture f;
  auto t = f.app();
  std::string a = f.sign_up(*t, "forget@example.com")["id"];
  ASSERT_EQ(call(*t, "local_data_claim").value, "claimed");
  journal_in(app_data() / "accounts" / a, "parked");
  // A second parked folder of the same account, under the numbered name used when the first is
  // taken. Forgetting has to find both.
  journal_in(app_data() / "accounts" / (a + "-2"), "parked again");
  journal_in(app_data() / "accounts" / kB, "other account");
  write_file(backup_root() / "mine" / ".account", a);
  write_file(backup_root() / "theirs" / ".account", kB);

  // Not deleted on the service: nothing may be forgotten.
  EXPECT_EQ(call(*t, "local_data_forget", {{"accountId", a}}).value, "This account was not deleted.");
  EXPECT_EQ(call(*t, "local_data_forget", {{"accountId", "abc"}}).value, "Unexpected account id.");
  EXPECT_TRUE(fs::exists(app_data() / "accounts" / a));

  ASSERT_EQ(call(*t, "auth_delete_account").status, 200);
  // Deleting one account does not open the way to forget another: B's id is still refused.
  EXPECT_EQ(call(*t, "local_data_forget", {{"accountId", kB}}).value, "This account was not deleted.");
  // The answer is 1 although two parked folders go, which matches the single backup marked with
  // this account. Asking again below gives 0 and not a refusal, so the deletion is still known.
  EXPECT_EQ(call(*t, "local_data_forget", {{"accountId", a}}).value, 1);
  EXPECT_FALSE(fs::exists(app_data() / "accounts" / a));
  EXPECT_FALSE(fs::exists(app_data() / "accounts" / (a + "-2")));
  EXPECT_TRUE(fs::exists(app_data() / "accounts" / kB / "vantorell.db"));
  EXPECT_FALSE(fs::exists(backup_root() / "mine"));
  EXPECT_TRUE(fs::exists(backup_root() / "theirs"));
  EXPECT_FALSE(fs::exists(app_data() / "account-owner"));
  EXPECT_EQ(call(*t, "local_data_forget", {{"accountId", a}}).value, 0);
}

TEST_F(LocalData, SwitchAtStartParksAndBringsBackJournalsAndKeys) {
  AuthFixture f;
  auto first = f.app();
  std::string a = f.sign_up(*first, "switch-a@example.com")["id"];
  std::string b = f.sign_up(*first, "switch-b@example.com")["id"];
  journal_in(app_data(), "A");
  // Written directly, because B was the last to sign up and a claim now would not name A.
  account::write_account_marker(app_data() / "account-owner", a);
  ASSERT_FALSE(ai::set_api_key("openai", "sk-key-of-a"));
  ASSERT_EQ(call(*first, "local_data_claim").value, "switch");  // B is signed in last

  // A new app over the same folders and secret store stands in for a restart; the switch itself
  // happens in setup_app.
  auto second = f.app();  // the restart
  ASSERT_FALSE(setup_app(second->app));
  EXPECT_EQ(marker("account-owner"), b);
  EXPECT_FALSE(fs::exists(app_data() / "account-switch"));
  // B has no parked journal yet, so the data folder must end up empty and not keep A's.
  EXPECT_FALSE(account::holds_journal_data(app_data()));
  EXPECT_EQ(read_file(app_data() / "accounts" / a / "vantorell.db"), "db A");
  EXPECT_EQ(read_file(app_data() / "accounts" / a / "screenshots" / "2026" / "01" / "a.jpg"), "jpg A");
  // A's key has been set aside with A's journal, so B neither sees nor uses it.
  EXPECT_EQ(*ai::has_api_key("openai"), false);
  ASSERT_FALSE(ai::set_api_key("openai", "sk-key-of-b"));
  journal_in(app_data(), "B");

  call(*second, "auth_sign_in", {{"email", "switch-a@example.com"}, {"password", "Sunrise42!"}, {"remember", true}});
  ASSERT_EQ(call(*second, "local_data_claim").value, "switch");
  auto third = f.app();
  ASSERT_FALSE(setup_app(third->app));
  EXPECT_EQ(marker("account-owner"), a);
  EXPECT_EQ(read_file(app_data() / "vantorell.db"), "db A");
  EXPECT_EQ(read_file(app_data() / "accounts" / b / "vantorell.db"), "db B");
  // Bringing a journal back moves it, so no second copy stays behind to be taken for a parked one
  // later.
  EXPECT_FALSE(fs::exists(app_data() / "accounts" / a));
  auto current = f.store().contents();
  // The active account's key has the plain name, and a parked one carries "@" and the account id.
  // After two switches A's key is active again and B's is parked.
  EXPECT_EQ(current.at({"com.vantorell.journal.test", "ai-key-openai"}), "sk-key-of-a");
  EXPECT_EQ(current.at({"com.vantorell.journal.test", "ai-key-openai@" + b}), "sk-key-of-b");
}

TEST_F(LocalData, ParkingNamesAndMarkersThatStopASwitch) {
  platform::MemorySecretStore keys;
  // A's first name is taken by a journal, A-2 is empty: the journal goes there.
  journal_in(app_data(), "A now");
  journal_in(app_data() / "accounts" / kA, "A before");
  fs::create_directories(app_data() / "accounts" / (kA + "-2"));
  account::write_account_marker(app_data() / "account-owner", kA);
  account::write_account_marker(app_data() / "account-switch", kB);
  auto r = account::switch_account_data(app_data());
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.previous_owner, kA);
  EXPECT_EQ(read_file(app_data() / "accounts" / (kA + "-2") / "vantorell.db"), "db A now");
  EXPECT_EQ(read_file(app_data() / "accounts" / (kA + "-2") / "vantorell.db-wal"), "wal A now");

  // Data of no account is parked as unclaimed.
  reset_folders();
  journal_in(app_data(), "nobody");
  account::write_account_marker(app_data() / "account-switch", kB);
  r = account::switch_account_data(app_data());
  EXPECT_EQ(r.previous_owner, "unclaimed");
  EXPECT_EQ(read_file(app_data() / "accounts" / "unclaimed" / "vantorell.db"), "db nobody");

  // An invalid switch marker is removed; one naming the owner too.
  write_file(app_data() / "account-switch", "not an id");
  // An empty new_owner with no switch made: a marker that names no valid account must not cause
  // the data to be parked.
  EXPECT_FALSE(account::switch_account_data(app_data()).new_owner);
  EXPECT_FALSE(fs::exists(app_data() / "account-switch"));

  // Parking that fails leaves the marker for the next start.
  reset_folders();
  journal_in(app_data(), "A");
  account::write_account_marker(app_data() / "account-owner", kA);
  account::write_account_marker(app_data() / "account-switch", kB);
  // A plain file where the folder belongs makes parking fail before anything has moved, so the
  // journal below is still in place.
  write_file(app_data() / "accounts" / kA, "a file where the folder should be");
  r = account::switch_account_data(app_data());
  EXPECT_TRUE(r.error);
  EXPECT_FALSE(r.new_owner);
  // The marker is what makes the next start try again; were it removed here, the data folder would
  // stay with A while B is signed in.
  EXPECT_EQ(marker("account-switch"), kB);
  EXPECT_EQ(read_file(app_data() / "vantorell.db"), "db A");
}

TEST_F(LocalData, AMoveThatFailsHalfWayPutsBackWhatItMoved) {
  journal_in(app_data() / "accounts" / kB, "B");
  write_file(app_data() / "accounts" / kB / "vantorell.db-shm", "shm B");
  // The database cannot land: a folder of that name is in the way.
  write_file(app_data() / "vantorell.db" / "blocker", "x");
  auto err = account::move_journal_data(app_data() / "accounts" / kB, app_data());
  ASSERT_TRUE(err);
  // After the failure the source must hold all four items again, since a journal split over two
  // folders could be opened without its log.
  for (const char* item : {"vantorell.db", "vantorell.db-wal", "vantorell.db-shm", "screenshots"})
    EXPECT_TRUE(fs::exists(app_data() / "accounts" / kB / item)) << item;
  EXPECT_FALSE(fs::exists(app_data() / "vantorell.db-wal"));
}

TEST_F(LocalData, OldFolderMovesWithTheDatabaseLastAndFinishesLater) {
  fs::path old_dir = app_data().parent_path() / "com.vantorell.app.test";
  journal_in(old_dir, "old");
  write_file(old_dir / "pre-update-backup" / "x", "y");
  auto t = make_app();
  ASSERT_FALSE(setup_app(t->app));
  EXPECT_EQ(read_file(app_data() / "vantorell.db"), "db old");
  EXPECT_TRUE(fs::exists(app_data() / "pre-update-backup" / "x"));
  EXPECT_FALSE(fs::exists(old_dir));

  // A move that stopped before the database: the next start finishes it.
  reset_folders();
  journal_in(old_dir, "old");
  fs::create_directories(app_data());
  // Imitates a move that was cut short: the screenshots have arrived and the database is still in
  // the old folder. Because the database goes last, its absence from the data folder tells the
  // next start that the move is unfinished.
  fs::rename(old_dir / "screenshots", app_data() / "screenshots");
  ASSERT_FALSE(setup_app(make_app()->app));
  EXPECT_EQ(read_file(app_data() / "vantorell.db"), "db old");
  EXPECT_FALSE(fs::exists(old_dir));

  // The data folder already has a database: the old folder stays as it is.
  reset_folders();
  journal_in(old_dir, "old");
  // A database here counts as a finished move or a journal in its own right, so moving the old one
  // over it would destroy data.
  journal_in(app_data(), "new");
  ASSERT_FALSE(setup_app(make_app()->app));
  EXPECT_EQ(read_file(app_data() / "vantorell.db"), "db new");
  EXPECT_EQ(read_file(old_dir / "vantorell.db"), "db old");
}
