// The currency part of the settings page: the symbol shown after every
// amount, and the multi-currency group with the rate table. Rates and the
// display symbol go through the currency commands; the other multi-currency
// keys are ordinary settings. After every change the screen shows the state
// the core answered, never the value it sent.

import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import type { CommandArgs, CommandName } from '../host/commands.generated';
import { hasPermission, useSession } from '../host/session';
import { useSettings } from '../host/settings';
import { fill, t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { DataTable } from '../ui/DataTable';
import { Field, Select, TextInput } from '../ui/Field';
import { Form, FormRefusal } from '../ui/Form';
import { Icon } from '../ui/icons';
import { LoadingBlock } from '../ui/LoadingBlock';
import { errorText } from '../ui/refusal';
import { showToast } from '../ui/toast';
import { useSubmit } from '../ui/useSubmit';
import { CurrencySettingsHelp } from './CurrencySettingsHelp';
import { CurrencySettingsRepricing } from './CurrencySettingsRepricing';
import {
  ADD_CUSTOM_COMMAND,
  loadCurrencyState,
  MULTI_CURRENCY_SECTION,
  RATE_CODES,
  REFRESH_RATES_COMMAND,
  SET_DISPLAY_COMMAND,
  SET_RATE_COMMAND,
  toggledSaleCurrencies,
  type CurrencyCode,
  type CurrencyState,
  type MultiCurrency,
} from './currency_state';
import { marketTime } from './exchange_rates_math';
import './currency_settings.css';
import { useCloudChanges } from '../sync/sync_feed';

// Shown on the settings page to callers who may change the settings.
export function CurrencySettingsSection() {
  const { user } = useSession();
  if (!hasPermission(user, 'settings')) return null;
  return <CurrencySettings />;
}

export function CurrencySettings() {
  const { update } = useSettings();
  const [state, setState] = useState<CurrencyState | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    loadCurrencyState().then(
      (answer) => live && setState(answer),
      (error: unknown) => live && setFailure(errorText(error, 'تعذّر تحميل إعدادات العملات')),
    );
    return () => {
      live = false;
    };
  }, []);
  // A rate table or currency list that arrived from another device.
  useCloudChanges(() => {
    loadCurrencyState().then(setState, () => undefined);
  });

  // A currency command answers with the whole state; false when it was refused.
  const command = async <C extends CommandName>(name: C, args: CommandArgs[C]) => {
    try {
      setState(await invoke<CurrencyState>(name, args));
      return true;
    } catch (error) {
      showToast('error', errorText(error, 'تعذّر حفظ الإعداد'));
      return false;
    }
  };

  // The control shows the new value at once; the settings update redraws the
  // page before the state is read again, which would otherwise flip it back.
  const write = async (key: keyof MultiCurrency, value: unknown) => {
    const before = state;
    setState((current) => current && { ...current, multiCurrency: { ...current.multiCurrency, [key]: value } });
    try {
      await update(MULTI_CURRENCY_SECTION, key, value);
      setState(await loadCurrencyState());
    } catch (error) {
      setState(before);
      showToast('error', errorText(error, 'تعذّر حفظ الإعداد'));
    }
  };

  if (failure !== null || state === null) {
    return (
      <section class="card settings-card" aria-labelledby="currency-display-title">
        <header class="settings-card-header">
          <Icon name="wallet" size={20} />
          <h2 id="currency-display-title">{t('عملة العرض')}</h2>
        </header>
        {failure !== null ? <p class="sync-outcome sync-outcome-failed">{failure}</p> : <LoadingBlock />}
      </section>
    );
  }

  return (
    <>
      <DisplayCurrencyCard state={state} command={command} onState={setState} />
      <MultiCurrencyCard state={state} command={command} write={write} onState={setState} />
    </>
  );
}

type CardProps = { state: CurrencyState; command: <C extends CommandName>(name: C, args: CommandArgs[C]) => Promise<boolean> };

type DisplayProps = CardProps & { onState: (state: CurrencyState) => void };

