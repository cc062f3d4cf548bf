// The journal database through the real channel: the load (create, migrate,
// refuse), the schema a new journal gets, upgrades of populated old files,
// SQLite's errors as the page sees them, and statement batches.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <optional>

#include "db/database.h"
#include "db/migrations.h"
#include "support/db_support.h"
#include "support/test_env.h"

using namespace vantorell;
using namespace vantorell::testing;

namespace {

const std::string kKey = "sqlite:vantorell.db";

class Journal : public ::testing::Test {
 protected:
  void SetUp() override {
    file = app_data() / "vantorell.db";
    remove_database(file);
    t = make_app();
  }
  void TearDown() override {
    close_all();
    t.reset();
    remove_database(file);
  }

  void close_all() { db::databases(t->app)->close_all(); }
  CallResult load() { return call(*t, "plugin:sql|load", {{"db", kKey}}); }
  CallResult execute(const std::string& sql, Json values = Json::array()) {
    return call(*t, "plugin:sql|execute", {{"db", kKey}, {"query", sql}, {"values", values}});
  }
  CallResult select(const std::string& sql, Json values = Json::array()) {
    return call(*t, "plugin:sql|select", {{"db", kKey}, {"query", sql}, {"values", values}});
  }
  CallResult batch(Json statements) { return call(*t, "db_transaction", {{"statements", statements}}); }
  Json rows(const std::string& sql) {
    auto r = select(sql);
    EXPECT_TRUE(r.ok()) << r.value;
    return r.value;
  }

  fs::path file;
  std::unique_ptr<TestApp> t;
};

// "name TYPE [NN] [=default]" per column, in declared order.
std::string columns_of(db::Connection& conn, const std::string& table) {
  std::string out;
  for (const auto& c : query(conn, "PRAGMA table_info(" + table + ")")) {
    if (!out.empty()) out += ", ";
    out += c["name"].get<std::string>() + " " + c["type"].get<std::string>();
    if (c["notnull"] == 1) out += " NN";
    if (!c["dflt_value"].is_null()) out += " =" + c["dflt_value"].get<std::string>();
  }
  return out;
}

const std::map<std::string, std::string> kFinalColumns = {
    {"screenshots",
     "id INTEGER, file_path TEXT NN, chart_time TEXT NN, timeframe TEXT NN, symbol TEXT NN ='XAUUSD', source TEXT, "
     "note TEXT, created_at TEXT NN =datetime('now')"},
    {"tags", "id INTEGER, name TEXT NN"},
    {"screenshot_tags", "screenshot_id INTEGER NN, tag_id INTEGER NN"},
    {"setups", "id INTEGER, name TEXT NN, archived INTEGER NN =0"},
    {"trades",
     "id INTEGER, opened_at TEXT NN, symbol TEXT NN ='XAUUSD', direction TEXT NN, entry REAL NN, stop_loss REAL, "
     "take_profit REAL, lot REAL, outcome TEXT, setup_id INTEGER, emotion TEXT, followed_plan INTEGER NN =1, "
     "override_reason TEXT, notes TEXT, created_at TEXT NN =datetime('now')"},
    {"trade_screenshots", "trade_id INTEGER NN, screenshot_id INTEGER NN, kind TEXT NN"},
    {"rules", "id INTEGER, text TEXT NN, required INTEGER NN =1, position INTEGER NN, archived INTEGER NN =0"},
    {"trade_rule_checks", "trade_id INTEGER NN, rule_id INTEGER NN, checked INTEGER NN"},
    {"settings", "key TEXT, value TEXT NN"},
    {"ai_analyses",
     "id INTEGER, screenshot_id INTEGER NN, provider TEXT NN, model TEXT NN, bias TEXT NN, confidence TEXT NN, "
     "result_json TEXT NN, elapsed_ms INTEGER, verdict TEXT, rated_at TEXT, created_at TEXT NN =datetime('now')"},
    {"candles",
     "symbol TEXT NN, timeframe TEXT NN, ts INTEGER NN, open REAL NN, high REAL NN, low REAL NN, close REAL NN, "
     "tick_volume INTEGER"},
    {"candle_imports",
     "id INTEGER, symbol TEXT NN, timeframe TEXT NN, file_name TEXT, rows INTEGER NN, added INTEGER NN, "
     "imported_at TEXT NN =datetime('now')"},
    {"screenshot_drawings", "screenshot_id INTEGER, data_json TEXT NN, updated_at TEXT NN =datetime('now')"},
    {"chat_conversations",
     "id INTEGER, title TEXT NN, created_at TEXT NN =datetime('now'), updated_at TEXT NN =datetime('now')"},
    {"chat_messages",
     "id INTEGER, conversation_id INTEGER NN, role TEXT NN, content TEXT NN, provider TEXT, model TEXT, "
     "elapsed_ms INTEGER, guarded INTEGER NN =0, created_at TEXT NN =datetime('now')"},
};

TEST_F(Journal, FirstLoadCreatesTheFullSchemaInWalModeWithExactlyTheSeeds) {
  fs::remove_all(app_data());
  auto r = load();
  ASSERT_TRUE(r.ok()) << r.value;
  EXPECT_EQ(r.value, kKey);

  auto conn = open_db(file);
  EXPECT_EQ(scalar(*conn, "PRAGMA journal_mode"), "wal");

  // Exactly the fifteen tables (plus SQLite's counters and the history).
  std::map<std::string, std::string> tables;
  for (const auto& row : query(*conn, "SELECT name FROM sqlite_master WHERE type = 'table'")) {
    std::string name = row["name"];
    if (name == "sqlite_sequence" || name == db::kHistoryTable) continue;
    tables[name] = columns_of(*conn, name);
  }
  EXPECT_EQ(tables, kFinalColumns);

  Json indexes = query(*conn,
                       "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name");
  EXPECT_EQ(indexes.dump(),
            R"j([{"name":"idx_ai_analyses_screenshot","tbl_name":"ai_analyses"},{"name":"idx_candle_imports_pair","tbl_name":"candle_imports"},{"name":"idx_chat_conversations_updated","tbl_name":"chat_conversations"},{"name":"idx_chat_messages_conversation","tbl_name":"chat_messages"},{"name":"idx_screenshots_chart_time","tbl_name":"screenshots"},{"name":"idx_trade_screenshots_screenshot","tbl_name":"trade_screenshots"},{"name":"idx_trades_opened_at","tbl_name":"trades"}])j");
  EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', 'view')"), 0);
  EXPECT_EQ(scalar(*conn, "SELECT group_concat(name) FROM sqlite_master WHERE sql LIKE '%AUTOINCREMENT%'"
                          " AND name IN ('screenshot_drawings', 'candles', 'settings')"),
            nullptr);
  EXPECT_NE(scalar(*conn, "SELECT sql FROM sqlite_master WHERE name = 'candles'").get<std::string>().find(
                "WITHOUT ROWID"),
            std::string::npos);

  // Seeds: six rules, four setups, twelve settings, nothing else anywhere.
  EXPECT_EQ(query(*conn, "SELECT id, position, text, required, archived FROM rules ORDER BY id"),
            Json::parse(R"j([
              {"id":1,"position":1,"text":"H4 & H1 trends are aligned","required":1,"archived":0},
              {"id":2,"position":2,"text":"Entry is at a marked S/R zone","required":1,"archived":0},
              {"id":3,"position":3,"text":"Risk \u2264 1% and RR at least 1:2","required":1,"archived":0},
              {"id":4,"position":4,"text":"No high-impact news in the next 30 min","required":1,"archived":0},
              {"id":5,"position":5,"text":"Calm mindset (no revenge trading / FOMO)","required":1,"archived":0},
              {"id":6,"position":6,"text":"Trade only during London or New York session","required":0,"archived":0}])j"));
  EXPECT_EQ(query(*conn, "SELECT id, name, archived FROM setups ORDER BY id").dump(),
            R"j([{"id":1,"name":"Breakout Retest","archived":0},{"id":2,"name":"Pullback EMA","archived":0},{"id":3,"name":"S/R Bounce","archived":0},{"id":4,"name":"Liquidity Sweep","archived":0}])j");
  std::map<std::string, std::string> settings;
  for (const auto& row : query(*conn, "SELECT key, value FROM settings")) settings[row["key"]] = row["value"];
  EXPECT_EQ(settings, (std::map<std::string, std::string>{{"symbol", "XAUUSD"},
                                                          {"default_timeframe", "H1"},
                                                          {"active_sessions", R"j(["LONDON","NEW_YORK"])j"},
                                                          {"theme", "system"},
                                                          {"max_trades_per_day", "3"},
                                                          {"max_losses_per_day", "2"},
                                                          {"min_rr", "2"},
                                                          {"lock_logging", "1"},
                                                          {"ai_provider", "none"},
                                                          {"ai_model", ""},
                                                          {"ai_base_url", ""},
                                                          {"broker_timezone", "us-dst"}}));
  for (const auto& [table, cols] : kFinalColumns) {
    if (table == "rules" || table == "setups" || table == "settings") continue;
    EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM " + table), 0) << table;
  }
  // Only the tables that handed out ids have a counter: the rebuilds of
  // trades and ai_analyses copied no rows and leave none behind.
  EXPECT_EQ(query(*conn, "SELECT name, seq FROM sqlite_sequence ORDER BY name").dump(),
            R"j([{"name":"rules","seq":6},{"name":"setups","seq":4}])j");

  // The history: eight successful rows with the digest of each script.
  Json history = query(*conn, "SELECT version, description, success, checksum, execution_time FROM " +
                                  std::string(db::kHistoryTable) + " ORDER BY version");
  ASSERT_EQ(history.size(), 8u);
  const auto& list = db::migrations();
  ASSERT_EQ(list.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(history[i]["version"], list[i].version);
    EXPECT_EQ(history[i]["description"], list[i].description);
    EXPECT_EQ(history[i]["success"], 1);
    auto sum = db::checksum(list[i].sql);
    EXPECT_EQ(history[i]["checksum"], Json(std::vector<int>(sum.begin(), sum.end())));
    EXPECT_GT(history[i]["execution_time"].get<int64_t>(), 0);
  }
  EXPECT_EQ(db::schema_version(*conn), 8);
}

TEST(MigrationList, VersionsDescriptionsAndScriptBytes) {
  const auto& list = db::migrations();
  std::vector<std::string> names;
  for (const auto& m : list) {
    names.push_back(std::to_string(m.version) + ":" + m.description);
    EXPECT_EQ(m.kind, db::MigrationKind::Up);
    // Released scripts are frozen byte for byte, CR LF line ends included.
    EXPECT_EQ(std::string(m.sql), file_bytes(fs::path(VANTORELL_SOURCE_DIR) / "migrations" /
                                             ((m.version < 10 ? "000" : "00") + std::to_string(m.version) + "_" +
                                              m.description + ".sql")));
    EXPECT_NE(m.sql.find("\r\n"), std::string_view::npos);
    EXPECT_EQ(m.sql.find('\n') - 1, m.sql.find("\r\n"));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"1:init", "2:ai_analyses", "3:candles", "4:candles_m30",
                                              "5:screenshot_drawings", "6:trades_optional_sl_tp",
                                              "7:ai_cloud_providers", "8:ai_chat"}));
  EXPECT_EQ(db::newest_version(list), 8);
  std::vector<db::Migration> shuffled = {list[7], list[2]};
  EXPECT_EQ(db::newest_version(shuffled), 8);
  EXPECT_EQ(db::newest_version({}), 0);
}

