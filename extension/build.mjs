// Builds the unpacked extension (what the package carries as sayvo-extension/):
//   node build.mjs [output folder]      default: dist/sayvo-extension
// Bundles the background worker and the content script into classic scripts, writes the
// recorder worklet and the manifest, and copies the product icons from assets/.
import { build } from 'esbuild';
import { copyFile, mkdir, rm, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import {
  BACKGROUND_FILE, CONTENT_FILE, ICON_SIZES, WORKLET_FILE, buildManifest,
} from './src/shared/manifest.js';
import { TOVIK_AUDIO_WORKLET_MODULE_SOURCE, WORKLET_FILE_HEADER } from './src/worklet/recorder-source.js';
import { MANUAL_PAGE } from './src/shared/messages.js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const DEFAULT_OUT_DIR = path.join(here, 'dist', 'sayvo-extension');
const ASSETS_DIR = path.join(here, '..', 'assets');

export async function buildExtension(outDir = DEFAULT_OUT_DIR) {
  const icons = ICON_SIZES.map((size) => path.join(ASSETS_DIR, `icon${size}.png`));
  for (const icon of icons) {
    try {
      await stat(icon);
    } catch {
      throw new Error(`extension build: missing product icon ${icon}`);
    }
  }
  await rm(outDir, { recursive: true, force: true });
  await mkdir(path.join(outDir, 'icons'), { recursive: true });

  const common = {
    bundle: true,
    format: 'iife',
    target: 'chrome120',
    charset: 'utf8',
    legalComments: 'none',
    logLevel: 'warning',
  };
  await build({ ...common, entryPoints: [path.join(here, 'src/background/main.js')], outfile: path.join(outDir, BACKGROUND_FILE) });
  await build({ ...common, entryPoints: [path.join(here, 'src/content/main.js')], outfile: path.join(outDir, CONTENT_FILE) });
  await writeFile(path.join(outDir, WORKLET_FILE), WORKLET_FILE_HEADER + TOVIK_AUDIO_WORKLET_MODULE_SOURCE);
  await writeFile(path.join(outDir, 'manifest.json'), `${JSON.stringify(buildManifest(), null, 2)}\n`);
  // The user manual ships inside the extension: it works offline and matches this version.
  await copyFile(path.join(here, 'src/manual', MANUAL_PAGE), path.join(outDir, MANUAL_PAGE));
  for (const [i, size] of ICON_SIZES.entries()) {
    await copyFile(icons[i], path.join(outDir, 'icons', `icon${size}.png`));
  }
  return outDir;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const out = process.argv[2] ? path.resolve(process.argv[2]) : DEFAULT_OUT_DIR;
  buildExtension(out).then(
    (dir) => console.log(`extension built: ${dir}`),
    (err) => {
      console.error(err.message);
      process.exitCode = 1;
    },
  );
}
