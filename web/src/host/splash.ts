// What the start-up screen looks like. The platform operator can restyle it
// for every shop (one row of the cloud table admin_splash_settings); the last
// known look is cached in local storage so the next start shows it at once,
// before the network answers.

export const SPLASH_CACHE_KEY = 'splashSettings_v1';

const BACKGROUND_TYPES = ['solid', 'gradient'] as const;
const LOGO_TYPES = ['image', 'initials'] as const;
const LOGO_SIZES = ['sm', 'md', 'lg', 'xl', '2xl'] as const;
const LOGO_ANIMATIONS = ['pulse', 'bounce', 'float', 'spin', 'none'] as const;
const TEXT_ANIMATIONS = ['fade-up', 'fade', 'none'] as const;

export type SplashSettings = {
  enabled: boolean;
  backgroundType: (typeof BACKGROUND_TYPES)[number];
  backgroundColor: string;
  gradientFrom: string;
  gradientTo: string;
  gradientAngle: number;
  logoType: (typeof LOGO_TYPES)[number];
  logoUrl: string;
  logoText: string;
  logoSize: (typeof LOGO_SIZES)[number];
  logoBackground: string;
  logoAnimation: (typeof LOGO_ANIMATIONS)[number];
  title: string;
  titleColor: string;
  subtitle: string;
  subtitleColor: string;
  textAnimation: (typeof TEXT_ANIMATIONS)[number];
};

export const DEFAULT_SPLASH: Readonly<SplashSettings> = {
  enabled: true,
  backgroundType: 'solid',
  backgroundColor: '#0f172a',
  gradientFrom: '#0f172a',
  gradientTo: '#16294b',
  gradientAngle: 135,
  logoType: 'image',
  logoUrl: '/brand-mark.png',
  logoText: 'ا',
  logoSize: '2xl',
  logoBackground: '#0d9488',
  logoAnimation: 'pulse',
  title: 'كافينو',
  titleColor: '#ffffff',
  subtitle: 'نظام إدارة متكامل',
  subtitleColor: 'rgba(255,255,255,0.65)',
  textAnimation: 'fade-up',
};

const CHOICES: Partial<Record<keyof SplashSettings, readonly string[]>> = {
  backgroundType: BACKGROUND_TYPES,
  logoType: LOGO_TYPES,
  logoSize: LOGO_SIZES,
  logoAnimation: LOGO_ANIMATIONS,
  textAnimation: TEXT_ANIMATIONS,
};

const snakeCase = (name: string) => name.replace(/[A-Z]/g, (c) => '_' + c.toLowerCase());

// Lays the given values over a base look, field by field. Accepts the cached
// object (camelCase) as well as a cloud row (snake_case columns). A field that
// is missing, null, of the wrong type or not one of its allowed choices keeps
// the base value, so a half-filled row cannot break the screen.
export function mergeSplashSettings(over: unknown, base: Readonly<SplashSettings> = DEFAULT_SPLASH): SplashSettings {
  const merged: SplashSettings = { ...base };
  if (!over || typeof over !== 'object' || Array.isArray(over)) return merged;
  const source = over as Record<string, unknown>;
  for (const field of Object.keys(base) as (keyof SplashSettings)[]) {
    const value = field in source ? source[field] : source[snakeCase(field)];
    if (value === null || value === undefined || typeof value !== typeof base[field]) continue;
    if (typeof value === 'string' && value.trim() === '' && field !== 'subtitle') continue;
    if (typeof value === 'number' && !Number.isFinite(value)) continue;
    const choices = CHOICES[field];
    if (choices && !choices.includes(value as string)) continue;
    (merged as Record<string, unknown>)[field] = value;
  }
  return merged;
}

export function readCachedSplash(storage: Pick<Storage, 'getItem'> = localStorage): SplashSettings {
  try {
    return mergeSplashSettings(JSON.parse(storage.getItem(SPLASH_CACHE_KEY) ?? 'null'));
  } catch {
    return { ...DEFAULT_SPLASH };
  }
}

export function cacheSplash(settings: SplashSettings, storage: Pick<Storage, 'setItem'> = localStorage): void {
  try {
    storage.setItem(SPLASH_CACHE_KEY, JSON.stringify(settings));
  } catch {
    // Only a cache: the defaults or the cloud row will do next time.
  }
}