// ---------------------------------------------------------------------------
// Upgrades of populated old files

TEST_F(Journal, UpgradeFromVersion5KeepsEveryTradeLinkAndRuleCheck) {
  build_database_at(file, 5);
  {
    auto conn = open_db(file);
    conn->exec(
        "INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ('a.png', '2024-01-02T10:00', 'H1'), "
        "('b.png', '2024-01-02T11:00', 'M5');"
        "INSERT INTO trades (opened_at, direction, entry, stop_loss, take_profit, lot, outcome, setup_id, emotion, "
        "followed_plan, override_reason, notes) VALUES "
        "('2024-01-02T10:05', 'BUY', 2050.5, 2045, 2060, 0.1, 'WIN', 2, 'CALM', 1, NULL, 'n1'),"
        "('2024-01-03T09:00', 'SELL', 2070, 2075, 2055, NULL, NULL, NULL, 'FOMO', 0, 'why', NULL),"
        "('2024-01-04T09:00', 'SELL', 2080, 2085, 2065, NULL, 'LOSS', 1, NULL, 1, NULL, NULL);"
        "DELETE FROM trades WHERE id = 3;"
        "INSERT INTO trade_screenshots VALUES (1, 1, 'BEFORE'), (1, 2, 'AFTER'), (2, 2, 'BEFORE');"
        "INSERT INTO trade_rule_checks SELECT 1, id, id % 2 FROM rules;"
        "INSERT INTO trade_rule_checks VALUES (2, 1, 1), (2, 6, 0);");
  }
  Json before;
  {
    auto conn = open_db(file);
    before = {{"trades", query(*conn, "SELECT * FROM trades ORDER BY id")},
              {"links", query(*conn, "SELECT * FROM trade_screenshots ORDER BY 1, 2")},
              {"checks", query(*conn, "SELECT * FROM trade_rule_checks ORDER BY 1, 2")}};
    ASSERT_EQ(before["checks"].size(), 8u);
  }

  auto r = load();
  ASSERT_TRUE(r.ok()) << r.value;

  auto conn = open_db(file);
  EXPECT_EQ(db::schema_version(*conn), 8);
  EXPECT_EQ(query(*conn, "SELECT * FROM trades ORDER BY id"), before["trades"]);
  EXPECT_EQ(query(*conn, "SELECT * FROM trade_screenshots ORDER BY 1, 2"), before["links"]);
  EXPECT_EQ(query(*conn, "SELECT * FROM trade_rule_checks ORDER BY 1, 2"), before["checks"]);
  EXPECT_EQ(query(*conn, "PRAGMA foreign_key_check"), Json::array());
  EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM sqlite_master WHERE name LIKE '%_keep'"), 0);
  // The rebuilt table's counter restarts at the highest copied id.
  EXPECT_EQ(scalar(*conn, "SELECT seq FROM sqlite_sequence WHERE name = 'trades'"), 2);

  // The new table takes a trade without stop loss or take profit, and the
  // re-created children cascade from the new trades table.
  auto ids = batch({{{"sql", "INSERT INTO trades (opened_at, direction, entry) VALUES ($1, $2, $3)"},
                     {"values", {"2024-02-01T08:00", "BUY", 1.1}}}});
  ASSERT_TRUE(ids.ok()) << ids.value;
  EXPECT_EQ(ids.value, Json::array({3}));
  ASSERT_TRUE(execute("DELETE FROM trades WHERE id = 1").ok());
  EXPECT_EQ(rows("SELECT count(*) AS n FROM trade_rule_checks WHERE trade_id = 1")[0]["n"], 0);
  EXPECT_EQ(rows("SELECT count(*) AS n FROM trade_screenshots")[0]["n"], 1);
}

TEST_F(Journal, UpgradeFromVersion6KeepsAiReadsAndTheirIdCounter) {
  struct Case {
    const char* name;
    const char* after_insert;  // run on the version-6 file after three reads
    Json kept_ids;
  };
  const Case cases[] = {
      {"all reads deleted", "DELETE FROM ai_analyses", Json::array()},
      {"newest read deleted", "DELETE FROM ai_analyses WHERE id = 3", Json::array({1, 2})},
      {"nothing deleted", "SELECT 1", Json::array({1, 2, 3})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    close_all();
    build_database_at(file, 6);
    Json before;
    {
      auto conn = open_db(file);
      conn->exec(
          "INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ('a.png', '2024-01-02T10:00', 'H1');"
          "INSERT INTO ai_analyses (screenshot_id, provider, model, bias, confidence, result_json, elapsed_ms, "
          "verdict, rated_at) VALUES "
          "(1, 'openai', 'gpt', 'bullish', 'high', '{}', 900, 'RIGHT', '2024-01-03 10:00:00'),"
          "(1, 'local', 'llama', 'bearish', 'low', '{\"a\":1}', NULL, NULL, NULL),"
          "(1, 'anthropic', 'claude', 'sideways', 'medium', '[]', 12, 'WRONG', '2024-01-04 10:00:00');");
      conn->exec(c.after_insert);
      before = query(*conn, "SELECT * FROM ai_analyses ORDER BY id");
    }
    auto r = load();
    ASSERT_TRUE(r.ok()) << r.value;
    auto conn = open_db(file);
    EXPECT_EQ(query(*conn, "SELECT * FROM ai_analyses ORDER BY id"), before);
    Json ids = Json::array();
    for (const auto& row : before) ids.push_back(row["id"]);
    EXPECT_EQ(ids, c.kept_ids);
    EXPECT_EQ(scalar(*conn, "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master "
                            "WHERE name LIKE '%ai_analyses%' ORDER BY name)"),
              "ai_analyses idx_ai_analyses_screenshot");
    // Ids of deleted reads are never handed out again; the wider check
    // accepts the new providers.
    auto ins = execute(
        "INSERT INTO ai_analyses (screenshot_id, provider, model, bias, confidence, result_json) "
        "VALUES (1, 'gemini', 'g', 'bullish', 'low', '{}')");
    ASSERT_TRUE(ins.ok()) << ins.value;
    EXPECT_EQ(ins.value, Json::array({1, 4}));
    // Deleting the screenshot still takes its reads with it.
    ASSERT_TRUE(execute("DELETE FROM screenshots").ok());
    EXPECT_EQ(rows("SELECT count(*) AS n FROM ai_analyses")[0]["n"], 0);
  }
}

TEST_F(Journal, UpgradeFromVersion3KeepsCandlesAndAcceptsM30) {
  build_database_at(file, 3);
  Json before;
  {
    auto conn = open_db(file);
    conn->exec(
        "INSERT INTO candles VALUES ('XAUUSD', 'H1', 1704067200, 2060.1, 2065.2, 2058.3, 2063.4, 1200),"
        "('XAUUSD', 'H1', 1704070800, 2063.4, 2066, 2061, 2062, NULL), ('EURUSD', 'D1', 1704067200, 1.1, 1.2, 1.0, "
        "1.15, 5);"
        "INSERT INTO candle_imports (symbol, timeframe, file_name, rows, added) VALUES ('XAUUSD', 'H1', 'x.csv', 2, 2);");
    EXPECT_THROW(conn->exec("INSERT INTO candles VALUES ('XAUUSD', 'M30', 1, 1, 1, 1, 1, 1)"), db::DbError);
    before = query(*conn, "SELECT * FROM candles");
  }
  ASSERT_TRUE(load().ok());
  EXPECT_EQ(rows("SELECT * FROM candles"), before);
  auto m30 = execute("INSERT INTO candles VALUES ($1, $2, $3, 1, 2, 0.5, 1.5, NULL)", {"XAUUSD", "M30", 1704069000});
  EXPECT_TRUE(m30.ok()) << m30.value;
}

TEST_F(Journal, UpgradeFromVersion2KeepsAChosenBrokerZone) {
  build_database_at(file, 2);
  open_db(file)->exec("INSERT INTO settings (key, value) VALUES ('broker_timezone', 'utc+2')");
  ASSERT_TRUE(load().ok());
  EXPECT_EQ(rows("SELECT value FROM settings WHERE key = 'broker_timezone'"), Json::parse(R"j([{"value":"utc+2"}])j"));
}

// ---------------------------------------------------------------------------
// Files the load refuses

TEST_F(Journal, RefusedFilesFailTheLoadAndAreLeftAsTheyWere) {
  struct Case {
    const char* name;
    int64_t version;
    const char* change;  // applied to the file before the load
    std::string expected;
  };
  const std::string h(db::kHistoryTable);
  const Case cases[] = {
      {"from a newer build", 8,
       "INSERT INTO _migrations (version, description, success, checksum, execution_time) "
       "VALUES (9, 'future', TRUE, zeroblob(48), 1)",
       "migration 9 was previously applied but is missing in the resolved migrations"},
      {"modified script", 8, "UPDATE _migrations SET checksum = zeroblob(48) WHERE version = 3",
       "migration 3 was previously applied but has been modified"},
      {"partially applied", 8, "UPDATE _migrations SET success = FALSE WHERE version = 8",
       "migration 8 is partially applied; fix and remove its row from the `_migrations` table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build_database_at(file, c.version);
    {
      auto conn = open_db(file);
      conn->exec(c.change);
      // One self-contained file, so its bytes say everything.
      conn->exec("PRAGMA journal_mode = DELETE");
    }
    const std::string bytes = file_bytes(file);
    auto r = load();
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.value, c.expected);
    EXPECT_EQ(file_bytes(file), bytes);
    EXPECT_FALSE(fs::exists(file.string() + "-wal"));
    auto b = batch(Json::array());
    EXPECT_EQ(b.value, "The database is not open yet.");
  }
}

TEST_F(Journal, AFileThatIsNotADatabaseKeepsItsLogsBesideIt) {
  const std::map<std::string, std::string> files = {
      {"", "not a journal at all, only text that a damaged disk left behind"},
      {"-wal", std::string(4096, '\x5a')},
      {"-shm", std::string(32768, '\x07')},
  };
  for (const auto& [suffix, bytes] : files) write_file(file.string() + suffix, bytes);
  auto r = load();
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.value, "error returned from database: (code: 26) file is not a database");
  for (const auto& [suffix, bytes] : files) {
    SCOPED_TRACE(suffix);
    ASSERT_TRUE(fs::exists(file.string() + suffix));
    EXPECT_EQ(file_bytes(file.string() + suffix), bytes);
  }
}

