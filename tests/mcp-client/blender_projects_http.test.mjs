// Two projects of one user, and two checkouts of one project, open at once, through the official MCP TypeScript SDK
// with Debian's Blender on a virtual display: each agent's launch starts and uses a window of its own project, and
// never the other's (its scene, its stop); after both editors restart, each launch uses the window its own project
// left open, said to be already running, with its own scene in it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { blenderPortEnv, processRuns, startVirtualDisplay, waitFor } from './blender_session.mjs';
import { addCube, closeEditor, copyProject as copyExample, killLeftovers, namesIn, openEditor as openExampleEditor } from './blender_projects_session.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

const copyProject = (folder, fileName) => copyExample(project, folder, fileName);
const openEditor = (projectFile, root, display, ports, name) => openExampleEditor(editorBin, projectFile, root, display, ports, name);

const variants = [
  { name: 'two projects', files: ['DemoProject.uproject', 'OtherGame.uproject'] },
  { name: 'two checkouts of one project', files: ['DemoProject.uproject', 'DemoProject.uproject'] },
];

test('each project uses only its own Blender window, before and after its editor restarts, with a real Blender', { timeout: 900000 }, async () => {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');
  assert.equal(path.basename(project), variants[0].files[0], 'the example project file was renamed');
  const display = await startVirtualDisplay();
  // Every Blender a launch reported, closed at the end whatever happened.
  const blenders = new Set();
  const opened = [];
  try {
    for (const variant of variants) {
      const root = mkdtempSync(path.join(tmpdir(), 'dravik-blender-projects-'));
      try {
        const files = [copyProject(path.join(root, 'checkout-a'), variant.files[0]), copyProject(path.join(root, 'checkout-b'), variant.files[1])];
        const ports = await blenderPortEnv();
        // Both open at once, as one user works.
        let [a, b] = [await openEditor(files[0], root, display.display, ports, 'dravik-a'), await openEditor(files[1], root, display.display, ports, 'dravik-b')];
        opened.push(a, b);

        const launchedA = await a.call('launch');
        if (launchedA.result?.pid) blenders.add(launchedA.result.pid);
        assert.equal(launchedA.status, 'completed', `${variant.name}: ${JSON.stringify(launchedA)}`);
        assert.equal(launchedA.result.kind, 'gui');
        assert.equal((await a.call('execute_blender_code', { code: addCube('CubeOfA') })).status, 'completed');

        // B's launch starts B's own window beside A's, never A's.
        const launchedB = await b.call('launch');
        if (launchedB.result?.pid) blenders.add(launchedB.result.pid);
        assert.equal(launchedB.status, 'completed', `${variant.name}: ${JSON.stringify(launchedB)}`);
        assert.equal(launchedB.result.kind, 'gui', `${variant.name}: B was given A's window: ${JSON.stringify(launchedB.result)}`);
        assert.equal(launchedB.result.already_running, undefined);
        assert.notEqual(launchedB.result.port, launchedA.result.port);
        assert.ok(!(await namesIn(b.call)).includes('CubeOfA'), `${variant.name}: B works in A's scene`);
        assert.equal((await b.call('execute_blender_code', { code: addCube('CubeOfB') })).status, 'completed');
        const namesOfA = await namesIn(a.call);
        assert.ok(namesOfA.includes('CubeOfA') && !namesOfA.includes('CubeOfB'), `${variant.name}: A's scene is ${namesOfA}`);

        // B's stop quits B's window only; B's next launch starts another of B's own.
        assert.deepEqual((await b.call('stop', { which: 'all' })).stopped, ['gui']);
        await waitFor(() => !processRuns(launchedB.result.pid), 60000, 'B\'s window to quit');
        assert.ok(processRuns(launchedA.result.pid), `${variant.name}: A's window was quit by B's stop`);
        const againB = await b.call('launch');
        if (againB.result?.pid) blenders.add(againB.result.pid);
        assert.equal(againB.status, 'completed', JSON.stringify(againB));
        assert.equal(againB.result.kind, 'gui', `${variant.name}: B's second launch took A's window: ${JSON.stringify(againB.result)}`);
        assert.notEqual(againB.result.pid, launchedA.result.pid);
        assert.equal((await b.call('execute_blender_code', { code: addCube('SecondCubeOfB') })).status, 'completed');

        // Both editors restart; their windows stay open, and each launch finds its own.
        await closeEditor(a);
        await closeEditor(b);
        assert.ok(processRuns(launchedA.result.pid) && processRuns(againB.result.pid), 'a window was closed with its editor');
        [b, a] = [await openEditor(files[1], root, display.display, ports, 'dravik-b2'), await openEditor(files[0], root, display.display, ports, 'dravik-a2')];
        opened.push(a, b);
        for (const [who, editor, window, cube] of [['B', b, againB.result, 'SecondCubeOfB'], ['A', a, launchedA.result, 'CubeOfA']]) {
          const found = await editor.call('launch');
          assert.equal(found.status, 'completed', `${variant.name}, ${who}: ${JSON.stringify(found)}`);
          assert.equal(found.result.kind, 'external', `${variant.name}, ${who}: ${JSON.stringify(found.result)}`);
          assert.equal(found.result.already_running, true);
          assert.equal(found.result.port, window.port, `${variant.name}: ${who} was given another project's window`);
          assert.ok((await namesIn(editor.call)).includes(cube), `${variant.name}: ${who} finds another scene than its own`);
        }
        await closeEditor(a);
        await closeEditor(b);
      } finally {
        killLeftovers({ pids: blenders });
        rmSync(root, { recursive: true, force: true });
      }
    }
  } catch (error) {
    for (const editor of opened) console.error(editor.log());
    throw error;
  } finally {
    killLeftovers({ editors: opened, pids: blenders });
    await display.stop();
  }
});
