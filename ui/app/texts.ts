// The two text tables, put together from every subsystem's own texts. A
// subsystem keeps its keys next to its pages in a module exporting
// `en` and `id` (named exports, or a default `{ en, id }`), and joins the
// tables here with one import line plus its name in `contributions`. Loading
// this module hands the tables to the look-up, so the entry loads it first.
import { installTexts } from '../i18n/translate';
import type { TextContribution, TextTable } from '../i18n/types';
import * as shell from '../i18n/shell';
import * as shellFrame from '../shell/texts_shell_frame';
import * as market from '../market/texts';
import * as journalRules from '../journal/rules/texts';
import * as journalRuleGenerator from '../journal/rules/texts_generator';
import * as journalReview from '../journal/review/texts';
import * as journalTrade from '../journal/texts';
import * as journalList from '../journal/texts_journal';
import * as journalDashboard from '../journal/texts_dashboard';
import * as onboarding from './onboarding/texts';
import * as timelineUpload from '../timeline/texts_upload';
import * as timelinePage from '../timeline/texts_timeline';
import * as timelineDraw from '../timeline/texts_draw';
import * as update from '../update/texts';
import * as timelineReading from '../timeline/texts_reading';
import * as chat from '../chat/texts';
import * as aiSettings from '../ai/texts';
import * as analysisFacts from '../analysis/texts_facts';
import * as analysisPage from '../analysis/texts_analysis';
import * as analysisPatterns from '../analysis/texts_patterns';
import * as backup from '../backup/texts';
import * as timelineAi from '../timeline/texts_ai';
import * as account from '../account/texts';
import * as accountAuth from '../account/texts_auth';

type Module = TextContribution | { default: TextContribution };

function contribution(m: Module): TextContribution {
  return 'default' in m ? m.default : m;
}

/** Every subsystem's texts, in no particular order (keys never overlap). */
export const contributions: Record<string, TextContribution> = Object.fromEntries(
  Object.entries({
    shell,
    shellFrame,
    market,
    journalRules,
    journalRuleGenerator,
    journalReview,
    journalTrade,
    journalList,
    journalDashboard,
    onboarding,
    timelineUpload,
    timelinePage,
    timelineDraw,
    update,
    timelineReading,
    chat,
    aiSettings,
    analysisFacts,
    analysisPage,
    analysisPatterns,
    backup,
    timelineAi,
    account,
    accountAuth,
  } satisfies Record<string, Module>).map(([name, m]) => [name, contribution(m)]),
);

function merge(lang: keyof TextContribution): TextTable {
  const table: TextTable = {};
  for (const part of Object.values(contributions)) Object.assign(table, part[lang]);
  return table;
}

export const englishTexts: TextTable = merge('en');
export const indonesianTexts: TextTable = merge('id');

installTexts({ en: englishTexts, id: indonesianTexts });