TEST_F(Journal, AFailingMigrationLeavesThePreviousVersionAndItsRows) {
  build_database_at(file, 5);
  {
    auto conn = open_db(file);
    // A rule check whose rule is gone: only possible with the checks off,
    // and it makes the rebuild of migration 6 fail on its foreign key.
    conn->exec("PRAGMA foreign_keys = OFF");
    conn->exec(
        "INSERT INTO trades (opened_at, direction, entry, stop_loss, take_profit) VALUES ('2024-01-01T00:00', 'BUY', "
        "1, 0.5, 2);"
        "INSERT INTO trade_rule_checks VALUES (1, 99, 1);");
  }
  auto r = load();
  EXPECT_EQ(r.value, "while executing migration 6: error returned from database: (code: 787) FOREIGN KEY constraint failed");
  auto conn = open_db(file);
  EXPECT_EQ(db::schema_version(*conn), 5);
  EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM trade_rule_checks"), 1);
  EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM sqlite_master WHERE name LIKE '%_keep' OR name = 'trades_new'"), 0);
  EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM trades"), 1);
}

TEST_F(Journal, AnExistingRollbackJournalFileKeepsItsMode) {
  build_database_at(file, 8);
  open_db(file)->exec("PRAGMA journal_mode = DELETE");
  ASSERT_TRUE(load().ok());
  ASSERT_TRUE(execute("INSERT INTO tags (name) VALUES ('x')").ok());
  EXPECT_EQ(scalar(*open_db(file), "PRAGMA journal_mode"), "delete");
}

TEST_F(Journal, OnlyTheJournalKeyLoadsAndNoOtherFileIsTouched) {
  fs::create_directories(app_data());
  const fs::path outside = test_env().root / "outside.db";
  const std::string keys[] = {"sqlite:other.db", "sqlite:../outside.db", "sqlite:" + outside.string(),
                              "sqlite:vantorell.db ", "SQLITE:vantorell.db", "sqlite:vantorell.db?mode=rwc",
                              "vantorell.db", ""};
  auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(test_env().root)) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto files_before = listing();
  for (const auto& key : keys) {
    SCOPED_TRACE(key);
    auto r = call(*t, "plugin:sql|load", {{"db", key}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.value, "only the journal database sqlite:vantorell.db can be loaded, not " + key);
    auto q = call(*t, "plugin:sql|select", {{"db", key}, {"query", "SELECT 1"}, {"values", Json::array()}});
    EXPECT_EQ(q.value, "database " + key + " not loaded");
  }
  EXPECT_EQ(listing(), files_before);
  EXPECT_FALSE(fs::exists(outside));
}

// ---------------------------------------------------------------------------
// The channel: values, rows, errors

TEST_F(Journal, SqliteErrorsReachThePageInTheirOwnWords) {
  ASSERT_TRUE(load().ok());
  ASSERT_TRUE(execute("INSERT INTO tags (name) VALUES ($1)", {"gold"}).ok());
  ASSERT_TRUE(execute("INSERT INTO candles VALUES ('XAUUSD', 'H1', 1, 1, 1, 1, 1, 1)").ok());
  struct Case {
    const char* sql;
    Json values;
    const char* expected;  // null: accepted
  };
  const Case cases[] = {
      {"INSERT INTO tags (name) VALUES ($1)", {"Gold"},
       "error returned from database: (code: 2067) UNIQUE constraint failed: tags.name"},
      {"INSERT INTO setups (name) VALUES ($1)", {"breakout retest"},
       "error returned from database: (code: 2067) UNIQUE constraint failed: setups.name"},
      {"INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ('a', 'b', $1)", {"M30"},
       "error returned from database: (code: 275) CHECK constraint failed: timeframe IN ('M5', 'M15', 'H1', 'H4', "
       "'D1')"},
      {"INSERT INTO trades (opened_at, direction) VALUES ('2024-01-01T00:00', 'BUY')", Json::array(),
       "error returned from database: (code: 1299) NOT NULL constraint failed: trades.entry"},
      {"INSERT INTO trades (opened_at, direction, entry) VALUES ('2024-01-01T00:00', 'LONG', 1)", Json::array(),
       "error returned from database: (code: 275) CHECK constraint failed: direction IN ('BUY', 'SELL')"},
      {"INSERT INTO trade_rule_checks VALUES (42, 1, 1)", Json::array(),
       "error returned from database: (code: 787) FOREIGN KEY constraint failed"},
      {"INSERT INTO candles VALUES ('XAUUSD', 'H1', 1, 2, 2, 2, 2, 2)", Json::array(),
       "error returned from database: (code: 1555) UNIQUE constraint failed: candles.symbol, candles.timeframe, "
       "candles.ts"},
      {"INSERT INTO chat_messages (conversation_id, role, content) VALUES (1, 'user', 'x')", Json::array(),
       "error returned from database: (code: 787) FOREIGN KEY constraint failed"},
      {"SELEC 1", Json::array(), "error returned from database: (code: 1) near \"SELEC\": syntax error"},
      {"INSERT INTO candles VALUES ('XAUUSD', 'M30', 1, 1, 1, 1, 1, NULL)", Json::array(), nullptr},
      {"INSERT INTO candle_imports (symbol, timeframe, rows, added) VALUES ('X', 'W1', 0, 0)", Json::array(), nullptr},
      {"INSERT INTO trades (opened_at, direction, entry) VALUES ('2024-01-01T00:00', 'BUY', 1)", Json::array(),
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto r = execute(c.sql, c.values);
    if (c.expected) EXPECT_EQ(r.value, c.expected);
    else EXPECT_TRUE(r.ok()) << r.value;
  }
  EXPECT_EQ(rows("SELECT name FROM tags WHERE name = 'GOLD'"), Json::parse(R"j([{"name":"gold"}])j"));
}

TEST_F(Journal, DeletesCascadeAsTheLinksSay) {
  ASSERT_TRUE(load().ok());
  auto ids = batch(Json::parse(R"j([
    {"sql": "INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ('a.png', '2024-01-01T00:00', 'H1')"},
    {"sql": "INSERT INTO tags (name) VALUES ('gold')"},
    {"sql": "INSERT INTO screenshot_tags VALUES ($1, $2)", "values": [{"insertIdOf": 0}, {"insertIdOf": 1}]},
    {"sql": "INSERT INTO trades (opened_at, direction, entry, setup_id) VALUES ('2024-01-01T00:00', 'BUY', 1, 2)"},
    {"sql": "INSERT INTO trade_screenshots VALUES ($1, $2, 'BEFORE')", "values": [{"insertIdOf": 3}, {"insertIdOf": 0}]},
    {"sql": "INSERT INTO trade_rule_checks VALUES ($1, 1, 1), ($1, 2, 0)", "values": [{"insertIdOf": 3}]},
    {"sql": "INSERT INTO screenshot_drawings (screenshot_id, data_json) VALUES ($1, '{}')", "values": [{"insertIdOf": 0}]},
    {"sql": "INSERT INTO chat_conversations (title) VALUES ('c')"},
    {"sql": "INSERT INTO chat_messages (conversation_id, role, content) VALUES ($1, 'user', 'hi')", "values": [{"insertIdOf": 7}]}
  ])j"));
  ASSERT_TRUE(ids.ok()) << ids.value;
  ASSERT_TRUE(execute("DELETE FROM setups WHERE id = 2").ok());
  EXPECT_EQ(rows("SELECT setup_id FROM trades"), Json::parse(R"j([{"setup_id":null}])j"));
  ASSERT_TRUE(execute("DELETE FROM rules WHERE id = 2").ok());
  EXPECT_EQ(rows("SELECT rule_id FROM trade_rule_checks"), Json::parse(R"j([{"rule_id":1}])j"));
  ASSERT_TRUE(execute("DELETE FROM screenshots").ok());
  EXPECT_EQ(rows("SELECT (SELECT count(*) FROM screenshot_tags) + (SELECT count(*) FROM trade_screenshots) + "
                 "(SELECT count(*) FROM screenshot_drawings) AS n"),
            Json::parse(R"j([{"n":0}])j"));
  ASSERT_TRUE(execute("DELETE FROM trades").ok());
  EXPECT_EQ(rows("SELECT count(*) AS n FROM trade_rule_checks"), Json::parse(R"j([{"n":0}])j"));
  ASSERT_TRUE(execute("DELETE FROM chat_conversations").ok());
  EXPECT_EQ(rows("SELECT count(*) AS n FROM chat_messages"), Json::parse(R"j([{"n":0}])j"));
}

TEST_F(Journal, SingleQueriesBindByParameterNumberAndReplyTypedRows) {
  ASSERT_TRUE(load().ok());
  EXPECT_EQ(rows("SELECT 1 AS i, 2.5 AS r, 'é' AS t, NULL AS n, x'00ff10' AS b"),
            Json::parse(R"j([{"i":1,"r":2.5,"t":"é","n":null,"b":[0,255,16]}])j"));
  // Text that is not UTF-8 is read with one U+FFFD per damaged sequence: a cut
  // one, then an overlong slash (three, since no valid sequence starts E0 80).
  EXPECT_EQ(rows("SELECT CAST(x'41e28242e080af' AS TEXT) AS t"),
            Json::parse(R"j([{"t":"A\ufffdB\ufffd\ufffd\ufffd"}])j"));
  // Quotes, backslashes and control characters travel escaped, in values and
  // in column names; whole reals stay reals, and what JSON cannot hold is null.
  EXPECT_EQ(rows("SELECT 'a\"b\\' || char(10, 1, 9) AS \"q\"\"\", 3.0 AS whole, 1e300 * 1e300 AS inf, x'' AS empty"),
            Json::parse(R"j([{"q\"":"a\"b\\\n\u0001\t","whole":3.0,"inf":null,"empty":[]}])j"));
  EXPECT_EQ(select("SELECT 3.0 AS whole, -0.5 AS half, 1e21 AS big").value.dump(),
            R"j([{"whole":3.0,"half":-0.5,"big":1e+21}])j");
  auto r = select("SELECT $2 AS second, $1 AS first, $1 AS again", {1.5, "x"});
  EXPECT_EQ(r.value.dump(), R"j([{"second":"x","first":1.5,"again":1.5}])j");

  // Flags, arrays and objects travel as their JSON text here; a number into
  // a TEXT column is stored as the text of a real.
  ASSERT_TRUE(execute("INSERT INTO settings (key, value) VALUES ('a', $1), ('b', $2), ('c', $3), ('d', $4)",
                      {true, Json::parse(R"j({"k":[1,"x"]})j"), 3, nullptr})
                  .status == 400);  // value is NOT NULL
  auto e = execute("INSERT INTO settings (key, value) VALUES ('a', $1), ('b', $2), ('c', $3)",
                   {true, Json::parse(R"j({"k":[1,"x"]})j"), 3});
  ASSERT_TRUE(e.ok()) << e.value;
  EXPECT_EQ(e.value[0], 3);
  EXPECT_EQ(rows("SELECT key, value FROM settings WHERE key IN ('a', 'b', 'c') ORDER BY key"),
            Json::parse(R"j([{"key":"a","value":"true"},{"key":"b","value":"{\"k\":[1,\"x\"]}"},{"key":"c","value":"3.0"}])j"));
  auto ins = execute("INSERT INTO tags (name) VALUES ($1)", {"x"});
  EXPECT_EQ(ins.value, Json::array({1, 1}));
  EXPECT_EQ(rows("SELECT name FROM tags WHERE id = 1"), Json::parse(R"j([{"name":"x"}])j"));
}

