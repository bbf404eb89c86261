import type { JSX } from 'preact';
import { t } from '../i18n/translate';
import type { SplashSettings } from './splash';

const LOGO_PIXELS: Record<SplashSettings['logoSize'], number> = { sm: 48, md: 64, lg: 80, xl: 96, '2xl': 112 };

export function Splash({ settings }: { settings: SplashSettings }) {
  if (!settings.enabled) return <div class="splash splash-plain" role="status" aria-label={t('جاري التحميل...')} />;

  const background =
    settings.backgroundType === 'gradient'
      ? `linear-gradient(${settings.gradientAngle}deg, ${settings.gradientFrom}, ${settings.gradientTo})`
      : settings.backgroundColor;
  const size = LOGO_PIXELS[settings.logoSize];
  const logoStyle: JSX.CSSProperties = { width: `${size}px`, height: `${size}px` };

  return (
    <div class="splash" style={{ background }} role="status" aria-label={t('جاري التحميل...')}>
      <div class={`splash-logo splash-logo-${settings.logoAnimation}`}>
        {settings.logoType === 'image' ? (
          <img src={settings.logoUrl} alt="" style={logoStyle} />
        ) : (
          <span
            class="splash-initials"
            style={{ ...logoStyle, background: settings.logoBackground, fontSize: `${Math.round(size * 0.45)}px` }}
          >
            {settings.logoText}
          </span>
        )}
      </div>
      <div class={`splash-text splash-text-${settings.textAnimation}`}>
        <h1 style={{ color: settings.titleColor }}>{t(settings.title)}</h1>
        {settings.subtitle && <p style={{ color: settings.subtitleColor }}>{t(settings.subtitle)}</p>}
      </div>
    </div>
  );
}
