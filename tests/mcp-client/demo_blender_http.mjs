// The Blender step of scripts/demo, with the official MCP TypeScript SDK: a second stand-in editor on a copy
// of the example project finds Debian's Blender (DRAVIK_BLENDER), starts it with its window on a virtual
// display connected through the bridge add-on, lists it and stops it.
//
//   node demo_blender_http.mjs --editor <dravik_standin_editor> --project <.uproject>
import { cpSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { withEditorClient } from './editor_process.mjs';
import { askBlender, startEditorWithBlender, startVirtualDisplay } from './blender_session.mjs';
import { pollJob } from './fal_session.mjs';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, value, index, all) => (index % 2 ? pairs : [...pairs, [value, all[index + 1]]]), []));
if (!args['--editor'] || !args['--project']) throw new Error('usage: demo_blender_http.mjs --editor <dravik_standin_editor> --project <.uproject>');

const display = await startVirtualDisplay();
const root = mkdtempSync(path.join(tmpdir(), 'dravik-demo-blender-'));
const copy = path.join(root, path.basename(path.dirname(args['--project'])));
cpSync(path.dirname(args['--project']), copy, { recursive: true });
const started = await startEditorWithBlender(args['--editor'], path.join(copy, path.basename(args['--project'])), root, display.display);
console.log(`Blender's window goes to the virtual display ${display.display}; the editor runs on a copy in ${copy}`);
try {
  await withEditorClient(started, started.port, root, 'dravik-demo-blender', async (client) => {
    const blender = async (action, params = {}) => {
      // A call refused while Blender starts in the background is asked again.
      const result = await askBlender(client, action, params);
      const { text } = result;
      if (result.isError) throw new Error(`blender_query ${action}: ${text}`);
      console.log(`blender_query ${action} ${JSON.stringify(params)}\n  -> ${text}`);
      return JSON.parse(text);
    };
    await blender('status');
    // The launch answers at once with a job; the window comes up in the background.
    const launch = await blender('launch');
    await blender('status');
    const launched = await pollJob(client, launch.job_id, { timeoutMs: 300000, onChange: (line) => console.log(`  dravik_get_async_job -> ${line}`) });
    if (launched.status !== 'completed') throw new Error(`launch: ${JSON.stringify(launched)}`);
    await blender('status');
    await blender('stop', { which: 'gui' });
  });
} finally {
  await display.stop();
}
