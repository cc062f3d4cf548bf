#pragma once
// `db_transaction`: several statements of the page in one transaction on the
// journal, where a later statement may use the row id an earlier one inserted.
#include <optional>
#include <string>

#include "commands/dispatch.h"

namespace vantorell::db {

// Decoder of the `statements` argument: an array of {sql, values?}. Returns
// the inner message of a decoding failure.
std::optional<std::string> check_statements(const Json& statements);

// Replies one last-inserted row id per statement; on any failure nothing of
// the batch is stored.
commands::Outcome db_transaction(commands::Context& ctx, const commands::Args& args);

}  // namespace vantorell::db
