// The settings page's "Version & updates" card: the running version, the
// update row (check, install in the app or download by hand), the chart
// library's credits and the problem report.
import { ArrowUpCircle, Check, Copy, Download, Mail } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useLocation } from 'react-router-dom';
import { useT } from '../i18n/I18nProvider';
import { StatusPill, type PillStatus } from '../shell/kit/StatusPill';
import { SettingsRow } from '../shell/kit/SettingsRow';
import { invoke } from '../bridge';
import { formatDate, formatTime } from '../shell/format';
import { openHelp } from '../shell/help';
import { Button, Card } from '../shell/kit';
import { buildSupportReport, copySupportReport, emailSupport, supportAddress } from '../shell/support/report';
import { useCopiedFlag } from '../shell/support/useCopiedFlag';
import { appInfo, type AppInfo } from '../shell/version';
import { whatsNewHelpPage } from './UpdateDialog';
import {
  installUpdate,
  setAvailableUpdate,
  toAvailableUpdate,
  toUpdateStatus,
  updateCheck,
  updateErrorKind,
  updateOpen,
  useInstallProgress,
  type UpdateStatus,
} from '../shell/updateStore';

const FOCUS_AGAIN_MS = 500;

function versionText(t: (key: string, vars?: Record<string, string>) => string, info: AppInfo | null): string {
  if (!info) return '…';
  const value = t('settings.about.versionValue', { version: info.version });
  if (info.env === 'test') return `${value} (${t('settings.about.channel.test')})`;
  if (info.env === 'development') return `${value} (${t('settings.about.channel.development')})`;
  return value;
}

export function ReportProblemRow() {
  const { t } = useT();
  const { pathname } = useLocation();
  const [copied, markCopied] = useCopiedFlag();
  const [emailFailed, setEmailFailed] = useState(false);
  const copy = () =>
    copySupportReport(pathname).then(markCopied, (e: unknown) => console.error('copy support details failed', e));
  const email = () => {
    setEmailFailed(false);
    buildSupportReport(pathname)
      .then(emailSupport)
      .catch((e: unknown) => {
        console.error('email support failed', e);
        setEmailFailed(true);
      });
  };
  return (
    <SettingsRow
      title={t('support.report')}
      desc={
        <span aria-live="polite">
          {emailFailed ? t('support.emailFailed', { email: supportAddress }) : t('support.reportDesc', { email: supportAddress })}
        </span>
      }
    >
      <Button size="sm" icon={copied ? Check : Copy} onClick={copy}>
        {copied ? t('support.copied') : t('support.copy')}
      </Button>
      <Button size="sm" icon={Mail} onClick={email}>
        {t('support.email')}
      </Button>
    </SettingsRow>
  );
}

export function AboutSection() {
  const { t } = useT();
  const location = useLocation();
  const progress = useInstallProgress();
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [status, setStatus] = useState<UpdateStatus>({ kind: 'checking' });
  const [failed, setFailed] = useState(false);
  const card = useRef<HTMLDivElement>(null);
  const live = useRef(true);

  const check = useCallback(async () => {
    setFailed(false);
    setStatus({ kind: 'checking' });
    try {
      const reply = await updateCheck();
      setAvailableUpdate(toAvailableUpdate(reply));
      if (live.current) setStatus(toUpdateStatus(reply, new Date()));
    } catch (e) {
      const reason = updateErrorKind(e);
      // The offline state is told in the card's own words.
      if (reason !== 'offline') console.error('update check failed', e);
      if (live.current) setStatus({ kind: 'failed', reason });
    }
  }, []);

  useEffect(() => {
    live.current = true;
    appInfo().then(
      (i) => live.current && setInfo(i),
      (e: unknown) => console.error('app info failed', e),
    );
    void check();
    return () => {
      live.current = false;
    };
  }, [check]);

  const focus = (location.state as { focus?: unknown } | null)?.focus;
  useEffect(() => {
    if (focus !== 'about') return;
    card.current?.scrollIntoView({ block: 'start' });
    const timer = setTimeout(() => card.current?.scrollIntoView({ block: 'start' }), FOCUS_AGAIN_MS);
    return () => clearTimeout(timer);
  }, [focus, location.key]);

  const install = (version: string) => {
    installUpdate(version).catch((e: unknown) => {
      console.error('update install failed', e);
      if (live.current) setFailed(true);
    });
  };

  let pill: { status: PillStatus; label?: string };
  if (progress) pill = { status: 'checking', label: t('settings.about.status.installing') };
  else if (status.kind === 'checking') pill = { status: 'checking' };
  else if (status.kind === 'latest') pill = { status: 'connected', label: t('settings.about.status.latest') };
  else if (status.kind === 'available') pill = { status: 'attention', label: t('settings.about.status.available') };
  else pill = { status: 'off', label: t('settings.about.status.failed') };

  let desc: string;
  if (progress) desc = t(`settings.about.${progress.phase}`);
  else if (failed) desc = t('settings.about.installFailed');
  else if (status.kind === 'checking') desc = t('settings.about.checking');
  else if (status.kind === 'latest') desc = t('settings.about.latest', { time: formatTime(status.checkedAt) });
  else if (status.kind === 'available')
    desc = t('settings.about.available', { version: status.version, date: formatDate(status.date) });
  else desc = status.reason === 'offline' ? t('settings.about.failed') : t('settings.about.failedServer');

  const checkButton = (
    <Button size="sm" loading={status.kind === 'checking'} onClick={() => void check()}>
      {t('settings.about.check')}
    </Button>
  );
  // An offered update can be withdrawn or overtaken by a newer one, so
  // checking again stays at hand beside it.
  const checkAgain = status.kind === 'available' && progress === null;
  let button;
  if (progress || (status.kind === 'available' && status.installInApp && !failed)) {
    button = (
      <Button
        size="sm"
        variant="primary"
        icon={ArrowUpCircle}
        loading={progress !== null}
        onClick={() => status.kind === 'available' && install(status.version)}
      >
        {t('settings.about.install')}
      </Button>
    );
  } else if (status.kind === 'available') {
    const url = status.url;
    button = (
      <Button
        size="sm"
        variant="primary"
        icon={Download}
        onClick={() => updateOpen(url).catch(() => live.current && setStatus({ kind: 'failed', reason: 'server' }))}
      >
        {t('settings.about.download')}
      </Button>
    );
  } else {
    button = checkButton;
  }

  return (
    <div ref={card} className="up-about">
      <Card title={t('settings.card.versions')} action={<StatusPill status={pill.status} label={pill.label} />}>
        <SettingsRow title={t('settings.about.version')} desc={versionText(t, info)}>
          <Button size="sm" variant="ghost" onClick={() => openHelp(whatsNewHelpPage).catch(() => undefined)}>
            {t('settings.about.whatsNew')}
          </Button>
        </SettingsRow>
        <SettingsRow title={t('settings.about.updates')} desc={<span aria-live="polite">{desc}</span>} wide={checkAgain}>
          {checkAgain && checkButton}
          {button}
        </SettingsRow>
        <SettingsRow title={t('settings.about.charts')} desc={t('settings.about.chartsDesc')}>
          <Button
            size="sm"
            variant="ghost"
            onClick={() => invoke('credits_open').catch((e: unknown) => console.error('credits open failed', e))}
          >
            {t('settings.about.chartsLink')}
          </Button>
        </SettingsRow>
        <ReportProblemRow />
      </Card>
    </div>
  );
}
