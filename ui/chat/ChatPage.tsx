// The trader's conversations with their AI analyst. Questions and replies are
// stored here; the reply streams in while the core watches it with the
// recommendation guard, and a stopped or guarded reply is kept as it ended.
import { Check, MessageSquare, Pencil, Plus, Send, ShieldAlert, Square, Trash2, X } from 'lucide-react';
import { memo, useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Link } from 'react-router-dom';
import { aiProvider, isAiKind, isAiReady, type AiConfig, type AiKind } from '../shell/ai/config';
import { useT } from '../i18n/I18nProvider';
import { Button, PageHeader, cx } from '../shell/kit';
import { formatDate, formatTime } from '../shell/format';
import { ALL_PAIRS, usePair } from '../shell/pairs';
import { settingsLink } from '../shell/settingsSections';
import { Modal } from '../shell/support/Modal';
import { useElapsed } from '../shell/timing';
import { errorText } from '../shell/errorText';
import { LocalAiNote } from '../shell/ai/LocalAiNote';
import { aiSourceLabel } from '../shell/ai/settings';
import { useAiConfig } from '../shell/ai/useAiConfig';
import { openEventStream } from '../bridge';
import {
  addChatMessage,
  deleteConversation,
  listChatMessages,
  listConversations,
  renameConversation,
  startConversation,
  storedChatMessage,
  type ChatConversation,
  type StoredChatMessage,
} from './chatData';
import { buildChatContext, chatContextSources, type ChatContextSource } from './context';
import { MarkdownText } from './MarkdownText';
import { cancelChat, sendChat } from './sendChat';
import './chat.css';

interface PendingReply {
  phase: 'reading' | 'writing';
  text: string;
  requestId: string | null;
  since: number;
  /** Its key in the list, which the stored reply takes over. */
  place: string;
}

let replyCounter = 0;

const reachOf = (kind: AiKind) => (aiProvider(kind).cloud ? 'cloud' : 'local');

/** A database time (UTC, "YYYY-MM-DD HH:MM:SS") in the local short date-time form. */
function localStamp(utc: string): string {
  const d = new Date(`${utc.replace(' ', 'T')}Z`);
  return Number.isNaN(d.getTime()) ? utc : `${formatDate(d)} ${formatTime(d)}`;
}

