// The bridge modules and the HUD's attribute bindings seen by the official MCP TypeScript SDK: the stand-in
// editor runs a temporary copy of the example project with ComboGraph integration switched off on the
// command line; the play level's pawn has Health 100 of 100, IA_Damage takes its value off Health, and
// WBP_DemoHUD binds HealthBar (Health / MaxHealth) and HealthText ("{0:int} / {1:int}").
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { startEditorOnCopy, within } from './editor_process.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

const bridgeLines = [
  'TessaronLogicDriver: Logic Driver Pro not found at compile time, bridge inactive',
  'TessaronComboGraph: ComboGraph integration disabled in settings',
  'TessaronGBABridge: Blueprint Attributes not linked at compile time, bridge inactive',
  'TessaronBABridge: Blueprint Assist not found at compile time, bridge inactive',
  'TessaronVRM4UBridge: VRM4U not linked at compile time, bridge inactive',
  'TessaronGASRuntime: Module loaded (GAS attribute binding class extension available)',
];

test('bridges and HUD attribute bindings through the MCP SDK', { timeout: 240000 }, async () => {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');
  const session = await startEditorOnCopy(editorBin, project, 'dravik-gas-http-',
    ['-ini:Dravik:[/Script/TessaronCore.TessaronSettings]:bEnableComboGraph=False']);
  try {
    const client = new Client({ name: 'dravik-gas-http-test', version: '1.0.0' });
    const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${session.port}/mcp`));
    await within(30000, client.connect(transport), 'initialize');

    const raw = (tool, action, params) => client.callTool({ name: tool, arguments: { action, params } });
    const call = async (tool, action, params) => {
      const result = await raw(tool, action, params);
      assert.equal(result.isError, false, `${tool} ${action}: ${result.content[0].text}`);
      return JSON.parse(result.content[0].text);
    };

    const combo = await raw('combograph_query', 'list', {});
    assert.equal(combo.isError, true);
    assert.match(combo.content[0].text,
      /combograph namespace disabled by user — enable in Project Settings → Plugins → Dravik → Modules → Enable ComboGraph Integration\./);
    for (const line of bridgeLines) assert.ok(session.log.includes(line), `the editor log holds "${line}"`);
    assert.ok(!session.log.includes('ComboGraph plugin not found at compile time'), 'the switched-off bridge writes only its off line');

    await call('editor_query', 'start_pie', {});
    let state = await call('standin_query', 'pie_state', {});
    assert.deepEqual(state.hud, { HealthBar: 1, HealthText: '100 / 100' });

    await call('pie_query', 'inject_input_action', { input_action: 'IA_Damage', value: 25 });
    state = await call('standin_query', 'pie_state', {});
    assert.deepEqual(state.hud, { HealthBar: 0.75, HealthText: '75 / 100' });

    await call('pie_query', 'inject_input_action', { input_action: '/Game/Input/IA_Damage', value: 80 });
    state = await call('standin_query', 'pie_state', {});
    assert.deepEqual(state.hud, { HealthBar: 0, HealthText: '-5 / 100' });

    // A new session constructs a new HUD against a fresh pawn.
    await call('editor_query', 'stop_pie', {});
    await call('editor_query', 'start_pie', {});
    state = await call('standin_query', 'pie_state', {});
    assert.deepEqual(state.hud, { HealthBar: 1, HealthText: '100 / 100' });
    await call('editor_query', 'stop_pie', {});
    await client.close();
  } finally {
    await session.stop();
  }
});
