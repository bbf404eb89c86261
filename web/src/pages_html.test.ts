// The two HTML pages carry inline scripts that run before any bundle: the
// pre-boot script of the start page and the sign-in call-back. Both are run
// here as the browser runs them, from the files themselves.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { JSDOM, VirtualConsole } from 'jsdom';
import { describe, expect, it, vi } from 'vitest';

const read = (name: string) => readFileSync(join(__dirname, '..', name), 'utf8');
const indexHtml = read('index.html');
const callbackHtml = read('oauth-callback.html');

function inlineScripts(html: string): string[] {
  return [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
}

describe('index.html', () => {
  const doc = new JSDOM(indexHtml).window.document;
  const meta = (selector: string) => doc.querySelector(selector)?.getAttribute('content');

  it('declares an Arabic right-to-left document with the program identity', () => {
    expect(doc.documentElement.getAttribute('lang')).toBe('ar');
    expect(doc.documentElement.getAttribute('dir')).toBe('rtl');
    expect(doc.title).toBe('كافينو — نقطة البيع');
    expect(meta('meta[name="viewport"]')).toBe('width=device-width, initial-scale=1.0, viewport-fit=cover');
    expect(meta('meta[name="theme-color"]:not([media])')).toBe('#0f172a');
    expect(meta('meta[name="theme-color"][media="(prefers-color-scheme: dark)"]')).toBe('#0b1220');
    expect(meta('meta[name="theme-color"][media="(prefers-color-scheme: light)"]')).toBe('#0f172a');
    expect(meta('meta[name="msapplication-TileColor"]')).toBe('#0f172a');
    expect(meta('meta[name="description"]')).toBe('نظام إدارة مبيعات ومخزون متكامل — يعمل بدون إنترنت');
    expect(meta('meta[name="application-name"]')).toBe('كافينو');
  });

  it('links the icons, the manifest and preloads the two Arabic font weights', () => {
    const links = [...doc.querySelectorAll('link')].map((l) => [l.rel, l.getAttribute('href'), l.getAttribute('sizes')]);
    expect(links).toEqual(
      expect.arrayContaining([
        ['icon', '/favicon-32.png', '32x32'],
        ['icon', '/favicon-16.png', '16x16'],
        ['apple-touch-icon', '/apple-touch-icon.png', '180x180'],
        ['manifest', '/manifest.webmanifest', null],
        ['preload', '/fonts/ibm-plex-sans-arabic-arabic-400.woff2', null],
        ['preload', '/fonts/ibm-plex-sans-arabic-arabic-600.woff2', null],
      ]),
    );
  });

  it('has one root element and no inline event handler or inline module', () => {
    expect(doc.body.children[0].id).toBe('root');
    expect(doc.querySelectorAll('#root').length).toBe(1);
    expect(indexHtml).not.toMatch(/\son[a-z]+=/i);
    expect(inlineScripts(indexHtml)).toHaveLength(1);
    expect(doc.querySelectorAll('script[type="module"]:not([src])').length).toBe(0);
  });

  const preBoot = inlineScripts(indexHtml)[0];

  function boot(storage: Record<string, string>) {
    const dom = new JSDOM('<!doctype html><html><head></head><body></body></html>', {
      url: 'http://127.0.0.1/',
      runScripts: 'outside-only',
    });
    for (const [key, value] of Object.entries(storage)) dom.window.localStorage.setItem(key, value);
    dom.window.eval(preBoot);
    const root = dom.window.document.documentElement;
    // jsdom drops the zoom property; "--zoom" carries the same number.
    return { dark: root.classList.contains('dark'), zoom: root.style.getPropertyValue('--zoom') };
  }

  it.each([
    ['nothing stored', {}, false, '1'],
    ['darkMode "true"', { darkMode: 'true' }, true, '1'],
    ['appearance.darkMode', { appSettings: '{"appearance":{"darkMode":true}}' }, true, '1'],
    ['darkMode "false" alone', { darkMode: 'false' }, false, '1'],
    ['a zoom of 120', { appSettings: '{"appearance":{"zoom":120}}' }, false, '1.2'],
    ['a zoom of 300', { appSettings: '{"appearance":{"zoom":300}}' }, false, '1.5'],
    ['a zoom of 10', { appSettings: '{"appearance":{"zoom":10}}' }, false, '0.5'],
    ['a corrupt appSettings', { appSettings: '{nope', darkMode: 'true' }, true, '1'],
    ['appSettings null', { appSettings: 'null' }, false, '1'],
  ])('pre-boot with %s', (_, storage, dark, zoom) => {
    expect(boot(storage)).toEqual({ dark, zoom });
  });

  it.each([
    ['nothing stored', {}, 'ar', 'rtl'],
    ['English', { appLanguage: 'en' }, 'en', 'ltr'],
    ['Turkish', { appLanguage: 'tr' }, 'tr', 'ltr'],
    ['an unknown language', { appLanguage: 'fr' }, 'ar', 'rtl'],
  ])('pre-boot direction with %s', (_, storage, lang, dir) => {
    const dom = new JSDOM('<!doctype html><html lang="ar" dir="rtl"><head></head><body></body></html>', {
      url: 'http://127.0.0.1/',
      runScripts: 'outside-only',
    });
    for (const [key, value] of Object.entries(storage)) dom.window.localStorage.setItem(key, value);
    dom.window.eval(preBoot);
    const root = dom.window.document.documentElement;
    expect([root.lang, root.dir]).toEqual([lang, dir]);
  });

  it('swallows every error, even without storage', () => {
    const dom = new JSDOM('<!doctype html><html></html>', { runScripts: 'outside-only' });
    Object.defineProperty(dom.window, 'localStorage', {
      get() {
        throw new Error('SecurityError');
      },
    });
    expect(() => dom.window.eval(preBoot)).not.toThrow();
  });
});

describe('oauth-callback.html', () => {
  it('keeps the nonce placeholder on its style and has one inline script', () => {
    const doc = new JSDOM(callbackHtml).window.document;
    expect(doc.querySelector('style')?.getAttribute('nonce')).toBe('__KAVENO_NONCE__');
    expect(inlineScripts(callbackHtml)).toHaveLength(1);
  });

  function open(url: string, withOpener: boolean) {
    const posted: unknown[][] = [];
    // jsdom cannot navigate; it reports each attempt on its console instead.
    const navigations: string[] = [];
    const virtualConsole = new VirtualConsole();
    virtualConsole.on('jsdomError', (error) => {
      if (/navigation/i.test(error.message)) navigations.push(error.message);
    });
    const dom = new JSDOM(callbackHtml, {
      url,
      virtualConsole,
      runScripts: 'dangerously',
      beforeParse(window) {
        const opener = withOpener ? { closed: false, postMessage: (...args: unknown[]) => posted.push(args) } : null;
        Object.defineProperty(window, 'opener', { value: opener, configurable: true });
        window.close = vi.fn();
      },
    });
    return { dom, posted, navigations };
  }

  it.each([
    [
      'a token in the fragment',
      'http://127.0.0.1/oauth-callback.html#access_token=abc&refresh_token=def&expires_in=3600',
      { type: 'G_OAUTH_SUCCESS', access_token: 'abc', refresh_token: 'def', expires_in: '3600' },
    ],
    ['an error in the query', 'http://127.0.0.1/oauth-callback.html?error=access_denied', { type: 'G_OAUTH_ERROR', error: 'access_denied' }],
    ['neither', 'http://127.0.0.1/oauth-callback.html', { type: 'G_OAUTH_ERROR', error: 'No token received' }],
  ])('posts %s to its own origin and closes', (_, url, message) => {
    const { dom, posted } = open(url, true);
    expect(posted).toEqual([[message, '/']]);
    expect(dom.window.close).toHaveBeenCalled();
    expect((dom.window.document.getElementById('message') as HTMLElement).hidden).toBe(true);
  });

  it('opened directly, shows the Arabic notice and goes home after 3 seconds', () => {
    vi.useFakeTimers();
    try {
      const { dom, navigations } = open('http://127.0.0.1/oauth-callback.html#access_token=abc', false);
      const notice = dom.window.document.getElementById('message') as HTMLElement;
      expect(notice.hidden).toBe(false);
      expect(notice.textContent).toBe('اكتملت المصادقة! يمكنك إغلاق هذه النافذة.');
      vi.advanceTimersByTime(2999);
      expect(navigations).toHaveLength(0);
      vi.advanceTimersByTime(1);
      expect(navigations).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
