// Asks for the tool's word before a data tool runs, runs it once, and tells
// how it went: a success toast with the core's message (then the reload the
// core asked for), or the reason inside the dialog, which stays open.

import { useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { t } from '../i18n/translate';
import { Field, TextInput } from '../ui/Field';
import { FormDialog } from '../ui/FormDialog';
import { showToast } from '../ui/toast';
import { readDeviceToolResult, type DeviceTool } from './device_tools';
import { reloadWindow } from './reload';

export const RUN_DEVICE_TOOL_COMMAND = 'sync.runDeviceTool';

type Props = { tool: DeviceTool; cloudConfigured: boolean; onClose: () => void };

export function DeviceToolDialog({ tool, cloudConfigured, onClose }: Props) {
  const [typed, setTyped] = useState('');
  // The word is shown in the reader's language; the core receives its own.
  const word = t(tool.word);

  const run = async () => {
    const result = readDeviceToolResult(await invoke<unknown>(RUN_DEVICE_TOOL_COMMAND, { tool: tool.key, confirmation: tool.word }));
    if (result.message) showToast('success', t(result.message));
    if (result.reloadAfterMs !== null) setTimeout(reloadWindow, result.reloadAfterMs);
  };

  return (
    <FormDialog
      title={t(tool.title)}
      action={{ label: t(tool.title), busyLabel: t('جاري التنفيذ...'), variant: 'danger', testId: 'device-tool-run' }}
      ready={typed === word}
      send={run}
      failed="تعذّر إتمام العملية"
      onClose={onClose}
    >
      <p class="device-tool-description">{t(tool.description(cloudConfigured))}</p>
      <Field
        id="device-tool-word"
        label={
          <>
            {t('اكتب')} <strong>"{word}"</strong> {t('للتأكيد')}
          </>
        }
      >
        <TextInput autocomplete="off" spellcheck={false} value={typed} onInput={(event) => setTyped(event.currentTarget.value)} />
      </Field>
    </FormDialog>
  );
}
