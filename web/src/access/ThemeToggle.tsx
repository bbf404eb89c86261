// The light/dark switch of the screens drawn outside the main header.

import { useAppearance } from '../host/appearance';
import { useSettings } from '../host/settings';
import { t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { errorText } from '../ui/refusal';
import { showToast } from '../ui/toast';

export function ThemeToggle() {
  const { darkMode } = useAppearance();
  const { setThemeMode } = useSettings();
  return (
    <Button
      variant="ghost"
      icon={darkMode ? 'sun' : 'moon'}
      label={darkMode ? t('الوضع الفاتح') : t('الوضع الداكن')}
      onClick={() => setThemeMode(darkMode ? 'light' : 'dark').catch((error) => showToast('error', errorText(error, 'تعذّر حفظ الإعداد')))}
    />
  );
}