export function ChatPage() {
  const { t } = useT();
  const config = useAiConfig();
  const { active } = usePair();
  const symbol = active === ALL_PAIRS ? null : active;
  const ready = isAiReady(config);

  const [conversations, setConversations] = useState<ChatConversation[]>([]);
  const [selected, setSelected] = useState<number | null>(null);
  const [messages, setMessages] = useState<StoredChatMessage[]>([]);
  const [input, setInput] = useState('');
  const [saving, setSaving] = useState(false);
  const [pending, setPending] = useState<PendingReply | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [stopped, setStopped] = useState(false);
  const [enabled, setEnabled] = useState<ReadonlySet<ChatContextSource>>(() => new Set(chatContextSources));
  const [deleting, setDeleting] = useState<ChatConversation | null>(null);
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const replyPlaces = useRef(new Map<number, string>());
  const viewRef = useRef<HTMLDivElement>(null);
  const busy = pending !== null || saving;

  const reloadList = useCallback(async () => {
    setConversations(await listConversations());
  }, []);

  useEffect(() => {
    reloadList().catch((e: unknown) => setError(errorText(e)));
  }, [reloadList]);

  // Replies arrive on the event stream: it stands before the first question.
  useEffect(() => {
    openEventStream().catch(() => undefined);
  }, []);

  // Selecting a conversation the page has just written to must not read it again.
  const quietSelect = useRef<number | null>(null);

  useEffect(() => {
    if (selected !== null && quietSelect.current === selected) {
      quietSelect.current = null;
      return;
    }
    setError(null);
    setStopped(false);
    if (selected === null) {
      setMessages([]);
      return;
    }
    let live = true;
    listChatMessages(selected)
      .then((m) => live && setMessages(m))
      .catch((e: unknown) => live && setError(errorText(e)));
    return () => {
      live = false;
    };
  }, [selected]);

  // The view goes to the end of the conversation whenever it grows, and
  // stays there while the parts of a long reply are laid out and take their
  // real heights, unless the trader has scrolled away from the end.
  const atEnd = useRef(true);
  useEffect(() => {
    const view = viewRef.current;
    if (!view) return;
    view.scrollTop = view.scrollHeight;
    atEnd.current = true;
  }, [messages, pending?.text, pending?.phase, error]);
  useEffect(() => {
    const view = viewRef.current;
    if (!view || typeof ResizeObserver === 'undefined') return;
    const onScroll = () => {
      atEnd.current = view.scrollHeight - view.scrollTop - view.clientHeight < 4;
    };
    const follow = new ResizeObserver(() => {
      if (atEnd.current) view.scrollTop = view.scrollHeight;
    });
    const watch = () => {
      follow.disconnect();
      for (const child of view.children) follow.observe(child);
    };
    watch();
    const children = new MutationObserver(watch);
    children.observe(view, { childList: true });
    view.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      follow.disconnect();
      children.disconnect();
      view.removeEventListener('scroll', onScroll);
    };
  }, []);

  const generate = useCallback(
    async (
      conversationId: number,
      /** The messages the reply answers, or their reading under way. */
      historyRead: StoredChatMessage[] | Promise<StoredChatMessage[]>,
      ai: AiConfig & { kind: AiKind },
      /** The context when its reading has already begun. */
      contextRead?: Promise<string | null>,
    ) => {
      setError(null);
      setStopped(false);
      replyCounter += 1;
      const place = `reply-${replyCounter}`;
      setPending({ phase: 'reading', text: '', requestId: null, since: Date.now(), place });
      let saved: { id: number; text: string } | null = null;
      try {
        const context = contextRead ?? buildChatContext(enabled, symbol, reachOf(ai.kind));
        void context.then(() => setPending((p) => p && { ...p, phase: 'writing' }), () => undefined);
        const sent = sendChat(ai, historyRead, context, (piece) => setPending((p) => p && { ...p, text: p.text + piece }));
        void sent.sent.then(() => setPending((p) => p && { ...p, requestId: sent.requestId }));
        const reply = await sent.reply;
        if (reply.text.trim() !== '') {
          const id = await addChatMessage(conversationId, 'assistant', reply.text, {
            provider: ai.kind,
            model: ai.model,
            elapsedMs: reply.elapsedMs,
            guarded: reply.guarded,
          });
          saved = { id, text: reply.text };
        }
        if (reply.cancelled) setStopped(true);
      } catch (e) {
        setError(errorText(e));
      }
      try {
        const [stored, history] = await Promise.all([saved && storedChatMessage(saved.id, saved.text), historyRead, reloadList()]);
        // The stored reply is drawn in the place of the one written, so what is on screen stays.
        if (stored) replyPlaces.current.set(stored.id, place);
        // The reply follows the history it answers; anything else is read again.
        setMessages(stored ? [...history, stored] : await listChatMessages(conversationId));
      } catch (e) {
        setError(errorText(e));
      } finally {
        setPending(null);
      }
    },
    [enabled, symbol, reloadList],
  );

  const send = async (typed: string) => {
    const text = typed.trim();
    if (text === '' || busy || !isAiReady(config)) return;
    // The question goes first, then the journal is read for the reply while
    // the question is stored (the question's call is not left waiting
    // behind the reads for one of the browser's few connections). Both are
    // asked for before the page redraws for the key press.
    const current = selected;
    const stored = current === null ? startConversation(text) : addChatMessage(current, 'user', text).then(() => current);
    const context = buildChatContext(enabled, symbol, reachOf(config.kind));
    context.catch(() => undefined);
    setSaving(true);
    setError(null);
    let id: number;
    try {
      id = await stored;
    } catch (e) {
      // The question is not stored, so it stays in the field to send again.
      setError(errorText(e));
      setSaving(false);
      return;
    }
    setInput('');
    setSaving(false);
    // The reply's subscription stands up while the conversation is read back.
    const history = Promise.all([listChatMessages(id), reloadList()]).then(([read]) => {
      setSelectedQuietly(id, read);
      return read;
    });
    // A failed read is told by the reply it stops.
    history.catch(() => undefined);
    await generate(id, history, config, context);
  };

  const setSelectedQuietly = (id: number, history: StoredChatMessage[]) => {
    if (id !== selected) quietSelect.current = id;
    setMessages(history);
    setSelected(id);
  };

  const retry = () => {
    if (selected === null || busy || !isAiReady(config)) return;
    void generate(selected, messages, config);
  };

  const stop = () => {
    if (pending?.requestId) cancelChat(pending.requestId).catch((e: unknown) => console.error('Failed to stop the reply', e));
    // Stop gives way to Send once the reply has ended; the keyboard goes on
    // in the question field rather than falling to the page.
    inputRef.current?.focus();
  };

  const newChat = () => {
    if (busy) return;
    setSelected(null);
    setInput('');
    inputRef.current?.focus();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void send(input);
    }
  };

  const lastIsUser = messages.length > 0 && messages[messages.length - 1].role === 'user';
  const kind = config?.kind ?? 'none';
  const providerName = kind !== 'none' ? aiSourceLabel(kind) : '';
  // A silent provider must not leave the trader waiting for the core's long
  // time limit, so Stop is offered as soon as the request is with the core.
  const canStop = pending !== null && pending.requestId !== null;

  return (
    <div className="vc-page">
      <PageHeader
        title={t('nav.chat')}
        subtitle={t('chat.subtitle')}
        actions={
          ready ? (
            <span className="text-caption text-fg-muted">
              {providerName} · {config.model}
            </span>
          ) : undefined
        }
      />
      <div className="vc-columns">
        <aside className="vc-list bg-surface" aria-label={t('chat.conversations')}>
          <Button variant="primary" icon={Plus} onClick={newChat} disabled={busy}>
            {t('chat.newChat')}
          </Button>
          <h2 className="text-caption text-fg-muted vc-list__title">{t('chat.conversations')}</h2>
          {conversations.length === 0 ? (
            <p className="text-caption text-fg-muted">{t('chat.noConversations')}</p>
          ) : (
            <ul className="vc-list__items">
              {conversations.map((c) => (
                <ConversationEntry
                  key={c.id}
                  conversation={c}
                  selected={c.id === selected}
                  disabled={busy}
                  onSelect={() => setSelected(c.id)}
                  onRename={async (title) => {
                    try {
                      await renameConversation(c.id, title);
                      await reloadList();
                    } catch (e) {
                      setError(errorText(e));
                    }
                  }}
                  onDelete={() => setDeleting(c)}
                />
              ))}
            </ul>
          )}
        </aside>

        <section className="vc-main">
          <SourceChips enabled={enabled} setEnabled={setEnabled} symbol={symbol} />
          <div ref={viewRef} className="vc-view" aria-live="polite">
            {config !== null && !ready ? (
              <div className="vc-empty">
                <h2 className="text-subtitle">{t('chat.noProviderTitle')}</h2>
                <p className="text-fg-secondary">{t('chat.noProviderBody')}</p>
                <Link to={settingsLink('ai')}>{t('ai.setupLink')}</Link>
              </div>
            ) : selected === null && pending === null ? (
              <div className="vc-empty">
                <MessageSquare size={28} strokeWidth={1.5} aria-hidden />
                <h2 className="text-subtitle">{t('chat.emptyTitle')}</h2>
                <p className="text-fg-secondary">{t('chat.emptyBody')}</p>
                <div className="vc-suggestions">
                  {[
                    t('chat.suggest.setup'),
                    symbol === null ? t('chat.suggest.chartAll') : t('chat.suggest.chart', { symbol }),
                    t('chat.suggest.afterLoss'),
                    t('chat.suggest.rule'),
                  ].map((s) => (
                    <Button key={s} size="sm" className="vc-suggestion" onClick={() => void send(s)} disabled={busy || !ready}>
                      {s}
                    </Button>
                  ))}
                </div>
              </div>
            ) : (
              <ol className="vc-messages">
                {[
                  ...messages.map((m) => {
                    const key = replyPlaces.current.get(m.id) ?? `message-${m.id}`;
                    return m.role === 'user' ? <QuestionItem key={key} message={m} /> : <ReplyItem key={key} message={m} />;
                  }),
                  pending !== null && <ReplyItem key={pending.place} pending={pending} />,
                ]}
              </ol>
            )}
            {stopped && <p className="text-caption text-fg-muted vc-stopped">{t('chat.stopped')}</p>}
            {error !== null && (
              <div className="vc-error" role="alert">
                <p>{error}</p>
                {lastIsUser && pending === null && (
                  <Button size="sm" onClick={retry} disabled={busy || !ready}>
                    {t('chat.retry')}
                  </Button>
                )}
              </div>
            )}
          </div>

          <div className="vc-composer">
            <div className="vc-composer__row">
              <textarea
                ref={inputRef}
                className="vc-input"
                rows={2}
                value={input}
                placeholder={t('chat.placeholder')}
                aria-label={t('chat.placeholder')}
                disabled={!ready}
                onChange={(e) => setInput(e.target.value)}
                onKeyDown={onKeyDown}
              />
              {pending !== null ? (
                <Button variant="secondary" icon={Square} onClick={stop} disabled={!canStop}>
                  {t('chat.stop')}
                </Button>
              ) : (
                <Button
                  variant="primary"
                  icon={Send}
                  loading={saving}
                  onClick={() => void send(input)}
                  disabled={!ready || input.trim() === ''}
                >
                  {t('chat.send')}
                </Button>
              )}
            </div>
            <p className="text-caption text-fg-muted">
              {kind === 'local' ? t('chat.noticeLocal') : kind !== 'none' ? t('chat.notice', { provider: providerName }) : null}{' '}
              {t('chat.enterHint')}
            </p>
            <LocalAiNote kind={kind} />
          </div>
        </section>
      </div>

      {deleting !== null && (
        <Modal
          title={t('chat.deleteTitle')}
          icon={Trash2}
          width={460}
          onClose={() => setDeleting(null)}
          footer={
            <>
              <Button onClick={() => setDeleting(null)}>{t('common.cancel')}</Button>
              <Button
                variant="danger"
                onClick={async () => {
                  const gone = deleting;
                  setDeleting(null);
                  try {
                    await deleteConversation(gone.id);
                    if (selected === gone.id) setSelected(null);
                    await reloadList();
                  } catch (e) {
                    setError(errorText(e));
                  }
                }}
              >
                {t('chat.delete')}
              </Button>
            </>
          }
        >
          <p className="vc-modal-body">{t('chat.deleteBody', { title: deleting.title })}</p>
        </Modal>
      )}
    </div>
  );
}

