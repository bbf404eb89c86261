// The language choice in the header. Language names are written in their own
// language, so anyone can find theirs whatever is on screen.

import { isLanguage, type Language } from '../i18n/dictionaries';
import { useLanguage } from '../i18n/language';
import { t } from '../i18n/translate';
import { Select } from '../ui/Field';

const NAMES: readonly { language: Language; name: string }[] = [
  { language: 'ar', name: 'العربية' },
  { language: 'en', name: 'English' },
  { language: 'tr', name: 'Türkçe' },
];

export function LanguageSwitch({ onFailure }: { onFailure: (error: unknown) => void }) {
  const { language, setLanguage } = useLanguage();
  return (
    <Select
      class="header-select"
      aria-label={t('اللغة')}
      title={t('اللغة')}
      data-testid="language-switch"
      value={language}
      onChange={(event) => {
        const next = event.currentTarget.value;
        if (isLanguage(next) && next !== language) setLanguage(next).catch(onFailure);
      }}
    >
      {NAMES.map(({ language: value, name }) => (
        <option key={value} value={value} lang={value}>
          {name}
        </option>
      ))}
    </Select>
  );
}
