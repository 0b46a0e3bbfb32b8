// Builds the unpacked extension (what the package carries as sayvo-extension/):
//   node build.mjs [output folder]      default: dist/sayvo-extension
// Bundles the background worker and the content script into classic scripts, writes the
// recorder worklet and the manifest, and copies the product icons from assets/.
import { build } from 'esbuild';
import { copyFile, mkdir, rm, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { productVersion, writeVersionModule } from './version-module.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const DEFAULT_OUT_DIR = path.join(here, 'dist', 'sayvo-extension');
const ASSETS_DIR = path.join(here, '..', 'assets');

export async function buildExtension(outDir = DEFAULT_OUT_DIR) {
  const version = await productVersion();
  await writeVersionModule(version);
  // The sources import the version module, so they are loaded only once it is written.
  const {
    BACKGROUND_FILE, CONTENT_FILE, ICON_SIZES, OPTIONS_FILE, WORKLET_FILE, buildManifest,
  } = await import('./src/shared/manifest.js');
  const { TOVIK_AUDIO_WORKLET_MODULE_SOURCE, WORKLET_FILE_HEADER } = await import('./src/worklet/recorder-source.js');
  const { MANUAL_PAGE, OPTIONS_PAGE } = await import('./src/shared/messages.js');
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
  await build({ ...common, entryPoints: [path.join(here, 'src/options/main.js')], outfile: path.join(outDir, OPTIONS_FILE) });
  await copyFile(path.join(here, 'src/options', OPTIONS_PAGE), path.join(outDir, OPTIONS_PAGE));
  await writeFile(path.join(outDir, WORKLET_FILE), WORKLET_FILE_HEADER + TOVIK_AUDIO_WORKLET_MODULE_SOURCE);
  const manifest = { ...buildManifest(), version: version.version, version_name: version.versionName };
  await writeFile(path.join(outDir, 'manifest.json'), `${JSON.stringify(manifest, null, 2)}\n`);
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
