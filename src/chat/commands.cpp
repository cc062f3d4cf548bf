/*
 * Turns the page's two chat commands into calls on the chat code; they meet only in the shared set
 * of cancelled ids, which a streaming reply polls.
 */
#include "chat/commands.h"

#include "chat/cancel.h"
#include "chat/chat.h"

namespace vantorell::chat {

shell::Outcome chat_send(shell::Context& ctx, const shell::Args& args) {
  auto request = chat_request_from_json(args.json(0));
  if (!request) return shell::Outcome::failure(request.error());
  shell::App& app = ctx.app;
  auto reply = send_chat(*request, [&app](const Json& payload) { app.emit("chat-delta", payload); });
  if (!reply) return shell::Outcome::failure(reply.error());
  return shell::Outcome::success(reply->to_json());
}

shell::Outcome chat_cancel(shell::Context&, const shell::Args& args) {
  // Succeeds even when no such reply is running: the id then waits in the set, and a repeat adds
  // nothing.
  mark_cancelled(args.text(0));
  return shell::Outcome::success(nullptr);
}

}  // namespace vantorell::chat
