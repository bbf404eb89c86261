import { afterEach, describe, expect, it } from 'vitest';
import { loadDictionaries } from './dictionaries';
import { installDictionaries, t, translateWith } from './translate';

afterEach(() => installDictionaries(null));

describe('translate', () => {
  it.each([
    ['a text missing from every dictionary shows in Arabic', 'نص لا ترجمة له', 'نص لا ترجمة له'],
    ['the first namespace with an entry wins', 'الحفظ', 'Save'],
    ['an empty entry is skipped for the next namespace', 'المخزون', 'Stock'],
    ['an entry only in a later namespace is found', 'الضريبة', 'Tax'],
  ])('%s', (_, arabic, expected) => {
    const common = { الحفظ: 'Save', المخزون: '' };
    const inventory = { الحفظ: 'Store', المخزون: 'Stock' };
    const finance = { الضريبة: 'Tax' };
    expect(translateWith([common, inventory, finance], arabic)).toBe(expected);
  });

  it('shows Arabic until dictionaries are installed, then the English text, and Arabic for what English lacks', async () => {
    expect(t('الإعدادات')).toBe('الإعدادات');
    installDictionaries(await loadDictionaries('en'));
    expect(t('الإعدادات')).toBe('Settings');
    expect(t('نص لم يترجم بعد')).toBe('نص لم يترجم بعد');
    installDictionaries(await loadDictionaries('tr'));
    expect(t('الإعدادات')).toBe('Ayarlar');
    installDictionaries(await loadDictionaries('ar'));
    expect(t('الإعدادات')).toBe('الإعدادات');
  });
});
