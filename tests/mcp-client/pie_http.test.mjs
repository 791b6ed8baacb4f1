// The pie_query tool seen by the official MCP TypeScript SDK: the stand-in editor runs a temporary copy of
// the example project, whose stand-in play level gives Play-In-Editor a 1280x720 viewport in a native
// window at (200, 100), the pawn BP_DemoCharacter (SpaceBar jumps through /Game/Input/IA_Jump) and the HUD
// WBP_DemoHUD with StartButton at (100, 100)-(300, 160).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { startEditorOnCopy, within } from './editor_process.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

test('pie_query through the MCP SDK against the stand-in editor', { timeout: 240000 }, async () => {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');
  const session = await startEditorOnCopy(editorBin, project, 'dravik-pie-http-');
  try {
    const client = new Client({ name: 'dravik-pie-http-test', version: '1.0.0' });
    const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${session.port}/mcp`));
    await within(30000, client.connect(transport), 'initialize');

    const raw = (tool, action, params) => client.callTool({ name: tool, arguments: { action, params } });
    const call = async (tool, action, params) => {
      const result = await raw(tool, action, params);
      assert.equal(result.isError, false, `${tool} ${action}: ${result.content[0].text}`);
      return JSON.parse(result.content[0].text);
    };
    const pieState = () => call('standin_query', 'pie_state', {});

    const { tools } = await client.listTools();
    assert.ok(tools.some((tool) => tool.name === 'pie_query'), 'pie_query is listed');

    const early = await raw('pie_query', 'press_key', { key: 'space' });
    assert.equal(early.isError, true);
    assert.match(early.content[0].text, /This action requires Play-In-Editor \(PIE\) to be running\. Start PIE, then retry\./);

    await call('editor_query', 'start_pie', {});

    const pressed = await call('pie_query', 'press_key', { key: 'space', repeats: 3 });
    assert.deepEqual(pressed, { success: true, key: 'space', repeats: 3, route: 'game' });
    let state = await pieState();
    assert.equal(state.jumps, 3);
    assert.deepEqual(state.events.map((event) => `${event.route} ${event.kind} ${event.key}`),
      ['game pressed SpaceBar', 'game released SpaceBar', 'game pressed SpaceBar', 'game released SpaceBar', 'game pressed SpaceBar', 'game released SpaceBar']);

    const clicked = await call('pie_query', 'widget_click', { x: 200, y: 130 });
    assert.equal(clicked.routed, 'slate');
    assert.equal(clicked.screen_x, 400);
    assert.equal(clicked.screen_y, 230);
    state = await pieState();
    assert.deepEqual(state.clicks, { StartButton: 1 });

    const gameClick = await call('pie_query', 'click', { x: 200, y: 130 });
    assert.equal(gameClick.button, 'LeftMouseButton');
    state = await pieState();
    assert.deepEqual(state.clicks, { StartButton: 1 });

    const typed = await call('pie_query', 'type_text', { text: 'Ada', delay_ms: 0 });
    assert.equal(typed.chars, 3);
    assert.equal((await pieState()).typed, 'Ada');

    // With a delay the call answers after the first character and the rest follow one per delay (4.5 s here):
    // the editor answers other requests meanwhile, and the next input call sends the rest of the text first.
    const slow = await call('pie_query', 'type_text', { text: ' Lovelace!', delay_ms: 500 });
    assert.deepEqual(slow, { success: true, chars: 10, pending_chars: 9 });
    const status = await client.callTool({ name: 'dravik_status', arguments: {} });
    assert.equal(status.isError, false, status.content[0].text);
    const midway = (await pieState()).typed;
    assert.ok(midway.startsWith('Ada ') && midway.length < 'Ada Lovelace!'.length, `typed so far: '${midway}'`);
    await call('pie_query', 'press_key', { key: 'Enter', route: 'slate', hold_ms: 0 });
    state = await pieState();
    assert.equal(state.typed, 'Ada Lovelace!');
    assert.deepEqual(state.events.slice(-3).map((event) => `${event.route} ${event.kind} ${event.key || event.char}`),
      ['slate char !', 'slate key_down Enter', 'slate key_up Enter']);

    const injected = await call('pie_query', 'inject_input_action', { input_action: 'IA_Jump', value: true });
    assert.equal(injected.input_action, '/Game/Input/IA_Jump.IA_Jump');
    assert.equal((await pieState()).jumps, 4);

    const spectating = await call('pie_query', 'possess_spectator_free', { enable: true });
    assert.equal(spectating.original_pawn, 'BP_DemoCharacter');
    assert.equal((await pieState()).pawn, 'None');
    const back = await call('pie_query', 'possess_spectator_free', { enable: false });
    assert.equal(back.repossessed_pawn, 'BP_DemoCharacter');

    await call('editor_query', 'stop_pie', {});
    const late = await raw('pie_query', 'mouse_move', { x: 1, y: 1 });
    assert.equal(late.isError, true);
    assert.match(late.content[0].text, /requires Play-In-Editor/);

    await client.close();
  } catch (error) {
    console.error(session.log);
    throw error;
  } finally {
    await session.stop();
  }
});