function DisplayCurrencyCard({ state, command, onState }: DisplayProps) {
  const [adding, setAdding] = useState(false);
  const [name, setName] = useState('');
  const [symbol, setSymbol] = useState('');
  const submission = useSubmit();

  const add = async () => {
    const added = await submission.run(
      async () => onState(await invoke<CurrencyState>(ADD_CUSTOM_COMMAND, { id: `custom-${Date.now()}`, name: name.trim(), symbol: symbol.trim() })),
      'تعذّر حفظ الإعداد',
    );
    if (!added) return;
    setName('');
    setSymbol('');
    setAdding(false);
  };

  return (
    <section class="card settings-card" aria-labelledby="currency-display-title">
      <header class="settings-card-header">
        <Icon name="wallet" size={20} />
        <h2 id="currency-display-title">{t('عملة العرض')}</h2>
      </header>
      <p class="muted small">{t('الرمز الذي يظهر بعد كل مبلغ في البرنامج.')}</p>
      <div class="currency-row">
        <Select
          aria-label={t('عملة العرض')}
          data-testid="display-currency"
          value={state.displaySymbol}
          onChange={(event) => void command(SET_DISPLAY_COMMAND, { symbol: event.currentTarget.value })}
        >
          {state.currencies.map((currency) => (
            <option key={currency.id} value={currency.symbol}>
              {`${t(currency.name)} (${t(currency.symbol)})`}
            </option>
          ))}
        </Select>
        {!adding && (
          <Button variant="ghost" size="sm" icon="plus" onClick={() => setAdding(true)}>
            {t('إضافة عملة مخصّصة')}
          </Button>
        )}
      </div>
      {adding && (
        <Form submission={submission} onSubmit={() => void add()} class="currency-add">
          <Field id="custom-currency-name" name="name" label={t('اسم العملة')}>
            <TextInput value={name} onInput={(event) => setName(event.currentTarget.value)} />
          </Field>
          <Field id="custom-currency-symbol" name="symbol" label={t('الرمز')} class="currency-symbol">
            <TextInput value={symbol} onInput={(event) => setSymbol(event.currentTarget.value)} />
          </Field>
          <div class="currency-add-actions">
            <Button type="submit" variant="primary" size="sm" busy={submission.busy} disabled={!name.trim() || !symbol.trim()}>
              {t('إضافة')}
            </Button>
            <Button variant="ghost" size="sm" onClick={() => setAdding(false)}>
              {t('إلغاء')}
            </Button>
          </div>
          <FormRefusal />
        </Form>
      )}
    </section>
  );
}

// The two figures of a currency's rounding rule, one column each.
const ROUNDING_FIELDS = [
  { field: 'increment', label: 'تقريب لأقرب', inputMode: 'decimal' },
  { field: 'decimals', label: 'منازل عشرية', inputMode: 'numeric' },
] as const;

type MultiProps = CardProps & {
  write: (key: keyof MultiCurrency, value: unknown) => Promise<void>;
  onState: (state: CurrencyState) => void;
};

