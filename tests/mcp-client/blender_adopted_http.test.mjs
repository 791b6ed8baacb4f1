// A Blender an editor adopted is known by its process, not by its port, through the official MCP TypeScript SDK with
// Debian's Blender on a virtual display and two stand-in editors of two projects of one user:
// - project A's editor restarts and adopts A's window; the user closes it; B's window, or B's headless worker, takes
//   the port it had: A's calls never reach B's Blender (B's scene is left as it was), A's status no longer lists it, and
//   A's calls that may start a window start A's own;
// - after a restart, a stop quits A's window as it did before the restart, and the next launch starts a fresh one;
//   also when the process id of the editor that started it has gone to another process since;
// - after a restart, a stop as the first call leaves running the user's Blender that took the port of A's closed window
//   and got its process id (the note names the window by its process id and its process's start);
// - after a restart, A's launch takes A's own window before a Blender the user started on a lower port.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { blenderPortEnv, bridgePortRange, processRuns, realBlender, startVirtualDisplay, waitFor } from './blender_session.mjs';
import { addCube, closeEditor, copyProject as copyExample, killLeftovers, namesIn as namesInScene, openEditor as openExampleEditor } from './blender_projects_session.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;
const bridgeScript = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'Resources', 'Blender', 'dravik_bridge.py');

const copyProject = (folder, fileName) => copyExample(project, folder, fileName);
const openEditor = (projectFile, root, display, ports, name) => openExampleEditor(editorBin, projectFile, root, display, ports, name);
// What the window the call reaches holds, never starting one.
const namesIn = (call) => namesInScene(call, { auto_launch: false });

// The sessions A's status lists, as "<kind> <state> <port>".
async function listed(call) {
  return (await call('status')).sessions.map((s) => `${s.kind} ${s.state} ${s.port}`);
}

function portFree(port) {
  return new Promise((resolve) => {
    const server = createServer();
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });
}

// Something of the user's that holds a port for a while (no Blender).
function holdPort(port) {
  return new Promise((resolve, reject) => {
    const server = createServer((socket) => socket.destroy());
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(() => new Promise((done) => { server.close(() => done()); })));
  });
}

// A Blender the user starts with the bridge as an add-on (it names no project) on port, knowing the user's token
// from the per-user folder the editors share.
function startUsersBlender(root, display, ports, port) {
  return spawn(realBlender, ['--factory-startup', '--python', bridgeScript, '--', '--mode', 'gui', '--port', String(port), '--port-max', String(port),
    '--log-file', path.join(root, `users-blender-${port}.log`)], {
    stdio: 'ignore',
    env: { PATH: process.env.PATH ?? '/usr/bin:/bin', HOME: root, LOCALAPPDATA: path.join(root, 'localappdata'), DISPLAY: display, ...ports },
  });
}

// One scene of the test: a root of its own with project A's and project B's copies, both editors' Blenders on ports
// of its own; every editor, Blender and process it started is closed at the end, whatever happened.
async function withTwoProjects(display, body) {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');
  const root = mkdtempSync(path.join(tmpdir(), 'dravik-blender-adopted-'));
  const blenders = new Set();
  const children = [];
  const opened = [];
  const remember = (result) => { if (result?.pid) blenders.add(result.pid); return result; };
  try {
    const fileA = copyProject(path.join(root, 'project-a'), 'DemoProject.uproject');
    const fileB = copyProject(path.join(root, 'project-b'), 'OtherGame.uproject');
    const ports = await blenderPortEnv();
    const [firstPort] = bridgePortRange(ports);
    const open = async (file, name) => { const editor = await openEditor(file, root, display, ports, name); opened.push(editor); return editor; };
    // A's window, left open across A's restart and adopted by A's next launch: the restarted editor and the window.
    const adoptAsWindow = async (a, cube) => {
      const launched = remember((await a.call('launch')).result);
      assert.equal(launched.kind, 'gui');
      assert.equal(launched.port, firstPort, 'A\'s window did not take the first port');
      assert.equal((await a.call('execute_blender_code', { code: addCube(cube) })).status, 'completed');
      await closeEditor(a);
      const again = await open(fileA, 'dravik-a-restarted');
      const adopted = await again.call('launch');
      assert.equal(adopted.status, 'completed', JSON.stringify(adopted));
      assert.equal(adopted.result.kind, 'external');
      assert.equal(adopted.result.already_running, true);
      assert.equal(adopted.result.port, launched.port);
      return { a: again, window: launched };
    };
    // A's window, left open by A's editor, which is closed: the window and the note the editor wrote of it.
    const notePath = path.join(path.dirname(fileA), 'Saved', 'Dravik', 'Blender', 'gui_window.json');
    const leaveWindowOfA = async () => {
      const a = await open(fileA, 'dravik-a');
      const window = remember((await a.call('launch')).result);
      assert.equal(window.kind, 'gui');
      await closeEditor(a);
      return { a, window, note: JSON.parse(readFileSync(notePath, 'utf8')) };
    };
    const userCloses = async (window) => {
      process.kill(window.pid, 'SIGTERM');
      await waitFor(() => !processRuns(window.pid), 60000, 'the window to close');
      await waitFor(() => portFree(window.port), 60000, 'the window\'s port to be free');
    };
    await body({ root, ports, firstPort, fileA, fileB, open, remember, children, adoptAsWindow, notePath, leaveWindowOfA, userCloses });
    for (const editor of opened) {
      if (editor.editor.exitCode === null) await closeEditor(editor);
    }
  } catch (error) {
    for (const editor of opened) console.error(editor.log());
    throw error;
  } finally {
    killLeftovers({ editors: opened, children, pids: blenders });
    rmSync(root, { recursive: true, force: true });
  }
}

