// A project laid out as users lay theirs out, seen by the official MCP SDK: Saved/, Intermediate/, Content/Python and
// .claude moved to another disk and linked back into the project (a junction on Windows). execute_script, the
// toolset verbs, the persisted tools' load at start, a render, a fal generation job, a cut-out of that job's own
// cut-out, a local image copied into the linked Saved/ and the skills setup all work through the links. Beside them
// the planted-link rows that keep holding: a link at a written file's own name is never written through, and the
// scripts prune in the linked Saved/ spares the user's own files; a link at a local image's own name is not sent
// on, and a linked Content/Python whose disk is gone is named, not skipped quietly.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, lstatSync, mkdirSync, readFileSync, readdirSync, renameSync, symlinkSync, utimesSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { assetQuery, pollJob, startFalSession } from './fal_session.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const fakeBin = process.env.DRAVIK_FAKE_FAL_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

// Below the project, moved to the disk (under the name after the arrow) with a link left in their place.
const LINKED = [['Saved', 'Saved'], ['Intermediate', 'Intermediate'], ['Content/Python', 'Python'], ['.claude', 'claude']];
const KEPT_SCRIPTS = 1000;

function ownScriptName(index) {
  return `old_script_1767225600_${index}.py`;
}

// The layout, and what the user already keeps there: a full folder of earlier scripts with the user's own files
// beside them (older than any script), a tool file elsewhere that a planted link names, Claude settings.
function layOut(copy, root) {
  const disk = path.join(root, 'disk');
  for (const [below, name] of LINKED) {
    mkdirSync(path.join(copy, below), { recursive: true });
    mkdirSync(disk, { recursive: true });
    renameSync(path.join(copy, below), path.join(disk, name));
    symlinkSync(path.join(disk, name), path.join(copy, below), 'dir');
  }
  const scripts = path.join(disk, 'Saved', 'Tessaron', 'PythonScripts');
  mkdirSync(scripts, { recursive: true });
  for (let index = 0; index < KEPT_SCRIPTS; ++index) {
    const file = path.join(scripts, ownScriptName(index));
    writeFileSync(file, 'pass\n');
    utimesSync(file, new Date(Date.UTC(2026, 0, 1, 0, 0, index)), new Date(Date.UTC(2026, 0, 1, 0, 0, index)));
  }
  for (const own of ['Mine.py', 'helper_tool.py', 'notes.txt']) {
    writeFileSync(path.join(scripts, own), "# the user's own\n");
    utimesSync(path.join(scripts, own), new Date(Date.UTC(2020, 0, 1)), new Date(Date.UTC(2020, 0, 1)));
  }
  writeFileSync(path.join(disk, 'claude', 'settings.local.json'), '{"mine": true}\n');
  mkdirSync(path.join(root, 'elsewhere'), { recursive: true });
  writeFileSync(path.join(root, 'elsewhere', 'planted.py'), "# the user's own tool, kept elsewhere\n");
  symlinkSync(path.join(root, 'elsewhere', 'planted.py'), path.join(disk, 'Python', 'DravikToolsets', 'planted.py'));
}

