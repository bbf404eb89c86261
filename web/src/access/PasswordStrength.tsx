// How long a new password is, against the marks at 6, 8 and 10 characters.
// Length is the only measure: the core asks for nothing more.

import { t } from '../i18n/translate';

export const STRENGTH_MARKS = [6, 8, 10] as const;
const LEVEL_LABELS = ['قصيرة', 'مقبولة', 'جيدة', 'قوية'] as const;

export function strengthLevel(password: string): number {
  return STRENGTH_MARKS.filter((mark) => password.length >= mark).length;
}

export function PasswordStrength({ password }: { password: string }) {
  const level = strengthLevel(password);
  return (
    <div class="password-strength" data-level={level} data-testid="password-strength">
      <div class="password-strength-bar" role="meter" aria-label={t('قوة كلمة المرور')} aria-valuemin={0} aria-valuemax={3} aria-valuenow={level}>
        {STRENGTH_MARKS.map((mark, index) => (
          <span key={mark} class="password-strength-mark" data-mark={mark} data-reached={index < level ? 'yes' : 'no'} />
        ))}
      </div>
      <span class="password-strength-label small muted">{t(LEVEL_LABELS[level])}</span>
    </div>
  );
}
