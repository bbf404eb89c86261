import { existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { fontFaceCss, fontFiles, unicodeRanges } from './fonts_plugin';

const packageDir = dirname(createRequire(import.meta.url).resolve('@fontsource/ibm-plex-sans-arabic/package.json'));
const packageCss = readFileSync(join(packageDir, '400.css'), 'utf8');
const subsetsJson = JSON.parse(readFileSync(join(packageDir, 'unicode.json'), 'utf8')) as Record<string, string>;

describe('fonts plugin', () => {
  it('serves the 12 files under the names the start page preloads, all present in the package', () => {
    const files = fontFiles(packageDir);
    expect(files).toHaveLength(12);
    expect(files.map((f) => f.publicPath)).toEqual(
      expect.arrayContaining(['/fonts/ibm-plex-sans-arabic-arabic-400.woff2', '/fonts/ibm-plex-sans-arabic-arabic-600.woff2', '/fonts/ibm-plex-sans-arabic-latin-ext-700.woff2']),
    );
    for (const file of files) {
      expect(existsSync(file.sourcePath), file.sourcePath).toBe(true);
      expect(readFileSync(file.sourcePath).subarray(0, 4).toString('latin1')).toBe('wOF2');
    }
  });

  it('reads each subset range from the package style sheet', () => {
    const ranges = unicodeRanges(packageCss);
    for (const subset of ['arabic', 'latin', 'latin-ext']) {
      expect(ranges.get(subset)).toBe(subsetsJson[subset]);
    }
    expect(ranges.get('arabic')).toContain('U+0600-06FF');
  });

  it('writes one @font-face per file with its weight, path and subset range', () => {
    const css = fontFaceCss(fontFiles(packageDir), unicodeRanges(packageCss));
    const faces = css.split('@font-face').slice(1);
    expect(faces).toHaveLength(12);
    const latin500 = faces.find((face) => face.includes("/fonts/ibm-plex-sans-arabic-latin-500.woff2'"))!;
    expect(latin500).toContain('font-weight: 500;');
    expect(latin500).toContain(`unicode-range: ${subsetsJson.latin};`);
    expect(css).not.toContain('-normal');
  });

  it('refuses to write a face without a range', () => {
    expect(() => fontFaceCss(fontFiles(packageDir), new Map())).toThrow(/unicode-range/);
  });
});