let display = null;
before(async () => { display = await startVirtualDisplay(); });
after(async () => { if (display) await display.stop(); });

test('the port of A\'s adopted window, taken by B\'s window, gets none of A\'s calls', { timeout: 600000 }, async () => {
  await withTwoProjects(display.display, async ({ fileA, fileB, open, remember, adoptAsWindow, userCloses }) => {
    const b = await open(fileB, 'dravik-b');
    const { a, window } = await adoptAsWindow(await open(fileA, 'dravik-a'), 'CubeOfA');
    await userCloses(window);
    const windowB = remember((await b.call('launch')).result);
    assert.equal(windowB.kind, 'gui');
    assert.equal(windowB.port, window.port, 'B\'s window did not take the port A\'s had');
    assert.equal((await b.call('execute_blender_code', { code: addCube('CubeOfB') })).status, 'completed');

    assert.ok(!(await listed(a.call)).includes(`external ready ${windowB.port}`), 'A lists B\'s window as its own');
    const refused = await a.call('execute_blender_code', { code: addCube('IntruderOfA'), auto_launch: false });
    assert.equal(refused.status, 'failed', JSON.stringify(refused));
    assert.match(JSON.stringify(refused), /No interactive Blender session/);
    const pulled = await a.call('pull_from_blender', { destination: '/Game/Pulled', format: 'glb' }, { expectError: true });
    assert.match(pulled, /No interactive Blender session|has quit/, pulled);
    // A send may start a window: A's own, and the cleared scene is that one's.
    const sent = await a.call('send_to_blender', { assets: '/Game/Demo/SM_Crate', clear_scene: true });
    assert.ok(sent.imported?.[0]?.objects?.length >= 1, JSON.stringify(sent));
    const ownOfA = (await a.call('status')).sessions;
    assert.equal(ownOfA.length, 1, JSON.stringify(ownOfA));
    assert.equal(ownOfA[0].kind, 'gui');
    assert.notEqual(ownOfA[0].port, windowB.port);
    remember(ownOfA[0]);
    assert.equal((await a.call('execute_blender_code', { code: addCube('IntruderOfA') })).status, 'completed');
    assert.deepEqual(await namesIn(b.call), ['CubeOfB', 'Camera', 'Cube', 'Light'].sort(), 'A\'s calls changed B\'s scene');
    assert.ok((await namesIn(a.call)).includes('IntruderOfA'), 'A\'s call went elsewhere');
    assert.deepEqual((await a.call('stop', { which: 'all' })).stopped, ['gui']);
    assert.deepEqual((await b.call('stop', { which: 'all' })).stopped, ['gui']);
  });
});

test('the port of A\'s adopted window, taken by B\'s headless worker, runs none of A\'s code', { timeout: 600000 }, async () => {
  await withTwoProjects(display.display, async ({ fileA, fileB, open, remember, adoptAsWindow, userCloses }) => {
    const b = await open(fileB, 'dravik-b');
    const { a, window } = await adoptAsWindow(await open(fileA, 'dravik-a'), 'CubeOfA');
    await userCloses(window);
    const analyzed = await b.call('analyze_mesh', { input: '/Game/Demo/SM_Crate' });
    assert.equal(analyzed.triangles, 12);
    const workerB = remember((await b.call('status')).sessions.find((s) => s.kind === 'worker'));
    assert.ok(workerB, 'B has no worker');
    assert.equal(workerB.port, window.port, 'B\'s worker did not take the port A\'s window had');
    assert.ok(!(await listed(a.call)).includes(`external ready ${workerB.port}`), 'A lists B\'s worker as its Blender');
    const notRun = await a.call('execute_blender_code', { code: "outputs = {'ran': True}\n", auto_launch: false });
    assert.equal(notRun.status, 'failed', JSON.stringify(notRun));
    assert.match(JSON.stringify(notRun), /No interactive Blender session/);
    assert.deepEqual((await b.call('stop', { which: 'all' })).stopped, ['worker']);
    await waitFor(() => !processRuns(workerB.pid), 60000, 'B\'s worker to quit');
  });
});

