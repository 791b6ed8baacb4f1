// What the Blender SDK tests with several projects of one user share: copies of the example project, a stand-in
// editor on each with a connected client, and what an agent asks a Blender's scene.
import { cpSync, mkdirSync, renameSync } from 'node:fs';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { stopEditor, waitForHealth, within } from './editor_process.mjs';
import { processRuns, startEditorWithBlender } from './blender_session.mjs';
import { blenderCaller } from './blender_scene_session.mjs';

export const objectNames = "import bpy\noutputs = {'names': sorted(o.name for o in bpy.data.objects)}\n";
export const addCube = (name) => `import bpy\nbpy.ops.mesh.primitive_cube_add()\nbpy.context.object.name = '${name}'\n`;

// A copy of the example project (the .uproject project) in folder, its project file named fileName.
export function copyProject(project, folder, fileName) {
  const copy = path.join(folder, path.basename(path.dirname(project)));
  mkdirSync(folder, { recursive: true });
  cpSync(path.dirname(project), copy, { recursive: true });
  const projectFile = path.join(copy, fileName);
  if (fileName !== path.basename(project)) renameSync(path.join(copy, path.basename(project)), projectFile);
  return projectFile;
}

// One editor on projectFile with a connected client; editors under one root share one user's per-user folder and
// token, the display and the Blender ports.
export async function openEditor(editorBin, projectFile, root, display, ports, name) {
  const started = await startEditorWithBlender(editorBin, projectFile, root, display, ports);
  try {
    await waitForHealth(started.port, started.editor);
    const client = new Client({ name, version: '1.0.0' });
    await within(30000, client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${started.port}/mcp`))), 'initialize');
    return { ...started, client, call: blenderCaller(client) };
  } catch (error) {
    console.error(started.log());
    await stopEditor(started.editor, started.log).catch(() => {});
    throw error;
  }
}

export async function closeEditor(opened) {
  await opened.client.close().catch(() => {});
  await stopEditor(opened.editor, opened.log);
}

// The names of the objects in the scene of the Blender the editor behind call uses (extra: more parameters).
export async function namesIn(call, extra = {}) {
  const listed = await call('execute_blender_code', { code: objectNames, ...extra });
  if (listed.status !== 'completed') throw new Error(`the scene could not be read: ${JSON.stringify(listed)}`);
  return listed.result.outputs.names;
}

// Whatever a test started and did not close, killed at its end whatever happened: editors, other children, and the
// Blenders by process id.
export function killLeftovers({ editors = [], children = [], pids = [] }) {
  for (const editor of editors) {
    if (editor.editor.exitCode === null) editor.editor.kill('SIGKILL');
  }
  for (const child of children) {
    if (child.exitCode === null) child.kill('SIGKILL');
  }
  for (const pid of pids) {
    if (processRuns(pid)) process.kill(pid, 'SIGKILL');
  }
}
