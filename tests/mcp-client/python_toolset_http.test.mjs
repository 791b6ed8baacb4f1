// python_query and toolset_query seen by the official MCP TypeScript SDK: the stand-in editor runs a
// temporary copy of the example project under a folder with a blank (as "Unreal Projects" is), with its
// persisted word_count tool, on the embedded interpreter.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { freePort, startEditor, withEditorClient } from './editor_process.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

test('python_query and toolset_query through the MCP SDK against the stand-in editor', { timeout: 240000 }, async () => {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');

  const root = mkdtempSync(path.join(tmpdir(), 'dravik-python-http-'));
  const copy = path.join(root, 'Unreal Projects', 'Demo Project');
  cpSync(path.dirname(project), copy, { recursive: true });
  const port = await freePort();
  const started = startEditor(editorBin, path.join(copy, path.basename(project)), port, root);

  await withEditorClient(started, port, root, 'dravik-python-http-test', async (client) => {
    const query = async (tool, action, params) => {
      const result = await client.callTool({ name: tool, arguments: { action, params } });
      return { isError: result.isError === true, text: result.content[0].text };
    };
    const ok = async (tool, action, params) => {
      const { isError, text } = await query(tool, action, params);
      assert.equal(isError, false, `${tool} ${action}: ${text}`);
      return JSON.parse(text);
    };

    const answer = await ok('python_query', 'execute_script', { code: "print(6*7)\nraise ValueError('bad input')\n", description: 'Answer check' });
    assert.match(answer.output, /^42\n/);
    assert.equal(answer.had_python_error, true);
    assert.equal(answer.error_type, 'ValueError');
    assert.equal(answer.error_message, 'bad input');
    assert.equal(answer.error_line, 2);
    assert.equal(answer.description, 'Answer check');
    assert.match(answer.script_path, /\/Unreal Projects\/Demo Project\/Saved\/Tessaron\/PythonScripts\/answer_check_\d+_0\.py$/);
    assert.equal(readFileSync(answer.script_path, 'utf8'), "\uFEFFprint(6*7)\nraise ValueError('bad input')\n");

    // The persisted tool is loaded about a second after start-up, with no register call.
    let counted;
    const deadline = Date.now() + 30000;
    for (;;) {
      const { isError, text } = await query('toolset_query', 'word_count', { text: 'to be or not to be' });
      if (!isError) { counted = JSON.parse(text); break; }
      assert.ok(Date.now() < deadline, `word_count never became available: ${text}`);
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    assert.deepEqual(counted, { words: 6, distinct: 4 });

    const registered = await ok('toolset_query', 'register', {
      code: "@dravik_tool(name='shout', params={'text': {'type': 'string', 'required': True}})\ndef shout(params):\n    return params['text'].upper()\n",
      persist: false,
    });
    assert.equal(registered.persisted, false);
    assert.deepEqual(await ok('toolset_query', 'shout', { text: 'hi' }), { result: 'HI' });
    const missing = await query('toolset_query', 'shout', {});
    assert.equal(missing.isError, true);
    assert.match(missing.text, /Missing required param/);
    const listed = await ok('toolset_query', 'list', {});
    assert.deepEqual(listed.tools.map((tool) => [tool.name, tool.persisted]).sort(), [['shout', false], ['word_count', true]]);

    const bad = await query('toolset_query', 'register', { code: "@dravik_tool(name='../escape')\ndef t(p): return 1\n" });
    assert.equal(bad.isError, true);
    assert.match(bad.text, /is not valid/);
    assert.equal(existsSync(path.join(copy, 'Content', 'Python', 'escape.py')), false);
  });
});
