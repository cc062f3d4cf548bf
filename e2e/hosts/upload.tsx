// Hosts the upload dialog alone: a button opens it empty, and a saved
// screenshot's stored chart time is shown, read back from the journal.
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import { getDb } from '../../ui/db';
import '../../ui/app/texts';
import { I18nProvider } from '../../ui/i18n/I18nProvider';
import { PairProvider } from '../../ui/shell/pairs';
import '../../ui/shell/styles/main.css';
import type { IncomingImage } from '../../ui/screenshots/initialChartTime';
import { UploadModal } from '../../ui/screenshots/UploadModal';

function Host() {
  const [open, setOpen] = useState(false);
  const [image, setImage] = useState<IncomingImage | null>(null);
  const [stored, setStored] = useState('');
  const saved = async (id: number) => {
    setOpen(false);
    const db = await getDb();
    const rows = await db.select<{ chart_time: string }[]>('SELECT chart_time FROM screenshots WHERE id = $1', [id]);
    setStored(rows[0]?.chart_time ?? 'missing');
  };
  return (
    <main>
      <button type="button" onClick={() => setOpen(true)}>
        Open upload
      </button>
      <output aria-label="stored chart time">{stored}</output>
      {open && (
        <UploadModal
          image={image}
          defaultTimeframe="H1"
          tagSuggestions={[]}
          onImage={setImage}
          onClose={() => setOpen(false)}
          onSaved={(id) => void saved(id)}
        />
      )}
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <I18nProvider>
    <PairProvider>
      <Host />
    </PairProvider>
  </I18nProvider>,
);
