import { StrictMode, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { invoke } from './bridge';
import { installPageScripts } from './page_scripts';

interface AppInfo {
  version: string;
  env: string;
}

function Skeleton() {
  const [info, setInfo] = useState<AppInfo | null>(null);
  useEffect(() => {
    invoke<AppInfo>('app_info')
      .then(setInfo)
      .catch((e: unknown) => console.error('app_info failed', e));
  }, []);
  return (
    <main className="shell-skeleton" data-testid="shell">
      <h1>Vantorell</h1>
      <p data-testid="version">{info ? `${info.version} (${info.env})` : ''}</p>
    </main>
  );
}

installPageScripts();
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Skeleton />
  </StrictMode>,
);
