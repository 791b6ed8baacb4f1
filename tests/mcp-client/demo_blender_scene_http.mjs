// The Blender scene step of scripts/demo, with the official MCP TypeScript SDK: Debian's Blender with its window
// on a virtual display runs agent code (one script that works, one that fails), takes a viewport screenshot and
// exports the scene; then, after stop, the plain mcp-for-blender add-on (the fake) runs code.
//
//   node demo_blender_scene_http.mjs --editor <dravik_standin_editor> --project <.uproject>
import path from 'node:path';

import { withEditorClient } from './editor_process.mjs';
import { startEditorWithBlenderOnCopy, startVirtualDisplay } from './blender_session.mjs';
import { blenderCaller, startPlainAddon } from './blender_scene_session.mjs';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, value, index, all) => (index % 2 ? pairs : [...pairs, [value, all[index + 1]]]), []));
if (!args['--editor'] || !args['--project']) throw new Error('usage: demo_blender_scene_http.mjs --editor <dravik_standin_editor> --project <.uproject>');

const display = await startVirtualDisplay();
const { root, copy, started } = await startEditorWithBlenderOnCopy(args['--editor'], args['--project'], 'dravik-demo-blender-scene-', display.display);
console.log(`Blender's window goes to the virtual display ${display.display}; the editor runs on a copy in ${copy}`);
let plain = null;
try {
  await withEditorClient(started, started.port, root, 'dravik-demo-blender-scene', async (client) => {
    const blender = blenderCaller(client, (action, params, text) => {
      console.log(`blender_query ${action} ${JSON.stringify(params)}\n  -> ${text.length > 600 ? `${text.slice(0, 600)}…` : text}`);
    });
    const show = (job) => console.log(`  job ${job.status}: ${JSON.stringify(job.result ?? job.error)}`);
    show(await blender('execute_blender_code', { code: "import bpy\nbpy.ops.mesh.primitive_cube_add()\noutputs = {'n': len(bpy.data.objects)}\n" }));
    show(await blender('execute_blender_code', { code: 'a = 1\nb = zz\n' }));
    await blender('get_viewport_screenshot', { max_size: 400 });
    await blender('export_scene', { filepath: 'Saved/Exports/scene.glb' });
    await blender('stop', { which: 'all' });
    const plainPort = Number(started.env.DRAVIK_BLENDER_PLAIN_PORT);
    plain = await startPlainAddon(path.join(root, 'plain-addon'), plainPort);
    console.log(`the plain mcp-for-blender add-on (the fake) listens on 127.0.0.1:${plainPort}`);
    show(await blender('execute_blender_code', { code: 'a = 1\nb = 2\nprint(x)\n', auto_launch: false }));
  });
} finally {
  plain?.stop();
  await display.stop();
}
