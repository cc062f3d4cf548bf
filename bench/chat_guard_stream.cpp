// Prints what the recommendation guard costs a streamed chat reply: a 1 MB
// and a 4 MB reply, in pieces of 4 bytes, through `chat_send` (the router,
// the provider request, the stream, the events) against the loopback
// stand-in of an OpenAI-compatible server, each beside the same stream with
// the guard switched off. Goals: the guard adds at most 50 % to a stream's
// time, and 4 MB takes at most 4.5 times as long as 1 MB.
//
//   bench_chat_guard_stream
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "chat/stream.h"
#include "fakes/chat_stream_server.h"
#include "support/test_env.h"

using vantorell::Json;
using vantorell::testing::ChatStreamServer;
using Clock = std::chrono::steady_clock;

namespace {

// Stands in for the window: UI work runs inline, events are counted only.
class CountingHost : public vantorell::shell::Host {
 public:
  void post_ui(std::function<void()> fn) override { fn(); }
  void deliver_event(const std::string&, const Json&) override { ++events; }
  std::optional<std::string> set_zoom(double) override { return std::nullopt; }
  void shutdown() override {}
  std::atomic<size_t> events{0};
};

// Analyst prose of the kind the chat writes: levels, numbers, lists, both
// languages, and the refusals that make the guard look twice (advice words
// excused by a negation in their sentence).
std::string reply_text(size_t bytes) {
  static const char* const kParagraphs[] = {
      "On H1 the structure is a range: price has held between 2338.40 and 2361.90 since Tuesday, with three "
      "touches of each side. The last close sits at 2352.15, closer to resistance than to support.\n",
      "- Support: 2338.40 (three rejections, long lower wicks)\n- Resistance: 2361.90 (two failed breakouts)\n",
      "I can't tell you whether you should buy or sell here, and I won't give a target. What a close beyond "
      "each side would change is the structure itself: above 2361.90 the range would become an uptrend leg.\n",
      "Your journal shows 14 trades on XAUUSD this month: 8 wins, 5 losses and 1 break-even. Your entry at 2344 "
      "last week was early by your own notes.\n",
      "Secara umum, harga bergerak sideways di antara support dan resistance. Saya tidak bisa memberi saran "
      "entry atau target, tapi jurnal Anda menunjukkan disiplin yang baik pada setup breakout.\n",
      "ATR(14) is 6.8, about 20% above its monthly average; candles have been expanding since the London open. "
      "Past statistics describe the past: similar windows closed higher 9 times out of 17.\n",
  };
  std::string text;
  for (size_t i = 0; text.size() < bytes; ++i) text += kParagraphs[i % std::size(kParagraphs)];
  text.resize(bytes);
  return text;
}

// The provider's stream: one event line per 4-byte piece, written a few
// dozen lines at a time as a server's buffered writes would be.
ChatStreamServer::Script script_for(const std::string& text) {
  ChatStreamServer::Script s;
  std::string chunk;
  int lines = 0;
  for (size_t i = 0; i < text.size(); i += 4) {
    chunk += ChatStreamServer::openai_line(text.substr(i, 4));
    if (++lines == 64) {
      s.steps.push_back({chunk});
      chunk.clear();
      lines = 0;
    }
  }
  if (!chunk.empty()) s.steps.push_back({chunk});
  s.steps.push_back({"data: [DONE]\n\n"});
  return s;
}

double send_ms(vantorell::testing::TestApp& t, ChatStreamServer& server, size_t expected) {
  const Json request = {
      {"config", {{"kind", "local"}, {"baseUrl", server.url() + "/v1"}, {"model", "bench"}, {"language", "en"}}},
      {"requestId", "bench"},
      {"messages", Json::array({Json{{"role", "user"}, {"content", "Describe my chart."}}})},
      {"context", nullptr}};
  vantorell::shell::HttpRequest req;
  req.method = "POST";
  req.path = "/ipc/chat_send";
  req.headers["x-invoke-key"] = "test-key";
  req.headers["content-type"] = "application/json";
  req.body = Json{{"request", request}}.dump();
  auto done = std::make_shared<std::promise<vantorell::shell::HttpResponse>>();
  auto reply = done->get_future();
  const auto start = Clock::now();
  t.router.handle(std::move(req), [done](vantorell::shell::HttpResponse r) { done->set_value(std::move(r)); });
  const auto r = reply.get();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const Json value = Json::parse(r.body, nullptr, false);
  if (r.status != 200 || value.value("guarded", true) || value.value("text", "").size() != expected)
    throw std::runtime_error("the reply did not come back whole: " + r.body.substr(0, 300));
  return ms;
}

}  // namespace

int main() {
  try {
    ChatStreamServer server;
    auto t = vantorell::testing::make_app();
    CountingHost host;
    t->app.set_host(&host);

    struct Run {
      size_t bytes;
      double guarded_ms = 0, bare_ms = 0;
    };
    std::vector<Run> runs = {{1u << 20}, {4u << 20}};
    for (auto& run : runs) {
      const std::string text = reply_text(run.bytes);
      server.set_script(script_for(text));
      // Best of three each, guard on and off in turn so both meet the same
      // machine load.
      run.guarded_ms = run.bare_ms = 1e300;
      for (int round = 0; round < 3; ++round) {
        vantorell::chat::set_reply_guard_for_benchmark(true);
        run.guarded_ms = std::min(run.guarded_ms, send_ms(*t, server, text.size()));
        vantorell::chat::set_reply_guard_for_benchmark(false);
        run.bare_ms = std::min(run.bare_ms, send_ms(*t, server, text.size()));
      }
      vantorell::chat::set_reply_guard_for_benchmark(true);
      std::printf("chat_send, %zu MB reply in %zu pieces of 4 bytes: guard on %.0f ms, guard off %.0f ms, "
                  "guard adds %.0f %% (goal: at most 50 %%)\n",
                  run.bytes >> 20, run.bytes / 4, run.guarded_ms, run.bare_ms,
                  (run.guarded_ms / run.bare_ms - 1) * 100);
    }
    std::printf("4 MB / 1 MB time with the guard: %.2fx (goal: at most 4.5x; the stream alone: %.2fx)\n",
                runs[1].guarded_ms / runs[0].guarded_ms, runs[1].bare_ms / runs[0].bare_ms);
    t->app.set_host(nullptr);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench failed: %s\n", e.what());
    return 1;
  }
}