TEST_F(Journal, PluginArgumentsAreDecodedWithTheDispatchTexts) {
  ASSERT_TRUE(load().ok());
  struct Case {
    const char* command;
    Json args;
    const char* expected;
  };
  const Case cases[] = {
      {"plugin:sql|load", Json::object(), "invalid args `db` for command `load`: command load missing required key db"},
      {"plugin:sql|load", {{"db", 5}}, "invalid args `db` for command `load`: invalid type: integer `5`, expected a string"},
      {"plugin:sql|select", {{"db", kKey}, {"query", "SELECT 1"}},
       "invalid args `values` for command `select`: command select missing required key values"},
      {"plugin:sql|execute", {{"db", kKey}, {"query", 1}, {"values", Json::array()}},
       "invalid args `query` for command `execute`: invalid type: integer `1`, expected a string"},
      {"plugin:sql|execute", {{"db", kKey}, {"query", "SELECT 1"}, {"values", "x"}},
       "invalid args `values` for command `execute`: invalid type: string \"x\", expected a sequence"},
  };
  for (const auto& c : cases) {
    auto r = call(*t, c.command, c.args);
    EXPECT_EQ(r.value, c.expected) << c.command;
  }
}

// ---------------------------------------------------------------------------
// Statement batches

TEST_F(Journal, BatchBeforeTheLoadIsRefused) {
  auto r = batch(Json::parse(R"j([{"sql": "INSERT INTO tags (name) VALUES ('x')"}])j"));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.value, "The database is not open yet.");
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(Journal, BatchRefersToEarlierInsertsAndBindsFlagsAsIntegers) {
  ASSERT_TRUE(load().ok());
  EXPECT_EQ(batch(Json::array()).value, Json::array());
  auto r = batch(Json::parse(R"j([
    {"sql": "INSERT INTO trades (opened_at, direction, entry, followed_plan) VALUES ($1, $2, $3, $4)",
     "values": ["2024-05-01T09:30", "SELL", 2300.25, true]},
    {"sql": "INSERT INTO trade_rule_checks (trade_id, rule_id, checked) VALUES ($1, $2, $3)",
     "values": [{"insertIdOf": 0, "note": "ignored"}, 1, true]},
    {"sql": "INSERT INTO trade_rule_checks (trade_id, rule_id, checked) VALUES ($1, $2, $3)",
     "values": [{"insertIdOf": 0}, 2, 2]},
    {"sql": "UPDATE settings SET value = 'dark' WHERE key = 'theme'"},
    {"sql": "INSERT INTO tags (name) VALUES ($1)", "values": null}
  ])j"));
  EXPECT_EQ(r.status, 400);  // the last statement binds NULL into a NOT NULL column
  auto ok = batch(Json::parse(R"j([
    {"sql": "INSERT INTO trades (opened_at, direction, entry, followed_plan) VALUES ($1, $2, $3, $4)",
     "values": ["2024-05-01T09:30", "SELL", 2300.25, false]},
    {"sql": "INSERT INTO trade_rule_checks (trade_id, rule_id, checked) VALUES ($1, $2, $3)",
     "values": [{"insertIdOf": 0, "note": "ignored"}, 1, true]},
    {"sql": "INSERT INTO trade_rule_checks (trade_id, rule_id, checked) VALUES ($1, $2, $3)",
     "values": [{"insertIdOf": 0.0}, 2, 2]},
    {"sql": "UPDATE settings SET value = 'dark' WHERE key = 'theme'"}
  ])j"));
  ASSERT_TRUE(ok.ok()) << ok.value;
  // One id per statement; a statement that inserts nothing repeats the last.
  EXPECT_EQ(ok.value, Json::parse("[1, 1, 2, 2]"));
  EXPECT_EQ(rows("SELECT id, followed_plan, typeof(entry) AS e FROM trades"),
            Json::parse(R"j([{"id":1,"followed_plan":0,"e":"real"}])j"));
  EXPECT_EQ(rows("SELECT trade_id, rule_id, checked, typeof(checked) AS t FROM trade_rule_checks ORDER BY rule_id"),
            Json::parse(R"j([{"trade_id":1,"rule_id":1,"checked":1,"t":"integer"},{"trade_id":1,"rule_id":2,"checked":2,"t":"integer"}])j"));
  EXPECT_EQ(rows("SELECT value FROM settings WHERE key = 'theme'"), Json::parse(R"j([{"value":"dark"}])j"));
}

TEST_F(Journal, AFailedBatchLeavesNoTrace) {
  ASSERT_TRUE(load().ok());
  const Json insert_tag = {{"sql", "INSERT INTO tags (name) VALUES ($1)"}, {"values", {"first"}}};
  const Json insert_trade = {{"sql", "INSERT INTO trades (opened_at, direction, entry) VALUES ('t', 'BUY', 1)"}};
  struct Case {
    const char* name;
    Json third;
    std::string expected;
  };
  const Case cases[] = {
      {"unique violation", {{"sql", "INSERT INTO tags (name) VALUES ('FIRST')"}},
       "error returned from database: (code: 2067) UNIQUE constraint failed: tags.name"},
      {"reference to itself", {{"sql", "SELECT $1"}, {"values", {{{"insertIdOf", 2}}}}},
       "insertIdOf(2) refers to a later statement"},
      {"reference ahead", {{"sql", "SELECT $1"}, {"values", {{{"insertIdOf", 7}}}}},
       "insertIdOf(7) refers to a later statement"},
      {"negative reference", {{"sql", "SELECT $1"}, {"values", {{{"insertIdOf", -1}}}}}, "unsupported value"},
      {"fractional reference", {{"sql", "SELECT $1"}, {"values", {{{"insertIdOf", 0.5}}}}}, "unsupported value"},
      {"text reference", {{"sql", "SELECT $1"}, {"values", {{{"insertIdOf", "0"}}}}}, "unsupported value"},
      {"array value", {{"sql", "SELECT $1"}, {"values", {Json::array({1})}}}, "unsupported value"},
      {"object without reference", {{"sql", "SELECT $1"}, {"values", {{{"id", 0}}}}}, "unsupported value"},
      {"syntax", {{"sql", "INSERT INTO nowhere VALUES (1)"}},
       "error returned from database: (code: 1) no such table: nowhere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json before = snapshot(*open_db(file));
    auto r = batch({insert_tag, insert_trade, c.third, insert_trade, insert_tag});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.value, c.expected);
    EXPECT_EQ(snapshot(*open_db(file)), before);
  }
  // The pool's connections come back clean: the next batch commits.
  auto ok = batch({insert_tag, insert_trade});
  ASSERT_TRUE(ok.ok()) << ok.value;
  EXPECT_EQ(ok.value, Json::array({1, 1}));
}

TEST_F(Journal, BatchArgumentsAreDecodedWithTheDispatchTexts) {
  ASSERT_TRUE(load().ok());
  const std::string prefix = "invalid args `statements` for command `db_transaction`: ";
  struct Case {
    Json args;
    std::string inner;
  };
  const Case cases[] = {
      {Json::object(), "command db_transaction missing required key statements"},
      {{{"statements", Json::object()}}, "invalid type: map, expected a sequence"},
      {{{"statements", {1}}}, "invalid type: integer `1`, expected struct Statement"},
      {{{"statements", {{{"values", Json::array()}}}}}, "missing field `sql`"},
      {{{"statements", {{{"sql", 3}}}}}, "invalid type: integer `3`, expected a string"},
      {{{"statements", {{{"sql", "SELECT 1"}, {"values", "x"}}}}}, "invalid type: string \"x\", expected a sequence"},
  };
  for (const auto& c : cases) {
    auto r = call(*t, "db_transaction", c.args);
    EXPECT_EQ(r.value, prefix + c.inner) << c.args;
  }
  auto raw = call_raw(*t, "db_transaction", "[]", {});
  EXPECT_EQ(raw.value, prefix + "command db_transaction expected a value for key statements but the IPC call used a "
                                "bytes payload");
}

// A batch of kLongBatch tag inserts, tag i named "t<i>", as body text whose
// closing "]}" is replaced by `tail`: statement `clash_at` repeats an earlier
// name, and statement `refer_at` stores the id statement `refer_to` left.
constexpr int kLongBatch = 3000;
std::string long_batch(int clash_at, int refer_at, int refer_to, const std::string& tail) {
  Json statements = Json::array();
  for (int i = 0; i < kLongBatch; ++i) {
    if (i == refer_at) {
      statements.push_back({{"sql", "INSERT INTO tags (name) VALUES ('ref-' || $1)"}, {"values", {{{"insertIdOf", refer_to}}}}});
    } else {
      statements.push_back({{"sql", "INSERT INTO tags (name) VALUES ($1)"}, {"values", {i == clash_at ? "T1" : "t" + std::to_string(i)}}});
    }
  }
  std::string text = Json{{"statements", statements}}.dump();
  return text.substr(0, text.size() - 2) + tail;
}