function SourceChips({
  enabled,
  setEnabled,
  symbol,
}: {
  enabled: ReadonlySet<ChatContextSource>;
  setEnabled: (s: ReadonlySet<ChatContextSource>) => void;
  symbol: string | null;
}) {
  const { t } = useT();
  return (
    <div className="vc-sources" role="group" aria-label={t('chat.reads')}>
      <span className="text-caption text-fg-muted">{t('chat.reads')}</span>
      {chatContextSources.map((s) => {
        const needsPair = s === 'chart' || s === 'patterns';
        const noPair = needsPair && symbol === null;
        const on = enabled.has(s);
        return (
          <button
            key={s}
            type="button"
            className={cx('vc-chip', on && 'vc-chip--on', noPair && 'vc-chip--struck')}
            aria-pressed={on}
            title={noPair ? t('chat.allPairs') : on ? undefined : t('chat.sourceOff')}
            onClick={() => {
              const next = new Set(enabled);
              if (on) next.delete(s);
              else next.add(s);
              setEnabled(next);
            }}
          >
            {t(`chat.source.${s}`)}
            {needsPair && symbol !== null ? ` · ${symbol}` : ''}
          </button>
        );
      })}
    </div>
  );
}

function ConversationEntry({
  conversation,
  selected,
  disabled,
  onSelect,
  onRename,
  onDelete,
}: {
  conversation: ChatConversation;
  selected: boolean;
  disabled: boolean;
  onSelect: () => void;
  onRename: (title: string) => Promise<void>;
  onDelete: () => void;
}) {
  const { t } = useT();
  const [renaming, setRenaming] = useState<string | null>(null);
  const renameButton = useRef<HTMLButtonElement>(null);
  const refocus = useRef(false);

  // The rename button exists again only once the closed form is committed;
  // focusing it any earlier (a frame callback can run before a render that
  // was scheduled outside an event) would leave the focus on the page body.
  useEffect(() => {
    if (renaming !== null || !refocus.current) return;
    refocus.current = false;
    renameButton.current?.focus();
  }, [renaming]);

  if (renaming !== null) {
    const finish = () => {
      refocus.current = true;
      setRenaming(null);
    };
    return (
      <li className="vc-entry vc-entry--renaming">
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void onRename(renaming).then(finish);
          }}
        >
          <input
            autoFocus
            className="vc-rename"
            aria-label={t('chat.rename')}
            value={renaming}
            onChange={(e) => setRenaming(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Escape') {
                e.preventDefault();
                finish();
              }
            }}
          />
          <button type="submit" className="vc-icon-btn" aria-label={t('chat.rename')}>
            <Check size={14} aria-hidden />
          </button>
          <button type="button" className="vc-icon-btn" aria-label={t('common.cancel')} onClick={finish}>
            <X size={14} aria-hidden />
          </button>
        </form>
      </li>
    );
  }
  return (
    <li className={cx('vc-entry', selected && 'vc-entry--selected')}>
      <button
        type="button"
        className="vc-entry__open"
        aria-current={selected || undefined}
        disabled={disabled}
        onClick={onSelect}
      >
        <span className="vc-entry__title">{conversation.title}</span>
        <span className="text-caption text-fg-muted">{localStamp(conversation.updatedAt)}</span>
      </button>
      <button
        ref={renameButton}
        type="button"
        className="vc-icon-btn"
        aria-label={`${t('chat.rename')}: ${conversation.title}`}
        disabled={disabled}
        onClick={() => setRenaming(conversation.title)}
      >
        <Pencil size={14} aria-hidden />
      </button>
      <button
        type="button"
        className="vc-icon-btn"
        aria-label={`${t('chat.delete')}: ${conversation.title}`}
        disabled={disabled}
        onClick={onDelete}
      >
        <Trash2 size={14} aria-hidden />
      </button>
    </li>
  );
}

