#pragma once
// The chat's two commands.
#include "shell/command_args.h"

namespace vantorell::chat {

// Async; argument `request` (ChatRequest). Streams `chat-delta` events and
// answers the ChatReply.
shell::Outcome chat_send(shell::Context& ctx, const shell::Args& args);
// Sync; argument `requestId`. Marks that reply as cancelled; answers null.
shell::Outcome chat_cancel(shell::Context& ctx, const shell::Args& args);

}  // namespace vantorell::chat
