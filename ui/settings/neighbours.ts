// What the settings frame uses of subsystems that are not part of the shell:
// the MetaTrader sync switch and status, the AI configuration and the update
// check. Each is the smallest faithful form of the neighbour's interface;
// when the neighbour's own module lands, its export replaces the one here.

export { isMt5Connected } from '../market/sync';
export { useMt5Status, type Mt5Status } from '../market/mt5Status';

export { useUpdateCheck, type AvailableUpdate } from '../update/updateStore';

export { loadAiConfig, toProviderConfig, type AiConfig } from '../ai/config';
// The settings frame's status line names the provider by its short label.
export { needsKey, providerShortName as providerLabel } from '../ai/settings';
