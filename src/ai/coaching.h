#pragma once
// Coaching commands: the model puts figures the interface has already worked
// out into words. The core owns the fixed system prompts, the strict reply
// schemas, the reading of the reply as a typed record and a short clean-up
// per command; nothing is stored and nothing is kept between calls.
#include <string>
#include <string_view>
#include <vector>

#include "ai/provider.h"
#include "shell/command_args.h"

namespace vantorell::ai {

extern const std::string_view kReviewJournalSystemPrompt;
extern const std::string_view kExplainAnalysisSystemPrompt;
extern const std::string_view kRestateFactsSystemPrompt;
extern const std::string_view kExplainPatternsSystemPrompt;
extern const std::string_view kPickRulesSystemPrompt;
extern const std::string_view kGenerateRulesSystemPrompt;
extern const std::string_view kGoodRuleExampleEn;
extern const std::string_view kGoodRuleExampleId;

enum class Coaching { ReviewJournal, ExplainAnalysis, ExplainPatterns, PickRules, GenerateRules };

// The strict schema the model is held to; `ids` only for picking rules.
Json coaching_schema(Coaching command, const std::vector<std::string>& ids = {});
// The system text sent for a command with these provider settings.
std::string coaching_system_prompt(Coaching command, const ProviderConfig& config);

// Drops every sentence that speaks of what price may do.
std::string drop_forecast_sentences(std::string_view text, bool indonesian);

// The command's answer from the model's whole reply text.
Result<Json> coaching_answer(Coaching command, std::string_view reply, const ProviderConfig& config,
                             const std::vector<std::string>& ids = {});

shell::Outcome review_journal(shell::Context&, const shell::Args&);
shell::Outcome explain_analysis(shell::Context&, const shell::Args&);
shell::Outcome explain_patterns(shell::Context&, const shell::Args&);
shell::Outcome pick_rules(shell::Context&, const shell::Args&);
shell::Outcome generate_rules(shell::Context&, const shell::Args&);

}  // namespace vantorell::ai