test('a stop after A\'s restart quits A\'s window, also as the first call, and the next launch starts a fresh one', { timeout: 600000 }, async () => {
  await withTwoProjects(display.display, async ({ fileA, open, remember, adoptAsWindow }) => {
    const { a, window } = await adoptAsWindow(await open(fileA, 'dravik-a'), 'CubeOfA');
    assert.deepEqual((await a.call('stop', { which: 'all' })).stopped, ['gui']);
    await waitFor(() => !processRuns(window.pid), 60000, 'A\'s window to quit on the stop');
    const fresh = remember((await a.call('launch', { factory_startup: true })).result);
    assert.equal(fresh.kind, 'gui', JSON.stringify(fresh));
    assert.equal(fresh.already_running, undefined);
    assert.ok(!(await namesIn(a.call)).includes('CubeOfA'), 'the launch found the old window');
    // A stop as the first call after the next restart quits it too, found by the note A's editor wrote.
    await closeEditor(a);
    const again = await open(fileA, 'dravik-a-restarted-again');
    assert.deepEqual((await again.call('stop', { which: 'all' })).stopped, ['gui']);
    await waitFor(() => !processRuns(fresh.pid), 60000, 'the fresh window to quit on the first call after the restart');
  });
});

test('a stop as the first call after A\'s restart quits A\'s window though another process has the id of the editor that started it', { timeout: 600000 }, async () => {
  await withTwoProjects(display.display, async ({ fileA, open, children, notePath, leaveWindowOfA }) => {
    // The note names the editor by its process id and its process's start; the system then hands that id to a
    // process that started later (here a sleep given the id in the note, the editor's start kept).
    const { a, window, note } = await leaveWindowOfA();
    assert.equal(note.editor_pid, a.editor.pid, JSON.stringify(note));
    assert.match(note.editor_start, /^[0-9]+$/, JSON.stringify(note));
    const holder = spawn('sleep', ['600'], { stdio: 'ignore' });
    children.push(holder);
    writeFileSync(notePath, JSON.stringify({ ...note, editor_pid: holder.pid }));
    const again = await open(fileA, 'dravik-a-restarted');
    assert.deepEqual((await again.call('stop', { which: 'all' })).stopped, ['gui']);
    await waitFor(() => !processRuns(window.pid), 60000, 'A\'s window to quit on the stop');
    assert.equal(holder.exitCode, null, 'the process with the editor\'s old id was touched');
  });
});

test('a stop as the first call after A\'s restart leaves running the user\'s Blender that took the port and the id of A\'s closed window', { timeout: 600000 }, async () => {
  await withTwoProjects(display.display, async ({ root, ports, fileA, open, children, notePath, leaveWindowOfA, userCloses }) => {
    const { window, note } = await leaveWindowOfA();
    assert.equal(note.pid, window.pid, JSON.stringify(note));
    assert.match(note.start, /^[0-9]+$/, JSON.stringify(note));
    await userCloses(window);
    const users = startUsersBlender(root, display.display, ports, window.port);
    children.push(users);
    await waitFor(async () => !(await portFree(window.port)), 120000, 'the user\'s Blender to listen');
    // The system hands the closed window's process id to the user's Blender (here the note is given its id, the
    // window's start kept).
    writeFileSync(notePath, JSON.stringify({ ...note, pid: users.pid }));
    const again = await open(fileA, 'dravik-a-restarted');
    assert.deepEqual((await again.call('stop', { which: 'all' })).stopped, []);
    // Still there, and still the user's: a launch uses it, and a stop only disconnects it.
    const found = await again.call('launch');
    assert.equal(found.status, 'completed', JSON.stringify(found));
    assert.equal(found.result.kind, 'external');
    assert.equal(found.result.port, window.port);
    assert.match(found.result.note, /blender\.stop only disconnects it/);
    assert.deepEqual((await again.call('stop', { which: 'all' })).stopped, ['external (disconnected, not quit)']);
    assert.equal(users.exitCode, null, 'the user\'s Blender was quit');
  });
});

test('after A\'s restart, A\'s launch takes A\'s window before the user\'s Blender on a lower port', { timeout: 600000 }, async () => {
  await withTwoProjects(display.display, async ({ root, ports, firstPort, fileA, open, remember, children }) => {
    let a = await open(fileA, 'dravik-a');
    // Something of the user's holds the first port while A's window starts; the user's Blender takes it after.
    const release = await holdPort(firstPort);
    const windowA = remember((await a.call('launch')).result);
    assert.equal(windowA.port, firstPort + 1);
    assert.equal((await a.call('execute_blender_code', { code: addCube('CubeOfA') })).status, 'completed');
    await release();
    const users = startUsersBlender(root, display.display, ports, firstPort);
    children.push(users);
    await waitFor(async () => !(await portFree(firstPort)), 120000, 'the user\'s Blender to listen');
    await closeEditor(a);
    a = await open(fileA, 'dravik-a-restarted');
    const found = await a.call('launch');
    assert.equal(found.status, 'completed', JSON.stringify(found));
    assert.equal(found.result.kind, 'external');
    assert.equal(found.result.port, windowA.port, 'A\'s launch took the user\'s Blender before its own window');
    assert.ok((await namesIn(a.call)).includes('CubeOfA'), 'A finds another scene than its own');
    assert.deepEqual((await a.call('stop', { which: 'all' })).stopped, ['gui']);
    await waitFor(() => !processRuns(windowA.pid), 60000, 'A\'s window to quit');
    assert.equal(users.exitCode, null, 'the user\'s Blender was quit');
  });
});