function MultiCurrencyCard({ state, command, write, onState }: MultiProps) {
  const { update } = useSettings();
  const [explaining, setExplaining] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const multi = state.multiCurrency;
  const codes = state.codes.map((c) => c.code);
  const symbolOf = (code: string) => state.codes.find((c) => c.code === code)?.symbol ?? code;

  const chooseBase = async (base: string) => {
    await write('baseCurrency', base);
    if (!multi.saleCurrencies.includes(base)) await write('saleCurrencies', toggledSaleCurrencies(multi.saleCurrencies, base, base, codes));
  };

  const refresh = async () => {
    setRefreshing(true);
    try {
      const answer = await invoke<{ ok?: boolean; message?: string; state?: CurrencyState }>(REFRESH_RATES_COMMAND);
      if (answer?.ok === false) throw new Error(answer.message ?? '');
      if (answer?.state) onState(answer.state);
      showToast('success', t('تم تحديث أسعار الصرف'));
    } catch (error) {
      showToast('error', errorText(error, 'تعذّر تحديث الأسعار'));
      setRefreshing(false);
      return;
    }
    // The rates are in; failing to stamp the time is a settings failure, not a failed refresh.
    try {
      await update(MULTI_CURRENCY_SECTION, 'lastSyncedAt', new Date().toISOString());
    } catch (error) {
      showToast('error', errorText(error, 'تعذّر حفظ الإعداد'));
    }
    setRefreshing(false);
  };

  const writeRounding = (code: string, field: 'increment' | 'decimals', text: string) => {
    const rule = multi.rounding[code] ?? { increment: 0, decimals: 2 };
    // The core reads the typed text and refuses what is not a figure.
    return write('rounding', { ...multi.rounding, [code]: { ...rule, [field]: text } });
  };

  return (
    <section class="card settings-card" aria-labelledby="multi-currency-title" data-testid="multi-currency">
      <header class="settings-card-header">
        <Icon name="swap" size={20} />
        <h2 id="multi-currency-title">{t('تعدّد العملات')}</h2>
        <Button
          class="currency-help"
          variant="ghost"
          size="sm"
          icon="info"
          label={t('شرح تعدّد العملات')}
          onClick={() => setExplaining(true)}
        />
      </header>
      <p class="muted small">{t('تثبيت أسعار المنتجات بعملة صعبة والبيع بعملات متعددة مع تحويل تلقائي.')}</p>
      <Switch
        testId="multi-enabled"
        label={t('تفعيل تعدّد العملات')}
        checked={multi.enabled}
        onChange={(on) => void write('enabled', on)}
      />
      {multi.enabled && (
        <>
          <div class="currency-grid">
            <CodeChoice
              label={t('العملة الأساسية')}
              testId="base-currency"
              codes={state.codes}
              value={multi.baseCurrency}
              onChange={(code) => void chooseBase(code)}
            />
            <CodeChoice
              label={t('عملة المنتج الافتراضية')}
              testId="default-product-currency"
              codes={state.codes}
              value={multi.defaultProductCurrency}
              onChange={(code) => void write('defaultProductCurrency', code)}
            />
          </div>

          <Field label={t('عملات البيع')} group>
            <div class="currency-chips" data-testid="sale-currencies">
              {state.codes.map(({ code, name, symbol }) => (
                <button
                  key={code}
                  type="button"
                  class="currency-chip"
                  data-code={code}
                  aria-pressed={multi.saleCurrencies.includes(code) || code === multi.baseCurrency}
                  disabled={code === multi.baseCurrency}
                  title={t(name)}
                  onClick={() => void write('saleCurrencies', toggledSaleCurrencies(multi.saleCurrencies, code, multi.baseCurrency, codes))}
                >
                  {`${code} ${t(symbol)}`}
                </button>
              ))}
            </div>
          </Field>

          <Field label={t('مصدر الأسعار')} group>
            <div class="currency-segment">
              {(
                [
                  ['auto', 'تلقائي من الكاش'],
                  ['manual', 'يدوي'],
                ] as const
              ).map(([source, label]) => (
                <button
                  key={source}
                  type="button"
                  aria-pressed={multi.rateSource === source}
                  onClick={() => multi.rateSource !== source && void write('rateSource', source)}
                >
                  {t(label)}
                </button>
              ))}
            </div>
          </Field>

          {multi.rateSource === 'auto' && (
            <div class="currency-grid">
              <Field label={t('المدينة')}>
                <TextField testId="rate-city" value={multi.rateCity} placeholder="damascus" onCommit={(text) => write('rateCity', text.trim())} />
              </Field>
              <Field label={t('نوع السعر')}>
                <Select data-testid="rate-side" value={multi.rateSide} onChange={(event) => void write('rateSide', event.currentTarget.value)}>
                  <option value="sell">{t('مبيع')}</option>
                  <option value="buy">{t('شراء')}</option>
                </Select>
              </Field>
              <Switch
                testId="divide-by-100"
                label={t('قسمة على 100 (الليرة الجديدة)')}
                checked={multi.divideBy100}
                onChange={(on) => void write('divideBy100', on)}
              />
              <div class="currency-refresh">
                <Button variant="primary" size="sm" icon="swap" busy={refreshing} onClick={refresh}>
                  {t('تحديث الآن')}
                </Button>
              </div>
            </div>
          )}

          <div class="currency-grid" data-testid="rates">
            {RATE_CODES.map((code) => (
              <Field key={code} label={fill('1 {symbol} = (ل.س)', { symbol: t(symbolOf(code)) })}>
                <TextField
                  testId={`rate-${code}`}
                  value={String(state.rates[code] ?? 0)}
                  inputMode="decimal"
                  onCommit={(text) => command(SET_RATE_COMMAND, { code, value: text })}
                />
              </Field>
            ))}
          </div>
          <p class="muted small" data-testid="rates-updated">
            {`${t('آخر تحديث')}: `}
            <bdi>{marketTime(state.ratesUpdatedAt) ?? '—'}</bdi>
          </p>

          <div class="currency-rounding">
            <DataTable
              columns={[
                { key: 'code', title: t('العملة'), primary: true, cell: ({ code, symbol }) => `${code} ${t(symbol)}` },
                ...ROUNDING_FIELDS.map(({ field, label, inputMode }) => ({
                  key: field,
                  title: t(label),
                  cell: ({ code }: CurrencyCode) => (
                    <TextField
                      testId={`rounding-${code}-${field}`}
                      label={`${t(label)} ${code}`}
                      value={String((multi.rounding[code] ?? { increment: 0, decimals: 2 })[field])}
                      inputMode={inputMode}
                      onCommit={(text) => writeRounding(code, field, text)}
                    />
                  ),
                })),
              ]}
              rows={state.codes}
              rowKey={({ code }) => code}
              rowAttributes={({ code }) => ({ 'data-rounding': code })}
            />
          </div>

          <div class="currency-grid">
            <Switch
              testId="auto-reprice"
              label={t('إعادة تسعير تلقائية عند تغيّر الصرف')}
              checked={multi.autoReprice}
              onChange={(on) => void write('autoReprice', on)}
            />
            <Field label={t('عتبة التغيّر %')}>
              <TextField
                testId="reprice-threshold"
                value={String(multi.repriceThresholdPct)}
                inputMode="decimal"
                onCommit={(text) => write('repriceThresholdPct', text)}
              />
            </Field>
          </div>

          <CurrencySettingsRepricing displaySymbol={state.displaySymbol} />
        </>
      )}
      <CurrencySettingsHelp open={explaining} onClose={() => setExplaining(false)} />
    </section>
  );
}

