#pragma once
// `db_transaction`: several statements of the page in one transaction on the
// journal, where a later statement may use the row id an earlier one inserted.
#include <optional>
#include <string>

#include "shell/command_args.h"

namespace vantorell::db {

// Decoder of one element of the `statements` argument, {sql, values?}.
// Returns the inner message of a decoding failure.
std::optional<std::string> check_statement(const Json& statement);

// Replies one last-inserted row id per statement; on any failure nothing of
// the batch is stored. Each statement runs as soon as the body has been read
// that far, so a batch never exists in its parsed form as a whole.
shell::Outcome db_transaction(shell::Context& ctx, const shell::Args& args);

}  // namespace vantorell::db