test('the user\'s linked Saved/, Intermediate/, Content/Python and .claude through the MCP SDK', { timeout: 280000 }, async (t) => {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(fakeBin, 'DRAVIK_FAKE_FAL_BIN must name the fake_fal program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');

  const session = await startFalSession({ editorBin, fakeBin, project, prefix: 'dravik-linked-folders-', prepare: layOut });
  const { client, copy, root } = session;
  const disk = path.join(root, 'disk');
  const call = async (tool, action, params) => {
    const reply = await client.callTool({ name: tool, arguments: { action, params } });
    const text = reply.content?.[0]?.text ?? '';
    assert.equal(reply.isError === true, false, `${tool} ${action}: ${text}`);
    return JSON.parse(text);
  };
  let script;
  let cutout;

  const rows = [
    ['the persisted tools load at start through the linked Content/Python and Saved/', async () => {
      const deadline = Date.now() + 30000;
      for (;;) {
        const reply = await client.callTool({ name: 'toolset_query', arguments: { action: 'word_count', params: { text: 'to be or not to be' } } });
        if (!reply.isError) {
          assert.deepEqual(JSON.parse(reply.content[0].text), { words: 6, distinct: 4 });
          break;
        }
        assert.ok(Date.now() < deadline, `word_count never loaded: ${reply.content[0].text}\n${session.log}`);
        await sleep(200);
      }
    }],
    ['execute_script writes and runs its script in the linked Saved/', async () => {
      script = await call('python_query', 'execute_script', { code: "print('through the link')\n", description: 'Linked check' });
      assert.equal(script.had_python_error, false, script.output);
      assert.match(script.output, /through the link/);
      assert.equal(path.dirname(script.script_path), path.join(copy, 'Saved', 'Tessaron', 'PythonScripts'));
      assert.equal(readFileSync(path.join(disk, 'Saved', 'Tessaron', 'PythonScripts', path.basename(script.script_path)), 'utf8'), "\uFEFFprint('through the link')\n");
    }],
    ['the scripts prune in the linked Saved/ takes the oldest script, never the user\'s files', async () => {
      const scripts = path.join(disk, 'Saved', 'Tessaron', 'PythonScripts');
      assert.equal(existsSync(path.join(scripts, ownScriptName(0))), false, 'the oldest script made room');
      assert.equal(existsSync(path.join(scripts, ownScriptName(1))), true);
      for (const own of ['Mine.py', 'helper_tool.py', 'notes.txt']) assert.equal(readFileSync(path.join(scripts, own), 'utf8'), "# the user's own\n", own);
    }],
    ['toolset register persists through the linked Content/Python', async () => {
      const registered = await call('toolset_query', 'register', {
        code: "@dravik_tool(name='shout', params={'text': {'type': 'string', 'required': True}})\ndef shout(params):\n    return params['text'].upper()\n",
      });
      assert.equal(registered.persisted, true, registered.not_persisted_reason);
      assert.equal(registered.path, path.join(copy, 'Content', 'Python', 'DravikToolsets', 'shout.py'));
      assert.ok(existsSync(path.join(disk, 'Python', 'DravikToolsets', 'shout.py')));
      assert.deepEqual(await call('toolset_query', 'shout', { text: 'hi' }), { result: 'HI' });
    }],
    ['toolset register for the session only goes through the linked Saved/', async () => {
      const registered = await call('toolset_query', 'register', {
        code: "@dravik_tool(name='whisper', params={'text': {'type': 'string'}})\ndef whisper(params):\n    return params['text'].lower()\n",
        persist: false,
      });
      assert.equal(registered.persisted, false);
      assert.match(registered.not_persisted_reason, /^persist was false/);
      assert.deepEqual(await call('toolset_query', 'whisper', { text: 'HI' }), { result: 'hi' });
    }],
    ['toolset reload reads every tool through the links', async () => {
      const reloaded = await call('toolset_query', 'reload', {});
      assert.deepEqual(reloaded.reloaded.slice().sort(), ['shout', 'word_count']);
      // The file a link planted at a tool's own name leads to is no tool: reported, and nothing else fails.
      assert.deepEqual(reloaded.errors.map((error) => error.file), ['planted.py']);
    }],
    ['a link planted at a persisted tool\'s own name is not written through, and the reply says why', async () => {
      const registered = await call('toolset_query', 'register', { code: "@dravik_tool(name='planted')\ndef planted(params):\n    return 1\n" });
      assert.equal(registered.persisted, false);
      assert.match(registered.not_persisted_reason, /planted\.py' is a symbolic link/);
      assert.match(registered.not_persisted_reason, /remove the link/);
      assert.equal(readFileSync(path.join(root, 'elsewhere', 'planted.py'), 'utf8'), "# the user's own tool, kept elsewhere\n");
      assert.ok(lstatSync(path.join(disk, 'Python', 'DravikToolsets', 'planted.py')).isSymbolicLink());
    }],
    ['a render writes its frames into the linked Saved/', async () => {
      const folder = path.join(copy, 'Saved', 'MovieRenders', 'Linked');
      const started = await call('sequencer_query', 'render_sequence', {
        sequence_path: '/Game/Cinematics/LS_Intro', output_directory: folder, resolution_x: 32, resolution_y: 18, start_frame: 0, end_frame: 3,
      });
      const job = await pollJob(client, started.async_job_id, { timeoutMs: 60000 });
      assert.equal(job.status, 'completed', JSON.stringify(job));
      assert.deepEqual(readdirSync(path.join(disk, 'Saved', 'MovieRenders', 'Linked')).sort(), ['LS_Intro.0000.png', 'LS_Intro.0001.png', 'LS_Intro.0002.png']);
    }],
    ['a generation job stages in the linked Intermediate/ and imports', async () => {
      const cut = await assetQuery(client, 'remove_background', { texture_path: '/Game/Demo/T_Checker' });
      const job = await pollJob(client, cut.job_id);
      assert.equal(job.status, 'completed', JSON.stringify(job));
      assert.equal(job.result.asset_path, '/Game/Generated/Images/T_Checker_NoBG');
      assert.equal(readFileSync(job.result.local_image_path).subarray(1, 4).toString(), 'PNG');
      assert.ok(existsSync(path.join(disk, 'Intermediate', 'TessaronAssetGen')), 'the job staged where the link leads');
      cutout = job.result.local_image_path;
    }],
    ['the cut-out in the linked Intermediate/ is taken as the next job\'s image', async () => {
      assert.ok(cutout.startsWith(path.join(copy, 'Intermediate') + path.sep), cutout);
      const again = await assetQuery(client, 'remove_background', { image: cutout });
      const job = await pollJob(client, again.job_id);
      assert.equal(job.status, 'completed', JSON.stringify(job));
      assert.equal(job.result.asset_path, '/Game/Generated/Images/cutout_NoBG');
    }],
    ['the skills are set up in the linked .claude, beside the user\'s settings', async () => {
      assert.deepEqual(readdirSync(path.join(disk, 'claude', 'skills')).sort(), ['dravik-editor-tools', 'dravik-sequencer']);
      assert.equal(readFileSync(path.join(disk, 'claude', 'settings.local.json'), 'utf8'), '{"mine": true}\n');
      assert.doesNotMatch(session.log, /Dravik skills: (PartiallyFailed|Failed)/);
    }],
    ['a local image copied into the linked Saved/ is sent on', async () => {
      const image = path.join(copy, 'Saved', 'Imports', 'ref.png');
      mkdirSync(path.dirname(image), { recursive: true });
      writeFileSync(image, readFileSync(cutout));
      const queued = await assetQuery(client, 'remove_background', { image: 'Saved/Imports/ref.png' });
      const job = await pollJob(client, queued.job_id);
      assert.equal(job.status, 'completed', JSON.stringify(job));
      assert.equal(job.result.asset_path, '/Game/Generated/Images/ref_NoBG');
    }],
    ['a link at a local image\'s own name is not sent on, and the refusal names the link', async () => {
      const planted = path.join(copy, 'Saved', 'Imports', 'planted.png');
      symlinkSync(path.join(disk, 'Saved', 'Imports', 'ref.png'), planted);
      const queued = await assetQuery(client, 'remove_background', { image: 'Saved/Imports/planted.png' });
      const job = await pollJob(client, queued.job_id);
      assert.equal(job.status, 'failed', JSON.stringify(job));
      assert.ok(job.error.includes(`names the symbolic link '${planted}'`), job.error);
      assert.match(job.error, /never through a link at its own name: name a file inside '.*' that is no link \(a copy of what the link leads to will do\)/);
    }],
    ['reload names the linked Content/Python when the disk it leads to is gone', async () => {
      renameSync(path.join(disk, 'Python'), path.join(disk, 'Python-unmounted'));
      try {
        const reloaded = await call('toolset_query', 'reload', {});
        assert.deepEqual(reloaded.reloaded, []);
        assert.equal(reloaded.errors.length, 1, JSON.stringify(reloaded));
        assert.match(reloaded.errors[0].error, new RegExp(`^'${path.join(copy, 'Content', 'Python')}' is a symbolic link that leads to no folder`));
        assert.match(reloaded.errors[0].error, /make it lead to a folder, or remove it/);
      } finally {
        renameSync(path.join(disk, 'Python-unmounted'), path.join(disk, 'Python'));
      }
      assert.deepEqual((await call('toolset_query', 'reload', {})).reloaded.slice().sort(), ['shout', 'word_count']);
    }],
    ['every link the user made is still a link', async () => {
      for (const [below] of LINKED) assert.ok(lstatSync(path.join(copy, below)).isSymbolicLink(), below);
    }],
  ];

  try {
    for (const [name, row] of rows) {
      await t.test(name, async () => {
        try {
          await row();
        } catch (error) {
          error.message += `\n--- editor stderr ---\n${session.log}`;
          throw error;
        }
      });
    }
  } finally {
    await session.stop();
  }
});
