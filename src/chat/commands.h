#pragma once
// The chat's two commands.
#include "commands/dispatch.h"

namespace vantorell::chat {

// Async; argument `request` (ChatRequest). Streams `chat-delta` events and
// answers the ChatReply.
shell::Outcome chat_send(commands::Context& ctx, const commands::Args& args);
// Sync; argument `requestId`. Marks that reply as cancelled; answers null.
shell::Outcome chat_cancel(commands::Context& ctx, const commands::Args& args);

}  // namespace vantorell::chat
