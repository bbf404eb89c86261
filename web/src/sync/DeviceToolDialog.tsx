// Asks for the tool's word before a data tool runs, runs it once, and tells
// how it went: a success toast with the core's message (then the reload the
// core asked for), or an error toast with the reason, leaving the dialog open.

import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { Dialog } from '../ui/Dialog';
import { showToast } from '../ui/toast';
import { readDeviceToolResult, type DeviceTool } from './device_tools';
import { reloadWindow } from './reload';

export const RUN_DEVICE_TOOL_COMMAND = 'sync.runDeviceTool';

type Props = { tool: DeviceTool | null; cloudConfigured: boolean; onClose: () => void };

export function DeviceToolDialog({ tool, cloudConfigured, onClose }: Props) {
  const [typed, setTyped] = useState('');
  const [running, setRunning] = useState(false);
  const field = useRef<HTMLInputElement>(null);

  // Runs after the dialog placed focus on its first button: the word comes first.
  useEffect(() => {
    setTyped('');
    setRunning(false);
    field.current?.focus();
  }, [tool]);

  if (!tool) return null;
  // The word is shown in the reader's language; the core receives its own.
  const word = t(tool.word);
  const confirmed = typed === word;

  const run = async () => {
    if (!confirmed || running) return;
    setRunning(true);
    try {
      const result = readDeviceToolResult(
        await invoke<unknown>(RUN_DEVICE_TOOL_COMMAND, { tool: tool.key, confirmation: tool.word }),
      );
      if (result.message) showToast('success', t(result.message));
      onClose();
      if (result.reloadAfterMs !== null) setTimeout(reloadWindow, result.reloadAfterMs);
    } catch (error) {
      showToast('error', error instanceof Error ? error.message : String(error));
      setRunning(false);
    }
  };

  return (
    <Dialog
      open
      title={t(tool.title)}
      onClose={() => !running && onClose()}
      footer={
        <>
          <Button variant="ghost" disabled={running} onClick={onClose}>
            {t('إلغاء')}
          </Button>
          <Button variant="danger" disabled={!confirmed || running} data-testid="device-tool-run" onClick={run}>
            {running ? t('جاري التنفيذ...') : t(tool.title)}
          </Button>
        </>
      }
    >
      <p class="device-tool-description">{t(tool.description(cloudConfigured))}</p>
      <form
        class="device-tool-confirm"
        onSubmit={(event) => {
          event.preventDefault();
          void run();
        }}
      >
        <label for="device-tool-word">
          {t('اكتب')} <strong>"{word}"</strong> {t('للتأكيد')}
        </label>
        <input
          id="device-tool-word"
          ref={field}
          class="device-tool-field"
          type="text"
          autocomplete="off"
          spellcheck={false}
          value={typed}
          disabled={running}
          onInput={(event) => setTyped(event.currentTarget.value)}
        />
      </form>
    </Dialog>
  );
}
