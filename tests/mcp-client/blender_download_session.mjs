// What the Blender download SDK test and the demo's download step share: a zip laid out as the release with the
// fake Blender reporting 5.2.2, the loopback download server serving it, the manifest naming it, and the
// stand-in editor on a copy of the project with the fake Windows tools.
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, copyFileSync, cpSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { freePort, startEditor, within } from './editor_process.mjs';

export const urlPath = '/release/blender-5.2.2-windows-x64.zip';

export function makeBlenderZip(root, fakeBlender) {
  const folder = path.join(root, 'zip', 'blender-5.2.2-windows-x64');
  mkdirSync(folder, { recursive: true });
  copyFileSync(fakeBlender, path.join(folder, 'blender.exe'));
  chmodSync(path.join(folder, 'blender.exe'), 0o755);
  writeFileSync(path.join(folder, 'fake_blender.json'), JSON.stringify({ version_text: 'Blender 5.2.2\n' }));
  const zip = path.join(root, 'blender-5.2.2-windows-x64.zip');
  execFileSync('bsdtar', ['--format', 'zip', '-cf', zip, '-C', path.join(root, 'zip'), 'blender-5.2.2-windows-x64']);
  return zip;
}

// fake_download serving the zip; resolves with { port, stop }.
export async function startDownloadServer(fakeDownload, zip) {
  const server = spawn(fakeDownload, ['--serve', `${urlPath}=${zip}`], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  const port = await within(30000, new Promise((resolve, reject) => {
    server.stdout.on('data', (chunk) => {
      out += chunk;
      const match = /PORT (\d+)/.exec(out);
      if (match) resolve(Number(match[1]));
    });
    server.on('exit', (code) => reject(new Error(`fake_download exited with ${code}`)));
  }), 'fake_download to listen');
  return { port, stop: () => server.kill('SIGTERM') };
}

// The manifest naming the served zip with its digest; returns the editor environment that uses it.
export function downloadEnvironment(work, zip, port, fakeWindows) {
  const bytes = readFileSync(zip);
  const manifest = path.join(work, 'manifest.json');
  writeFileSync(manifest, JSON.stringify({
    url: `http://127.0.0.1:${port}${urlPath}`,
    sha256: createHash('sha256').update(bytes).digest('hex'),
    size_bytes: bytes.length,
    version: '5.2.2',
    executable_rel_path: 'blender-5.2.2-windows-x64/blender.exe',
  }));
  return {
    DRAVIK_BLENDER_DOWNLOAD_MANIFEST: manifest,
    SystemRoot: fakeWindows,
    PATH: `${fakeWindows}:${process.env.PATH ?? '/usr/bin:/bin'}`,
  };
}

// The editor on a copy of the project under root; resolves with what withEditorClient takes.
export async function startEditorOnProjectCopy(editorBin, project, root, extraArgs, extraEnv) {
  const copy = path.join(root, path.basename(path.dirname(project)));
  cpSync(path.dirname(project), copy, { recursive: true });
  const port = await freePort();
  return { port, ...startEditor(editorBin, path.join(copy, path.basename(project)), port, root, extraArgs, extraEnv) };
}

export const autoApprove = '-ini:Dravik:[/Script/TessaronCore.TessaronSettings]:bBlenderAutoApproveDownload=True';
