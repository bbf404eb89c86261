// Serves IBM Plex Sans Arabic from the npm package under short, stable names:
// "/fonts/ibm-plex-sans-arabic-{subset}-{weight}.woff2". index.html preloads two
// of those names by hand, so they must not carry a content hash, and the
// desktop host's asset table keys them by exactly that path.
//
// The package's own style sheets point at files with a "-normal" suffix and
// also ship cyrillic and woff (not woff2) variants we do not serve; we read
// only the unicode-range of each subset from them, so the browser downloads a
// subset only when a page shows a character from it.

import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import type { Plugin } from 'vite';

export const FONT_SUBSETS = ['arabic', 'latin', 'latin-ext'] as const;
export const FONT_WEIGHTS = [400, 500, 600, 700] as const;
const FAMILY = 'IBM Plex Sans Arabic';
const VIRTUAL_ID = 'virtual:kaveno-fonts.css';
const RESOLVED_ID = '\0' + VIRTUAL_ID;
const PUBLIC_PREFIX = '/fonts/';

export type FontFile = { subset: string; weight: number; publicPath: string; sourcePath: string };

function packageDir(): string {
  const require = createRequire(import.meta.url);
  return dirname(require.resolve('@fontsource/ibm-plex-sans-arabic/package.json'));
}

export function fontFiles(dir = packageDir()): FontFile[] {
  const files: FontFile[] = [];
  for (const subset of FONT_SUBSETS) {
    for (const weight of FONT_WEIGHTS) {
      files.push({
        subset,
        weight,
        publicPath: `${PUBLIC_PREFIX}ibm-plex-sans-arabic-${subset}-${weight}.woff2`,
        sourcePath: join(dir, 'files', `ibm-plex-sans-arabic-${subset}-${weight}-normal.woff2`),
      });
    }
  }
  return files;
}

// Reads "unicode-range" of each subset from the package's "400.css", whose
// blocks are headed by a comment naming the subset. Every weight shares the
// same ranges.
export function unicodeRanges(css: string): Map<string, string> {
  const ranges = new Map<string, string>();
  const block = /\/\*\s*ibm-plex-sans-arabic-([a-z-]+)-\d+-normal\s*\*\/\s*@font-face\s*{([^}]*)}/g;
  for (const match of css.matchAll(block)) {
    const range = /unicode-range:\s*([^;]+);/.exec(match[2]);
    if (range) ranges.set(match[1], range[1].trim());
  }
  return ranges;
}

export function fontFaceCss(files: FontFile[], ranges: Map<string, string>): string {
  return files
    .map((f) => {
      const range = ranges.get(f.subset);
      if (!range) throw new Error(`no unicode-range for subset ${f.subset} in the font package`);
      return [
        '@font-face {',
        `  font-family: '${FAMILY}';`,
        '  font-style: normal;',
        '  font-display: swap;',
        `  font-weight: ${f.weight};`,
        `  src: url('${f.publicPath}') format('woff2');`,
        `  unicode-range: ${range};`,
        '}',
      ].join('\n');
    })
    .join('\n');
}

export function kavenoFonts(): Plugin {
  const dir = packageDir();
  const files = fontFiles(dir);
  const byPublicPath = new Map(files.map((f) => [f.publicPath, f]));
  const css = fontFaceCss(files, unicodeRanges(readFileSync(join(dir, '400.css'), 'utf8')));

  return {
    name: 'kaveno-fonts',
    resolveId(id) {
      return id === VIRTUAL_ID ? RESOLVED_ID : null;
    },
    load(id) {
      return id === RESOLVED_ID ? css : null;
    },
    generateBundle() {
      for (const f of files) {
        this.emitFile({ type: 'asset', fileName: f.publicPath.slice(1), source: readFileSync(f.sourcePath) });
      }
    },
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const file = req.url ? byPublicPath.get(req.url.split('?')[0]) : undefined;
        if (!file) return next();
        res.setHeader('Content-Type', 'font/woff2');
        res.end(readFileSync(file.sourcePath));
      });
    },
  };
}