// A stored message is drawn again only when it changes, not with every
// piece of the reply being written below it.
const QuestionItem = memo(function QuestionItem({ message: m }: { message: StoredChatMessage }) {
  const { t } = useT();
  return (
    <li className="vc-msg vc-msg--user" data-role="user">
      <span className="text-caption text-fg-muted">{t('chat.you')}</span>
      <div className="vc-bubble vc-bubble--user">{m.content}</div>
    </li>
  );
});

/**
 * The analyst's reply, stored (`message`) or being written (`pending`). Both
 * are drawn by this one component, so that once the reply is stored in the
 * place of the one written, only its last part is drawn again.
 */
const ReplyItem = memo(function ReplyItem({ message: m, pending }: { message?: StoredChatMessage; pending?: PendingReply }) {
  const { t } = useT();
  const text = m?.content ?? pending?.text ?? '';
  const provider = m && m.provider !== null && isAiKind(m.provider) ? aiSourceLabel(m.provider) : m?.provider;
  return (
    <li className="vc-msg" data-role={pending ? 'pending' : 'assistant'} aria-busy={pending ? true : undefined}>
      <span className="text-caption text-fg-muted">{t('chat.analyst')}</span>
      {m?.guarded && (
        <p className="vc-guarded" data-guarded>
          <ShieldAlert size={14} aria-hidden /> {t('chat.guarded')}
        </p>
      )}
      {pending && text === '' ? (
        <Progress pending={pending} />
      ) : (
        <div className="vc-bubble">
          <MarkdownText text={text} tail={pending ? <span className="vc-caret" aria-hidden /> : undefined} />
        </div>
      )}
      {m && m.model !== null && (
        <span className="text-caption text-fg-muted">
          {[provider, m.model, m.elapsedMs !== null ? `${Math.round(m.elapsedMs / 1000)}s` : null]
            .filter((p) => p !== null && p !== '')
            .join(' · ')}
        </span>
      )}
    </li>
  );
});

const FRAMES = ['·', '✢', '✳', '✶', '✻', '✽', '✻', '✶', '✳', '✢'];

function Spinner() {
  const [frame, setFrame] = useState(4);
  useEffect(() => {
    if (window.matchMedia?.('(prefers-reduced-motion: reduce)').matches) return;
    const timer = setInterval(() => setFrame((f) => (f + 1) % FRAMES.length), 120);
    return () => clearInterval(timer);
  }, []);
  return (
    <span className="vc-spinner" aria-hidden>
      {FRAMES[frame]}
    </span>
  );
}

function Progress({ pending }: { pending: PendingReply }) {
  const { t } = useT();
  const seconds = useElapsed(pending.since);
  return (
    <p className="vc-progress">
      <Spinner /> {pending.phase === 'reading' ? t('chat.reading') : t('chat.writing')} {seconds}s
    </p>
  );
}
