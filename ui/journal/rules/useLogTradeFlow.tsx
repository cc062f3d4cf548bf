// "Log Trade" anywhere in the interface: the checklist first, then the trade
// page with the checklist's result in the navigation state.
import { useCallback, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { usePair } from '../../shell/pairs';
import { PreTradeChecklist } from './PreTradeChecklist';

export function useLogTradeFlow(): { start: () => void; modal: ReactNode } {
  const navigate = useNavigate();
  const { defaultSymbol } = usePair();
  const [open, setOpen] = useState(false);
  const start = useCallback(() => setOpen(true), []);
  const modal = open ? (
    <PreTradeChecklist
      symbol={defaultSymbol}
      onCancel={() => setOpen(false)}
      onContinue={(checklist) => {
        setOpen(false);
        navigate('/journal/new', { state: { checklist } });
      }}
    />
  ) : null;
  return { start, modal };
}