type SwitchProps = { label: string; checked: boolean; testId: string; onChange: (on: boolean) => void };

function Switch({ label, checked, testId, onChange }: SwitchProps) {
  return (
    <label class="currency-switch">
      <input type="checkbox" role="switch" data-testid={testId} checked={checked} onChange={() => onChange(!checked)} />
      <span>{label}</span>
    </label>
  );
}

type CodeChoiceProps = { label: string; testId: string; codes: CurrencyCode[]; value: string; onChange: (code: string) => void };

function CodeChoice({ label, testId, codes, value, onChange }: CodeChoiceProps) {
  return (
    <Field label={label}>
      <Select data-testid={testId} value={value} onChange={(event) => onChange(event.currentTarget.value)}>
        {codes.map(({ code, name, symbol }) => (
          <option key={code} value={code}>
            {`${t(name)} (${t(symbol)})`}
          </option>
        ))}
      </Select>
    </Field>
  );
}

type TextFieldProps = {
  value: string;
  testId: string;
  label?: string;
  placeholder?: string;
  inputMode?: 'decimal' | 'numeric';
  onCommit: (text: string) => Promise<unknown> | void;
};

// Shows the stored value until the user types; what was typed is sent when
// the field is left (or Enter is pressed), and once the core has answered the
// field shows what it stored (a text that is not a number may store 0).
function TextField({ value, testId, label, placeholder, inputMode, onCommit }: TextFieldProps) {
  // What was typed, over the stored value it was typed on; a new stored value
  // replaces it.
  const [draft, setDraft] = useState<{ text: string; over: string } | null>(null);
  const typed = draft !== null && draft.over === value ? draft.text : null;
  return (
    <TextInput
      dir="ltr"
      data-testid={testId}
      aria-label={label}
      placeholder={placeholder}
      inputMode={inputMode}
      value={typed ?? value}
      onInput={(event) => setDraft({ text: event.currentTarget.value, over: value })}
      onChange={async (event) => {
        const text = event.currentTarget.value;
        if (typed === null || text === value) return;
        await onCommit(text);
        setDraft(null);
      }}
    />
  );
}
