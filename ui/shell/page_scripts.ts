// The behaviour of links and dialogs inside the program's window: a link that
// would open a new window (target _blank, or Ctrl / Shift held) is handed to
// the opener, which the capability refuses, so it opens nothing; alert shows
// nothing and confirm never yields true.
import { invoke } from '../bridge';

const OPENABLE = new Set(['http:', 'https:', 'mailto:', 'tel:']);

export function installPageScripts(): void {
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const anchor = e.composedPath().find((n): n is HTMLAnchorElement => n instanceof HTMLAnchorElement);
    if (!anchor || !anchor.href) return;
    if (!(anchor.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    let url: URL;
    try {
      url = new URL(anchor.href);
    } catch {
      return;
    }
    if (!OPENABLE.has(url.protocol)) return;
    e.preventDefault();
    void invoke('plugin:opener|open_url', { url: url.href }).catch(() => undefined);
  });
  window.alert = (message?: unknown) => {
    void invoke('plugin:dialog|message', { message: String(message ?? '') }).catch(() => undefined);
  };
  window.confirm = () => false;
}