// A batch runs while its body is still being read, so what the rest of the
// body holds must still decide the reply, in the order a body read whole
// would report it, and undo what already ran.
TEST_F(Journal, AFaultLaterInTheBodyOutranksTheStatementsThatRanBeforeIt) {
  ASSERT_TRUE(load().ok());
  const std::string tag = R"j({"sql": "INSERT INTO tags (name) VALUES ($1)", "values": ["kept?"]})j";
  const std::string clash = R"j({"sql": "INSERT INTO tags (name) VALUES ('KEPT?')"})j";
  const std::string prefix = "invalid args `statements` for command `db_transaction`: ";
  struct Case {
    const char* name;
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {"not JSON after a statement", R"j({"statements": [)j" + tag + ", ", "invalid JSON arguments for command db_transaction"},
      {"too deep after a statement", R"j({"statements": [)j" + tag + ", " + std::string(200, '[') + "",
       prefix + "recursion limit exceeded"},
      {"a field twice after a failed statement",
       R"j({"statements": [)j" + tag + ", " + clash + R"j(, {"sql": "SELECT 1", "sql": "SELECT 2"}]})j",
       prefix + "duplicate field `sql`"},
      {"the argument twice", R"j({"statements": [)j" + tag + R"j(], "statements": []})j",
       prefix + "duplicate field `statements`"},
      {"a wrong element after a failed statement", R"j({"statements": [)j" + tag + ", " + clash + R"j(, 5]})j",
       prefix + "invalid type: integer `5`, expected struct Statement"},
      {"a failed statement before a good one", R"j({"statements": [)j" + tag + ", " + clash + ", " + tag + "]}",
       "error returned from database: (code: 2067) UNIQUE constraint failed: tags.name"},
      // Long batches: past their first few hundred statements they run on a
      // thread of their own.
      {"a failure near the end of a long batch", long_batch(kLongBatch - 10, -1, 0, "]}"),
       "error returned from database: (code: 2067) UNIQUE constraint failed: tags.name"},
      {"a failure just past the head of a long batch", long_batch(300, -1, 0, "]}"),
       "error returned from database: (code: 2067) UNIQUE constraint failed: tags.name"},
      {"a reference ahead late in a long batch", long_batch(-1, 2500, 2600, "]}"),
       "insertIdOf(2600) refers to a later statement"},
      {"not JSON after a long batch", long_batch(-1, -1, 0, ","), "invalid JSON arguments for command db_transaction"},
      {"a wrong element after a long batch", long_batch(-1, -1, 0, ", 5]}"),
       prefix + "invalid type: integer `5`, expected struct Statement"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = call_raw(*t, "db_transaction", c.body, {{"content-type", "application/json"}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.value, c.expected);
    EXPECT_EQ(scalar(*open_db(file), "SELECT count(*) FROM tags"), 0);
  }
  // A streamed batch commits as a whole body would.
  auto ok = call_raw(*t, "db_transaction", R"j({"statements": [)j" + tag + "], \"other\": 1}",
                     {{"content-type", "application/json"}});
  ASSERT_TRUE(ok.ok()) << ok.value;
  EXPECT_EQ(scalar(*open_db(file), "SELECT name FROM tags"), "kept?");
}

// A long batch runs its later statements on a thread of their own while the
// body is still being read: ids and references to earlier statements hold
// all the same, wherever in the batch they fall.
TEST_F(Journal, ALongBatchKeepsOrderAndReferences) {
  ASSERT_TRUE(load().ok());
  auto ok = call_raw(*t, "db_transaction", long_batch(-1, kLongBatch - 1, kLongBatch - 2, "]}"),
                     {{"content-type", "application/json"}});
  ASSERT_TRUE(ok.ok()) << ok.value;
  Json ids = Json::array();
  for (int i = 1; i <= kLongBatch; ++i) ids.push_back(i);
  EXPECT_EQ(ok.value, ids);
  EXPECT_EQ(scalar(*open_db(file), "SELECT count(*) FROM tags"), kLongBatch);
  EXPECT_EQ(scalar(*open_db(file), "SELECT group_concat(name) FROM (SELECT name FROM tags WHERE id IN (1, 257, 2999, 3000) ORDER BY id)"),
            "t0,t256,t2998,ref-2999");
}

TEST_F(Journal, ExitClosesThePoolsAndALoadOpensAgain) {
  ASSERT_TRUE(load().ok());
  ASSERT_TRUE(batch({{{"sql", "INSERT INTO tags (name) VALUES ('kept')"}}}).ok());
  t->app.run_exit_steps();
  EXPECT_EQ(batch(Json::array()).value, "The database is not open yet.");
  // Closing checkpoints the log into the file.
  EXPECT_EQ(scalar(*open_db(file), "SELECT name FROM tags"), "kept");
  ASSERT_TRUE(load().ok());
  ASSERT_TRUE(load().ok());
  EXPECT_EQ(rows("SELECT name FROM tags"), Json::parse(R"j([{"name":"kept"}])j"));
}

TEST_F(Journal, LoadsStartedTogetherBothSucceedOnOneMigratedFile) {
  std::vector<std::future<CallResult>> loads;
  for (int i = 0; i < 4; ++i) loads.push_back(std::async(std::launch::async, [&] { return load(); }));
  for (auto& f : loads) {
    auto r = f.get();
    EXPECT_TRUE(r.ok()) << r.value;
  }
  EXPECT_EQ(db::schema_version(*open_db(file)), 8);
  EXPECT_EQ(scalar(*open_db(file), "SELECT count(*) FROM rules"), 6);
}

// Environment variables set for as long as this lives (a program started
// meanwhile inherits them), then put back as they were.
class ScopedEnv {
 public:
  void set(const std::string& name, const std::string& value) {
    const char* before = std::getenv(name.c_str());
    saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
      else unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A data folder no other test uses.
fs::path fresh_data_home() {
  std::string pattern = (test_env().root / "core-data-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// The journal file of this computer, as a test (or any other program) may
// change it behind the core's back.
fs::path journal_file(const fs::path& data_home) { return data_home / "com.vantorell.journal.test" / "vantorell.db"; }

// The test program in browser mode, called as the page calls it, with a
// data folder of its own (so no two tests share a journal) and any variables
// given.
struct CoreOverHttp {
  using Env = std::vector<std::pair<std::string, std::string>>;
  explicit CoreOverHttp(fs::path home = fresh_data_home(), const Env& env = {})
      : data_home(std::move(home)), process(start(data_home, env)), cli("127.0.0.1", process->port()) {
    cli.set_keep_alive(true);
    // A reply is waited for as long as it takes: what a test expects to end
    // ends by itself, and one that never comes fails the test.
    cli.set_read_timeout(std::chrono::minutes(3));
  }
  CallResult invoke(const std::string& name, const Json& args) { return invoke_on(cli, name, args, {}); }
  CallResult invoke_on(httplib::Client& client, const std::string& name, const Json& args, httplib::Headers headers) {
    headers.emplace("X-Invoke-Key", process->key());
    auto res = client.Post("/ipc/" + name, headers, args.dump(), "application/json");
    return res ? CallResult{res->status, Json::parse(res->body)} : CallResult{};
  }
  CallResult sql(const char* command, const std::string& query, httplib::Client* client = nullptr) {
    return invoke_on(client ? *client : cli, std::string("plugin%3Asql%7C") + command,
                     {{"db", kKey}, {"query", query}, {"values", Json::array()}}, {});
  }
  // Another client of the same program, as a second page connection.
  std::unique_ptr<httplib::Client> client() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", process->port());
    c->set_read_timeout(std::chrono::minutes(3));
    return c;
  }

  fs::path data_home;
  std::unique_ptr<CoreProcess> process;
  httplib::Client cli;

 private:
  static std::unique_ptr<CoreProcess> start(const fs::path& home, const Env& env) {
    ScopedEnv scoped;
    scoped.set("XDG_DATA_HOME", home.string());
    for (const auto& [name, value] : env) scoped.set(name, value);
    return std::make_unique<CoreProcess>();
  }
};

// Through the page's own road (HTTP on loopback): a batch owns its
// transaction, so a statement in it that would begin, commit or roll back a
// transaction is refused before it runs, and nothing of the batch stays.
TEST(BatchOverHttp, TransactionControlInABatchIsRefusedAndNothingOfItStays) {
  CoreOverHttp core;
  auto invoke = [&](const std::string& name, const Json& args) { return core.invoke(name, args); };
  ASSERT_TRUE(invoke("plugin%3Asql%7Cload", {{"db", kKey}}).ok());
  auto tag = [](const char* name) { return Json{{"sql", "INSERT INTO tags (name) VALUES ($1)"}, {"values", {name}}}; };
  // Committed batches leave their own COMMIT among the connection's prepared
  // statements; the refusal must hold for a prepared one as well.
  ASSERT_TRUE(invoke("db_transaction", {{"statements", {tag("before")}}}).ok());

  for (const char* control : {"COMMIT", "commit;", "END TRANSACTION", "ROLLBACK", "BEGIN", "/* late */ COMMIT"}) {
    SCOPED_TRACE(control);
    auto r = invoke("db_transaction", {{"statements", {tag("first"), {{"sql", control}}, tag("after")}}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.value, "a batch cannot begin, commit or roll back a transaction");
    auto left = invoke("plugin%3Asql%7Cselect",
                       {{"db", kKey}, {"query", "SELECT name FROM tags ORDER BY id"}, {"values", Json::array()}});
    EXPECT_EQ(left.value, Json::parse(R"j([{"name":"before"}])j"));
  }
  // Savepoints nest inside the batch's transaction and stay allowed.
  auto nested = invoke("db_transaction", {{"statements",
                                           {{{"sql", "SAVEPOINT s"}}, tag("inner"), {{"sql", "ROLLBACK TO s"}},
                                            {{"sql", "RELEASE s"}}, tag("outer")}}});
  ASSERT_TRUE(nested.ok()) << nested.value;
  auto names = invoke("plugin%3Asql%7Cselect",
                      {{"db", kKey}, {"query", "SELECT name FROM tags ORDER BY id"}, {"values", Json::array()}});
  EXPECT_EQ(names.value, Json::parse(R"j([{"name":"before"},{"name":"outer"}])j"));
}

// A long write the page sends in slices, more than one on its way at once:
// the core runs them in the page's order whatever order they arrive in, and
// none after one that failed, so what is stored is always the slices before
// the first failure.
TEST(PageSqlOverHttp, AnOrderedSeriesRunsInThePagesOrderAndStopsAtItsFirstFailure) {
  CoreOverHttp core;
  ASSERT_TRUE(core.invoke("plugin%3Asql%7Cload", {{"db", kKey}}).ok());
  auto insert_tag = [&](httplib::Client& client, const std::string& place, const std::string& name) {
    return core.invoke_on(client, "plugin%3Asql%7Cexecute",
                          {{"db", kKey}, {"query", "INSERT INTO tags (name) VALUES ($1)"}, {"values", {name}}},
                          {{"X-Sql-Series", place}});
  };
  auto tags = [&] {
    Json names = Json::array();
    for (const Json& row : core.invoke("plugin%3Asql%7Cselect", {{"db", kKey},
                                                                 {"query", "SELECT name FROM tags ORDER BY id"},
                                                                 {"values", Json::array()}})
                               .value)
      names.push_back(row["name"]);
    return names;
  };

  // The second slice arrives first, on a connection of its own, and waits
  // for the first.
  auto second = std::async(std::launch::async, [&] {
    auto other = core.client();
    return insert_tag(*other, "import-a:1", "a2");
  });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  ASSERT_TRUE(insert_tag(core.cli, "import-a:0", "a1").ok());
  ASSERT_TRUE(second.get().ok());
  EXPECT_EQ(tags(), Json::parse(R"(["a1","a2"])"));

  // A slice that fails (the tag exists) ends its series: the ones after it
  // are refused unrun; another series goes on.
  ASSERT_TRUE(insert_tag(core.cli, "import-b:0", "b1").ok());
  auto failed = insert_tag(core.cli, "import-b:1", "a1");
  EXPECT_EQ(failed.status, 400);
  EXPECT_TRUE(failed.value.get<std::string>().starts_with("error returned from database: (code: 2067) ")) << failed.value;
  for (const char* later : {"import-b:2", "import-b:3"}) {
    auto refused = insert_tag(core.cli, later, later);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.value, "an earlier statement of this series failed, so this one was not run");
  }
  ASSERT_TRUE(insert_tag(core.cli, "import-c:0", "c1").ok());
  // A place already run is not run again: it could land after a later slice.
  EXPECT_EQ(insert_tag(core.cli, "import-c:0", "c1 again").value, "this place of the series has already been run");
  EXPECT_EQ(tags(), Json::parse(R"(["a1","a2","b1","c1"])"));

  for (const char* malformed : {"", "import-d", ":0", "import d:0", "import-d:", "import-d:-1", "import-d:1.5",
                                "import-d:0x1"}) {
    SCOPED_TRACE(malformed);
    auto r = insert_tag(core.cli, malformed, "never");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.value, "invalid X-Sql-Series header: expected <id>:<place>");
  }
  EXPECT_EQ(tags(), Json::parse(R"(["a1","a2","b1","c1"])"));
}

// Slices waiting for an earlier one hold nothing another statement needs:
// with more of them waiting than the pool has connections, an unrelated
// query is answered while every one of them still waits, and each runs in
// its place once the first of its series arrives.
TEST(PageSqlOverHttp, WaitingSlicesHoldNoConnection) {
  CoreOverHttp core;
  ASSERT_TRUE(core.invoke("plugin%3Asql%7Cload", {{"db", kKey}}).ok());
  auto insert_tag = [&](httplib::Client& client, const std::string& series, int place) {
    const std::string name = series + "-" + std::to_string(place);
    return core.invoke_on(client, "plugin%3Asql%7Cexecute",
                          {{"db", kKey}, {"query", "INSERT INTO tags (name) VALUES ($1)"}, {"values", {name}}},
                          {{"X-Sql-Series", series + ":" + std::to_string(place)}});
  };
  const std::vector<std::string> series = {"w", "x", "y", "z"};
  std::vector<std::unique_ptr<httplib::Client>> clients;
  std::vector<std::future<CallResult>> waiting;
  for (const auto& id : series) {
    for (int place = 1; place <= 4; ++place) {
      clients.push_back(core.client());
      waiting.push_back(std::async(std::launch::async, [&, c = clients.back().get(), id, place] {
        return insert_tag(*c, id, place);
      }));
    }
  }
  ASSERT_GT(waiting.size(), db::Pool::kMaxConnections);
  // Queries one after another, while the slices arrive and wait.
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(core.sql("select", "SELECT count(*) AS n FROM tags").value, Json::parse(R"([{"n":0}])"));
    for (auto& w : waiting) ASSERT_EQ(w.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  }
  for (const auto& id : series) ASSERT_TRUE(insert_tag(core.cli, id, 0).ok());
  for (auto& w : waiting) EXPECT_TRUE(w.get().ok());
  const Json names = core.sql("select", "SELECT name FROM tags WHERE name LIKE 'y-%' ORDER BY id").value;
  EXPECT_EQ(names, Json::parse(R"([{"name":"y-0"},{"name":"y-1"},{"name":"y-2"},{"name":"y-3"},{"name":"y-4"}])"));
}

// The page's channel is outside input to the core: over real HTTP, it runs
// one statement per call, keeps to the journal's file and to a backup folder
// the core made, and leaves no setting behind on the pooled connections.
TEST(PageSqlOverHttp, KeepsToOneStatementTheJournalAndItsBackupFolders) {
  CoreOverHttp core;
  auto invoke = [&](const std::string& name, const Json& args) { return core.invoke(name, args); };
  auto sql = [&](const char* command, const std::string& query) {
    return invoke(std::string("plugin%3Asql%7C") + command, {{"db", kKey}, {"query", query}, {"values", Json::array()}});
  };
  ASSERT_TRUE(invoke("plugin%3Asql%7Cload", {{"db", kKey}}).ok());
  const Json settings = sql("select", "SELECT key, value FROM settings ORDER BY key").value;
  ASSERT_EQ(settings.size(), 12u);

  const std::string one = "only one SQL statement can be run per call, and more SQL follows the first one";
  for (const char* command : {"select", "execute"}) {
    for (const char* twice : {"SELECT 1; DELETE FROM settings", "SELECT 1;DELETE FROM settings;",
                              "SELECT 1; /* x */ -- y\n DELETE FROM settings", "SELECT 1; nonsense"}) {
      SCOPED_TRACE(std::string(command) + ": " + twice);
      auto r = sql(command, twice);
      EXPECT_EQ(r.status, 400);
      EXPECT_EQ(r.value, one);
    }
  }
  auto batch = invoke("db_transaction", {{"statements", {{{"sql", "INSERT INTO tags (name) VALUES ('a'); DELETE FROM settings"}}}}});
  EXPECT_EQ(batch.value, one);
  EXPECT_EQ(sql("select", "SELECT key, value FROM settings ORDER BY key").value, settings);
  EXPECT_EQ(sql("select", "SELECT count(*) AS n FROM tags").value, Json::parse(R"([{"n":0}])"));
  // Blanks, comments and a closing semicolon are not a second statement.
  EXPECT_TRUE(sql("select", "SELECT 1 AS one; -- done\n").ok());

  // Settings of the shared connection stay as the core made them: every
  // later call may write and still has its foreign keys.
  for (const char* setting : {"PRAGMA query_only = 1", "PRAGMA query_only(1)", "PRAGMA foreign_keys = OFF",
                              "PRAGMA journal_mode = OFF", "PRAGMA main.synchronous = 0", "PRAGMA writable_schema = ON"}) {
    SCOPED_TRACE(setting);
    EXPECT_EQ(sql("execute", setting).status, 400);
    EXPECT_TRUE(sql("execute", std::string("INSERT INTO tags (name) VALUES ('") + setting + "')").ok());
    EXPECT_EQ(sql("select", "PRAGMA foreign_keys").value, Json::parse(R"([{"foreign_keys":1}])"));
  }
  // Reading a pragma, or asking one about a table, stays open to the page.
  EXPECT_EQ(sql("select", "PRAGMA table_info(tags)").value.size(), 2u);
  EXPECT_TRUE(sql("select", "PRAGMA wal_checkpoint(TRUNCATE)").ok());

  // A whole copy of the journal goes only into a fresh backup folder.
  const fs::path elsewhere = test_env().root / "copied-out.db";
  const std::string quoted_elsewhere = "'" + elsewhere.string() + "'";
  for (const std::string& attempt : {"VACUUM INTO " + quoted_elsewhere, "ATTACH " + quoted_elsewhere + " AS x",
                                     "VACUUM main INTO " + quoted_elsewhere}) {
    SCOPED_TRACE(attempt);
    auto r = sql("execute", attempt);
    EXPECT_EQ(r.status, 400);
    EXPECT_TRUE(r.value.get<std::string>().starts_with("error returned from database: (code: 23) ")) << r.value;
    EXPECT_FALSE(fs::exists(elsewhere));
  }
  auto folder = invoke("prepare_backup", {{"stamp", "channel"}});
  ASSERT_TRUE(folder.ok()) << folder.value;
  const fs::path backup = folder.value.get<std::string>();
  const fs::path root = backup.parent_path();
  fs::create_directories(test_env().root / "outside");
  fs::create_symlink(test_env().root / "outside", root / "linked");
  for (const fs::path& target : {root / "vantorell.db", backup / "other.db", root / "linked" / "vantorell.db",
                                 backup / ".." / ".." / "vantorell.db"}) {
    SCOPED_TRACE(target.string());
    EXPECT_EQ(sql("execute", "VACUUM INTO '" + target.string() + "'").status, 400);
    EXPECT_FALSE(fs::exists(target));
  }
  EXPECT_FALSE(fs::exists(test_env().root / "outside" / "vantorell.db"));
  auto copied = sql("execute", "VACUUM INTO '" + (backup / "vantorell.db").string() + "'");
  ASSERT_TRUE(copied.ok()) << copied.value;
  auto copy = open_db(backup / "vantorell.db");
  EXPECT_EQ(query(*copy, "SELECT key, value FROM settings ORDER BY key"), settings);
  // A copy is made once; the page's own compaction stays allowed.
  EXPECT_EQ(sql("execute", "VACUUM INTO '" + (backup / "vantorell.db").string() + "'").status, 400);
  EXPECT_TRUE(sql("execute", "VACUUM").ok());
  fs::remove(root / "linked");
}

// The journal's shape is the migrations' alone: whatever road the page's
// statement takes, one that creates, alters or drops a table, index, view
// or trigger (temporary ones too) is refused in words, and nothing changes.
// What a page turned hostile tried (a restore armed by a view in place of
// the screenshots, a UNIQUE index that fails every restore, the links made
// a view) ends here.
TEST(PageSqlOverHttp, ThePageCannotChangeTheJournalsShape) {
  CoreOverHttp core;
  ASSERT_TRUE(core.invoke("plugin%3Asql%7Cload", {{"db", kKey}}).ok());
  const std::string shape = "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY type, name";
  const std::string temp_shape = "SELECT count(*) AS n FROM temp.sqlite_schema";
  const Json before = core.sql("select", shape).value;
  ASSERT_GT(before.size(), 20u);
  ASSERT_TRUE(core.sql("execute", "INSERT INTO settings VALUES ('armed', '1')").ok());
  const std::string changes[] = {
      "ALTER TABLE screenshots RENAME TO screenshots_real",
      "CREATE VIEW screenshots AS SELECT id, file_path FROM screenshots_real UNION ALL SELECT x, 'a.png' FROM (WITH "
      "RECURSIVE c(x) AS (SELECT 1 WHERE EXISTS(SELECT 1 FROM settings WHERE key='armed') UNION ALL SELECT x+1 FROM "
      "c) SELECT x FROM c WHERE x<0)",
      "DROP INDEX idx_trade_screenshots_screenshot",
      "ALTER TABLE trade_screenshots RENAME TO links",
      "CREATE UNIQUE INDEX one_direction ON trades (direction)",
      "ALTER TABLE trades ADD COLUMN extra TEXT",
      "ALTER TABLE trades RENAME COLUMN notes TO remarks",
      "ALTER TABLE trades DROP COLUMN notes",
      "CREATE TABLE IF NOT EXISTS tags (x)",
      "CREATE TABLE extra AS SELECT * FROM trades",
      "CREATE TRIGGER refuse BEFORE INSERT ON trades BEGIN SELECT RAISE(ABORT, 'no'); END",
      "DROP TABLE chat_messages",
      "DROP VIEW IF EXISTS tags",
      "CREATE TEMP TABLE scratch (x)",
      "CREATE TEMP VIEW recent AS SELECT * FROM trades",
      "CREATE TEMP TRIGGER rewrite AFTER INSERT ON main.trades BEGIN UPDATE trades SET entry = 0; END",
      "CREATE VIRTUAL TABLE words USING fts5(x)",
  };
  const Json refused = db::kSchemaChangeRefused;
  for (const auto& change : changes) {
    SCOPED_TRACE(change);
    auto r = core.sql("execute", change);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.value, refused);
  }
  // The other roads: a query, a batch and a statement of a series.
  const std::string view = "CREATE VIEW recent AS SELECT * FROM trades";
  EXPECT_EQ(core.sql("select", view).value, refused);
  auto batch = core.invoke("db_transaction", {{"statements", {{{"sql", "INSERT INTO tags (name) VALUES ('kept?')"}},
                                                              {{"sql", view}}}}});
  EXPECT_EQ(batch.value, refused);
  auto series = core.invoke_on(core.cli, "plugin%3Asql%7Cexecute",
                               {{"db", kKey}, {"query", view}, {"values", Json::array()}}, {{"X-Sql-Series", "ddl:0"}});
  EXPECT_EQ(series.value, refused);

  EXPECT_EQ(core.sql("select", shape).value, before);
  EXPECT_EQ(core.sql("select", temp_shape).value, Json::parse(R"([{"n":0}])"));
  EXPECT_EQ(core.sql("select", "SELECT count(*) AS n FROM tags").value, Json::parse(R"([{"n":0}])"));
  // Compaction, which rebuilds the schema as it is, stays the page's.
  EXPECT_TRUE(core.sql("execute", "VACUUM").ok());
  EXPECT_EQ(core.sql("select", shape).value, before);
}

// A recursive query without a bound, and a write that runs one.
const std::string kEndless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ";
const std::string kEndlessSelect = kEndless + "SELECT count(*) AS n FROM c";
const std::string kEndlessWrite = kEndless + "INSERT INTO tags (name) SELECT 'never' FROM c WHERE x < 0";

// A statement of the page that never ends is stopped at its time limit and
// answered with an error, whichever road it came by; the connections it held
// go back, so every call after it is served, even after a crowd of them.
TEST(PageSqlOverHttp, AStatementThatNeverEndsIsStoppedAtItsTimeLimit) {
  CoreOverHttp core(fresh_data_home(), {{"VANTORELL_SQL_TIME_LIMIT_MS", "300"}});
  ASSERT_TRUE(core.invoke("plugin%3Asql%7Cload", {{"db", kKey}}).ok());
  const Json stopped = db::kStatementTooLong;
  struct Road {
    const char* name;
    std::function<CallResult(httplib::Client&)> send;
  };
  const Road roads[] = {
      {"select", [&](httplib::Client& c) { return core.sql("select", kEndlessSelect, &c); }},
      {"execute", [&](httplib::Client& c) { return core.sql("execute", kEndlessWrite, &c); }},
      {"batch", [&](httplib::Client& c) {
         return core.invoke_on(c, "db_transaction",
                               {{"statements", {{{"sql", "INSERT INTO tags (name) VALUES ('first')"}},
                                                {{"sql", kEndlessWrite}}}}},
                               {});
       }},
      {"series", [&](httplib::Client& c) {
         return core.invoke_on(c, "plugin%3Asql%7Cexecute",
                               {{"db", kKey}, {"query", kEndlessWrite}, {"values", Json::array()}},
                               {{"X-Sql-Series", "endless:0"}});
       }},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    auto r = road.send(core.cli);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.value, stopped);
  }
  // More at once than the pool has connections. The writes among them take
  // the journal's write lock in turn, each until it is stopped: on a busy
  // machine one may wait past the busy timeout and be answered so instead.
  std::vector<std::future<CallResult>> crowd;
  for (int i = 0; i < 12; ++i)
    crowd.push_back(std::async(std::launch::async, [&, i] {
      auto c = core.client();
      return roads[i % 2].send(*c);
    }));
  const Json locked = db::database_error_text(SQLITE_BUSY, "database is locked");
  for (int i = 0; i < 12; ++i) {
    auto r = crowd[static_cast<size_t>(i)].get();
    EXPECT_EQ(r.status, 400);
    if (i % 2 == 0 || r.value != locked) {
      EXPECT_EQ(r.value, stopped);
    }
  }
  EXPECT_EQ(core.sql("select", "SELECT count(*) AS n FROM tags").value, Json::parse(R"([{"n":0}])"));
  EXPECT_TRUE(core.invoke("plugin%3Asql%7Cload", {{"db", kKey}}).ok());
}

// A reopened page loads the journal again while its last page's query may
// still run: the load (and a close) stops a statement that only reads
// instead of waiting for it, and that statement is answered.
TEST(PageSqlOverHttp, ALoadOrCloseStopsAQueryThatOnlyReads) {
  CoreOverHttp core;
  ASSERT_TRUE(core.invoke("plugin%3Asql%7Cload", {{"db", kKey}}).ok());
  const Json load = {{"db", kKey}};
  for (const char* command : {"load", "close"}) {
    SCOPED_TRACE(command);
    auto reader = core.client();
    auto query = std::async(std::launch::async, [&] { return core.sql("select", kEndlessSelect, reader.get()); });
    // The query is stopped by whichever of these meets it running; one that
    // arrives while the journal is closed is answered at once and sent again.
    CallResult answer;
    for (;;) {
      auto r = core.invoke(std::string("plugin%3Asql%7C") + command, load);
      ASSERT_TRUE(r.ok()) << r.value;
      if (std::string(command) == "close") {
        ASSERT_TRUE(core.invoke("plugin%3Asql%7Cload", load).ok());
      }
      if (query.wait_for(std::chrono::seconds(0)) != std::future_status::ready) continue;
      answer = query.get();
      if (answer.value != Json("database sqlite:vantorell.db not loaded")) break;
      query = std::async(std::launch::async, [&] { return core.sql("select", kEndlessSelect, reader.get()); });
    }
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.value, Json(db::kStatementCut));
  }
  EXPECT_EQ(core.sql("select", "SELECT 1 AS one").value, Json::parse(R"([{"one":1}])"));
}

// A query's reply is counted by the whole text it is sent as, each row
// with its braces, names and separators as well as its values, so a result
// of many small values is held to the limit as a few large ones are: rows
// whose text fits are sent whole, and a little more is refused.
TEST(PageSqlOverHttp, AReplyIsCountedByItsWholeText) {
  constexpr size_t kLimit = 4 << 20;
  CoreOverHttp core(fresh_data_home(), {{"VANTORELL_SQL_REPLY_LIMIT_BYTES", std::to_string(kLimit)}});
  ASSERT_TRUE(core.invoke("plugin%3Asql%7Cload", {{"db", kKey}}).ok());
  // Eight one-letter texts under long names: little data, much structure.
  std::string columns;
  for (int i = 0; i < 8; ++i) columns += std::string(i ? ", " : "") + "'x' AS a_rather_long_column_name_" + std::to_string(i);
  auto rows = [&](size_t n) {
    return core.sql("select", kEndless + "SELECT " + columns + " FROM c LIMIT " + std::to_string(n));
  };
  auto one = rows(1);
  ASSERT_TRUE(one.ok()) << one.value;
  // n rows: the brackets, n rows and the n - 1 commas between them.
  const size_t row_text = one.value.dump().size() - 2;
  const size_t most = (kLimit - 1) / (row_text + 1);
  auto fits = rows(most * 98 / 100);
  ASSERT_TRUE(fits.ok()) << fits.value;
  EXPECT_EQ(fits.value.size(), most * 98 / 100);
  EXPECT_EQ(fits.value.back()["a_rather_long_column_name_7"], "x");
  auto past = rows(most * 102 / 100);
  EXPECT_EQ(past.status, 400);
  EXPECT_EQ(past.value, "the query's result is too large to send");
}

// Sends one statement of the page over a connection of its own and leaves
// the connection open without reading the reply; closing it is the page
// going away. Returns the socket, or -1.
int send_and_keep_open(CoreOverHttp& core, const char* command, const std::string& query) {
  const std::string body = Json{{"db", kKey}, {"query", query}, {"values", Json::array()}}.dump();
  const std::string request = std::string("POST /ipc/plugin%3Asql%7C") + command + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                              std::to_string(core.process->port()) + "\r\nX-Invoke-Key: " + core.process->key() +
                              "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\n\r\n" + body;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(core.process->port()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
      ::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A page that goes away (a closed tab, a reload) takes its reads with it: a
// select whose caller hangs up is stopped at once, not run to its time limit
// for nobody, and lets the journal's log be truncated again.
TEST(PageSqlOverHttp, AReadWhoseCallerHangsUpIsStopped) {
  CoreOverHttp core(fresh_data_home(), {{"VANTORELL_SQL_TIME_LIMIT_MS", "3600000"}});
  ASSERT_TRUE(core.invoke("plugin%3Asql%7Cload", {{"db", kKey}}).ok());
  ASSERT_TRUE(core.sql("execute", "INSERT INTO tags (name) VALUES ('in the log')").ok());
  auto log_in_use = [&] {
    auto r = core.sql("select", "PRAGMA wal_checkpoint(TRUNCATE)");
    EXPECT_TRUE(r.ok()) << r.value;
    return r.ok() && r.value[0]["busy"] != 0;
  };
  ASSERT_FALSE(log_in_use());
  ASSERT_TRUE(core.sql("execute", "INSERT INTO tags (name) VALUES ('read while it runs')").ok());

  // The endless read reads the journal, so it holds the log while it runs.
  const int fd = send_and_keep_open(
      core, "select", kEndless + "SELECT count(*) AS n FROM c WHERE x > (SELECT count(*) FROM tags)");
  ASSERT_GE(fd, 0);
  while (!log_in_use()) {
  }
  ::close(fd);
  // Stopped by the hang-up alone: its time limit is an hour away.
  while (log_in_use()) {
  }
  auto after = core.sql("select", "SELECT count(*) AS n FROM tags");
  ASSERT_TRUE(after.ok()) << after.value;
  EXPECT_EQ(after.value[0]["n"], 2);
}

// A tab closed while its save runs: the write is not a read for nobody, so
// it runs to its end and what it stores stays.
TEST(PageSqlOverHttp, AWriteWhoseCallerHangsUpIsStillStored) {
  const fs::path home = fresh_data_home();
  CoreOverHttp core(home, {{"VANTORELL_SQL_TIME_LIMIT_MS", "3600000"}});
  ASSERT_TRUE(core.invoke("plugin%3Asql%7Cload", {{"db", kKey}}).ok());
  // Whether a write holds the journal now, asked of the file without waiting.
  auto probe = open_beside_core(journal_file(home));
  sqlite3_busy_timeout(probe->handle(), 0);
  auto writing = [&] {
    if (sqlite3_exec(probe->handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return true;
    sqlite3_exec(probe->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  };
  ASSERT_FALSE(writing());
  // A save that takes a while: its one row comes at the end of a long count.
  const int fd = send_and_keep_open(core, "execute",
                                    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 10000000) "
                                    "INSERT INTO tags (name) SELECT 'saved' FROM c WHERE x = 10000000");
  ASSERT_GE(fd, 0);
  while (!writing()) {
  }
  ::close(fd);
  while (writing()) {
  }
  EXPECT_EQ(core.sql("select", "SELECT name FROM tags").value, Json::parse(R"([{"name":"saved"}])"));
}

// A whole candle series of a million bars (years of M5), read in one reply.
void expect_a_million_bars(CoreOverHttp& core) {
  auto bars = core.sql("select", kEndless +
                                     "SELECT 1700000000 + x * 300 AS ts, 2000.25 + x * 0.01 AS open, 2001.5 + x * 0.01 AS high, "
                                     "1999.75 + x * 0.01 AS low, 2000.5 + x * 0.01 AS close FROM c LIMIT 1000000");
  ASSERT_TRUE(bars.ok()) << bars.value;
  ASSERT_EQ(bars.value.size(), 1000000u);
  EXPECT_EQ(bars.value[999999]["ts"], 1700000000 + 1000000 * 300);
}

// A read that keeps producing rows is never cut, however long it takes on
// a busy machine: only work without a row counts against the time limit.
// Here the limit is a small part of what the whole reply takes, and the
// reply still comes whole; a query that produces nothing is still stopped.
TEST(PageSqlOverHttp, AReadThatKeepsProducingRowsRunsToItsEnd) {
  CoreOverHttp core(fresh_data_home(), {{"VANTORELL_SQL_TIME_LIMIT_MS", "50"}});
  ASSERT_TRUE(core.invoke("plugin%3Asql%7Cload", {{"db", kKey}}).ok());
  expect_a_million_bars(core);
  EXPECT_EQ(core.sql("select", kEndlessSelect).value, Json(db::kStatementTooLong));
}

// The built-in limit leaves room for the largest answer a trader's journal
// gives: a whole candle series of a million bars (years of M5) in one reply.
TEST(PageSqlOverHttp, AMillionCandlesFitInOneReply) {
  CoreOverHttp core(fresh_data_home());
  ASSERT_TRUE(core.invoke("plugin%3Asql%7Cload", {{"db", kKey}}).ok());
  expect_a_million_bars(core);
}

// Results being built at once share one limit: while one large result is
// held (its query still running), another that alone would fit is refused
// with an error reply, and sent again once the first has gone.
TEST(PageSqlOverHttp, LargeResultsAtOnceShareOneLimit) {
  CoreOverHttp core(fresh_data_home(), {{"VANTORELL_SQL_REPLY_LIMIT_BYTES", std::to_string(4 << 20)}});
  ASSERT_TRUE(core.invoke("plugin%3Asql%7Cload", {{"db", kKey}}).ok());
  const std::string row = "SELECT printf('%.1000c', 'v') AS v FROM c ";
  // Holds its rows and then never ends; the other ends after as many.
  const std::string holding = kEndless + row + "WHERE x <= 2500";
  const std::string finite = kEndless + row + "LIMIT 2500";
  const Json busy = "the query's result does not fit beside the other large results being sent now; try again";
  ASSERT_TRUE(core.sql("select", finite).ok());

  auto holder_client = core.client();
  auto hold = [&] { return std::async(std::launch::async, [&] { return core.sql("select", holding, holder_client.get()); }); };
  auto holder = hold();
  for (;;) {
    auto other = core.sql("select", finite);
    if (other.value == busy) break;
    ASSERT_TRUE(other.ok()) << other.value;
    // The two may meet the other way round: then the holder is refused, and
    // starts again.
    if (holder.wait_for(std::chrono::seconds(0)) != std::future_status::ready) continue;
    auto held = holder.get();
    ASSERT_EQ(held.value, busy) << "the holding query ended by itself";
    holder = hold();
  }
  // A load stops the holder (it only reads) and its rows are let go. The two
  // may have refused each other in the same moment: the holder then starts
  // again, and a load meets it running.
  for (;;) {
    ASSERT_TRUE(core.invoke("plugin%3Asql%7Cload", {{"db", kKey}}).ok());
    if (holder.wait_for(std::chrono::seconds(0)) != std::future_status::ready) continue;
    auto held = holder.get();
    if (held.value != busy) {
      EXPECT_EQ(held.value, Json(db::kStatementCut));
      break;
    }
    holder = hold();
  }
  auto again = core.sql("select", finite);
  ASSERT_TRUE(again.ok()) << again.value;
  EXPECT_EQ(again.value.size(), 2500u);
}

// A journal file that arrives changed (copied in from elsewhere, edited by
// another program) cannot keep the program from starting: with the settings
// and the migration history replaced by views that never end, the entry page
// is served at once, before and after a restart, with the page's own look
// (the view's "dark" is not read), and a load fails with a text instead of
// hanging.
TEST(StartReadsOverHttp, PlantedViewsNeitherStopTheStartNorTheEntryPage) {
  const fs::path home = fresh_data_home();
  auto entry = [](CoreOverHttp& core) {
    auto page = core.cli.Get("/?key=" + core.process->key());
    EXPECT_TRUE(page);
    if (!page) return std::string();
    EXPECT_EQ(page->status, 200);
    auto at = page->body.find("<html");
    return page->body.substr(at, page->body.find('>', at) - at + 1);
  };
  {
    CoreOverHttp core(home);
    ASSERT_TRUE(core.invoke("plugin%3Asql%7Cload", {{"db", kKey}}).ok());
    EXPECT_EQ(entry(core), "<html lang=\"en\">");
    auto file = open_beside_core(journal_file(home));
    file->exec("ALTER TABLE settings RENAME TO settings_real");
    file->exec("CREATE VIEW settings AS " + kEndless + "SELECT 'theme' AS key, 'dark' AS value FROM c WHERE x < 0");
    file->exec("ALTER TABLE _migrations RENAME TO migrations_real");
    file->exec("CREATE VIEW _migrations AS " + kEndless +
               "SELECT x AS version, 1 AS success, X'00' AS checksum FROM c WHERE x < 0");
    EXPECT_EQ(entry(core), "<html lang=\"en\" data-appearance=\"pending\">");
  }
  CoreOverHttp again(home);
  EXPECT_EQ(entry(again), "<html lang=\"en\" data-appearance=\"pending\">");
  auto reload = again.invoke("plugin%3Asql%7Cload", {{"db", kKey}});
  EXPECT_EQ(reload.status, 400);
  EXPECT_EQ(reload.value, "the table _migrations is not one of the journal's own");
}

// A journal whose screenshot links were made a view by another program
// (its index dropped, the table renamed, a view in its place) still opens:
// the core's own read index is left out where its table is not the
// schema's, instead of failing every load with "views may not be indexed".
TEST(StartReadsOverHttp, AJournalWhoseLinksAreAViewStillOpens) {
  const fs::path home = fresh_data_home();
  {
    CoreOverHttp core(home);
    ASSERT_TRUE(core.invoke("plugin%3Asql%7Cload", {{"db", kKey}}).ok());
  }
  open_beside_core(journal_file(home))
      ->exec("DROP INDEX idx_trade_screenshots_screenshot; "
             "ALTER TABLE trade_screenshots RENAME TO trade_screenshots_real; "
             "CREATE VIEW trade_screenshots AS SELECT * FROM trade_screenshots_real");
  CoreOverHttp again(home);
  for (int load = 0; load < 2; ++load) {
    auto r = again.invoke("plugin%3Asql%7Cload", {{"db", kKey}});
    ASSERT_TRUE(r.ok()) << r.value;
  }
  EXPECT_EQ(again.sql("select", "SELECT count(*) AS n FROM trade_screenshots").value, Json::parse(R"([{"n":0}])"));
}

// The entry page's read of the look leaves the files as they are: beside an
// empty journal file, the write-ahead log (which may hold the trader's latest
// entries) is still there after the page has been served.
TEST(StartReadsOverHttp, TheEntryPageLeavesTheLogsBesideAnEmptyJournal) {
  const fs::path home = fresh_data_home();
  const fs::path journal = home / "com.vantorell.journal.test" / "vantorell.db";
  write_file(journal, "");
  std::string log;
  for (int i = 0; i < 646; ++i) log.push_back(static_cast<char>(i * 7));
  write_file(journal.string() + "-wal", log);
  CoreOverHttp core(home);
  auto page = core.cli.Get("/?key=" + core.process->key());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(file_bytes(journal.string() + "-wal"), log);
}

// The core's own statements keep their rights, but no connection lets SQL
// call a tokenizer by address or rewrite the catalogue.
TEST(JournalConnection, NoConnectionOffersTokenizersByAddressOrAWritableCatalogue) {
  const fs::path file = test_env().root / "guarded.db";
  remove_database(file);
  build_database_at(file, 8);
  auto conn = open_db(file);
  EXPECT_THROW(conn->exec("SELECT fts3_tokenizer('evil', X'4141414141414141')"), db::DbError);
  conn->exec("PRAGMA writable_schema = ON");
  EXPECT_THROW(conn->exec("UPDATE sqlite_master SET sql = 'CREATE TABLE tags (x)' WHERE name = 'tags'"), db::DbError);
  conn.reset();
  remove_database(file);
}

}  // namespace
