import { render } from 'preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installDictionaries, t } from '../i18n/translate';
import { useLanguage } from '../i18n/language';
import { answerOverHttp, pageUnderTest } from '../ui/page_test_support';
import { SettingsProvider, useSettings } from './settings';

const page = pageUnderTest();

// The core's answers, with the currency symbol switching as the core does.
function languageHost() {
  let language = 'ar';
  const view = () => ({
    settings: { appearance: { zoom: 110, darkMode: true }, locale: { currency: language === 'tr' ? '₺' : 'ل.ت' } },
    themeMode: 'dark',
    language,
    dir: language === 'ar' ? 'rtl' : 'ltr',
  });
  return {
    'settings.get': view,
    'settings.setLanguage': ({ language: next }: Record<string, unknown>) => {
      language = next as string;
      return view();
    },
  };
}

function Probe() {
  const { settings } = useSettings();
  const { language, setLanguage } = useLanguage();
  return (
    <div>
      <p data-testid="title">{t('الإعدادات')}</p>
      <p data-testid="currency">{String(settings.locale?.currency ?? '')}</p>
      <button data-testid="to-tr" onClick={() => setLanguage('tr')}>
        {language}
      </button>
    </div>
  );
}

const byTestId = (id: string) => page.container.querySelector(`[data-testid="${id}"]`)?.textContent;

beforeEach(() => {
  localStorage.clear();
  document.documentElement.lang = 'ar';
  document.documentElement.dir = 'rtl';
});

afterEach(() => {
  installDictionaries(null);
  vi.unstubAllGlobals();
});

describe('settings provider', () => {
  it('loads the settings once and mirrors them for the pre-boot script', async () => {
    const calls = answerOverHttp(languageHost());
    page.show(
      <SettingsProvider>
        <Probe />
      </SettingsProvider>,
    );
    await vi.waitFor(() => expect(localStorage.getItem('darkMode')).toBe('true'));
    expect(JSON.parse(localStorage.getItem('appSettings')!).appearance.zoom).toBe(110);
    expect(localStorage.getItem('appLanguage')).toBe('ar');
    expect(calls.filter((c) => c.command === 'settings.get')).toHaveLength(1);
    expect(calls[0].args).toEqual(expect.objectContaining({ systemDark: expect.any(Boolean) }));
  });

  it('switches the language live: document direction, texts and currency symbol, without a reload', async () => {
    const calls = answerOverHttp(languageHost());
    page.show(
      <SettingsProvider>
        <Probe />
      </SettingsProvider>,
    );
    await vi.waitFor(() => expect(byTestId('currency')).toBe('ل.ت'));
    expect(byTestId('title')).toBe('الإعدادات');
    page.container.querySelector<HTMLButtonElement>('[data-testid="to-tr"]')!.click();
    await vi.waitFor(() => expect(byTestId('title')).toBe('Ayarlar'));
    expect([document.documentElement.lang, document.documentElement.dir]).toEqual(['tr', 'ltr']);
    expect(byTestId('currency')).toBe('₺');
    expect(localStorage.getItem('appLanguage')).toBe('tr');
    expect(calls.find((c) => c.command === 'settings.setLanguage')?.args).toEqual(expect.objectContaining({ language: 'tr' }));
  });

  it('reports reading the settings outside the provider as a programming error', () => {
    function Outside() {
      useSettings();
      return null;
    }
    expect(() => render(<Outside />, page.container)).toThrow('useSettings must be used within a SettingsProvider');
  });
});
