import { describe, expect, it } from 'vitest';
import { DEFAULT_SPLASH, mergeSplashSettings, readCachedSplash, SPLASH_CACHE_KEY } from './splash';

describe('splash defaults', () => {
  it('match the program look', () => {
    expect(DEFAULT_SPLASH).toMatchObject({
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
      logoAnimation: 'pulse',
      title: 'كافينو',
      titleColor: '#ffffff',
      subtitle: 'نظام إدارة متكامل',
      subtitleColor: 'rgba(255,255,255,0.65)',
      textAnimation: 'fade-up',
    });
  });
});

describe('mergeSplashSettings', () => {
  it.each([
    ['camelCase cache', { title: 'متجر النور', logoAnimation: 'spin' }, { title: 'متجر النور', logoAnimation: 'spin' }],
    ['snake_case cloud row', { background_type: 'gradient', gradient_to: '#000', text_animation: 'fade' }, { backgroundType: 'gradient', gradientTo: '#000', textAnimation: 'fade' }],
    ['disabled', { enabled: false }, { enabled: false }],
    ['empty subtitle is allowed', { subtitle: '' }, { subtitle: '' }],
  ])('lays a %s over the defaults', (_, over, changed) => {
    expect(mergeSplashSettings(over)).toEqual({ ...DEFAULT_SPLASH, ...changed });
  });

  it.each([
    ['null fields', { title: null, logo_url: null }],
    ['wrong types', { enabled: 'yes', gradientAngle: '90', title: 5 }],
    ['unknown choices', { logoAnimation: 'wobble', backgroundType: 'image', logoSize: 'huge' }],
    ['blank title', { title: '  ' }],
    ['not an object', 'splash'],
    ['an array', [1, 2]],
    ['nothing', null],
  ])('keeps the base for %s', (_, over) => {
    expect(mergeSplashSettings(over)).toEqual(DEFAULT_SPLASH);
  });

  it('merges over a given base, not only the defaults', () => {
    const cached = mergeSplashSettings({ title: 'متجر النور', titleColor: '#fde68a' });
    expect(mergeSplashSettings({ subtitle: 'أهلاً' }, cached)).toMatchObject({
      title: 'متجر النور',
      titleColor: '#fde68a',
      subtitle: 'أهلاً',
    });
  });
});

describe('readCachedSplash', () => {
  const storage = (value: string | null) => ({ getItem: (key: string) => (key === SPLASH_CACHE_KEY ? value : null) });

  it('shows the cached look merged over the defaults', () => {
    expect(readCachedSplash(storage(JSON.stringify({ title: 'متجر النور' })))).toEqual({ ...DEFAULT_SPLASH, title: 'متجر النور' });
  });

  it('falls back to the defaults for a missing or corrupt cache', () => {
    expect(readCachedSplash(storage(null))).toEqual(DEFAULT_SPLASH);
    expect(readCachedSplash(storage('{oops'))).toEqual(DEFAULT_SPLASH);
  });
});
