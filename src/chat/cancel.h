#pragma once
// The process-wide set of chat replies the page asked to stop. One mutex,
// held for a single insert or removal, so the UI thread never waits on a
// streaming reply. Only the newest few hundred ids are kept.
#include <string>
#include <string_view>

namespace vantorell::chat {

// Marks a reply as cancelled (chat_cancel). Ids are compared as exact texts.
void mark_cancelled(std::string request_id);

// Removes the id; true when it was there.
bool take_cancelled(std::string_view request_id);

}  // namespace vantorell::chat
