// The MCP session that scripts/demo runs, with the official MCP TypeScript SDK: initialize, list the
// tools, call dravik_status, start a job and poll it to completion. Either straight to the editor's
// endpoint over Streamable HTTP, or through dravik_proxy over stdio.
//
//   node demo_session_http.mjs --url http://127.0.0.1:<port>/mcp [--pid <editor pid>]
//   node demo_session_http.mjs --proxy <path to dravik_proxy> --cwd <project folder>
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

function parseArgs(argv) {
  const options = {};
  for (let index = 0; index < argv.length; index += 2) {
    const [name, value] = [argv[index], argv[index + 1]];
    if (!['--url', '--pid', '--proxy', '--cwd'].includes(name) || value === undefined) {
      throw new Error(`usage: demo_session_http.mjs --url <endpoint> [--pid <editor pid>] | --proxy <dravik_proxy> --cwd <project folder> (got ${name})`);
    }
    options[name.slice(2)] = value;
  }
  if (!options.url === !options.proxy) throw new Error('give either --url or --proxy');
  return options;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function isRunning(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

async function waitForHealth(endpoint, pid) {
  const health = new URL('/health', endpoint);
  const deadline = Date.now() + 120000;
  while (Date.now() < deadline) {
    if (pid && !isRunning(pid)) throw new Error(`the editor (pid ${pid}) is not running`);
    try {
      const response = await fetch(health);
      if (response.ok) return response.json();
    } catch {
      // not listening yet
    }
    await sleep(200);
  }
  throw new Error(`no answer from ${health} within two minutes`);
}

function textOf(result) {
  const text = result.content?.[0]?.text ?? '';
  if (result.isError) throw new Error(`tool error: ${text}`);
  return text;
}

// The proxy finds the editor through its instance file on its own schedule; until then it lists only
// its own tools.
async function listToolsOnceTheEditorIsThere(client) {
  const deadline = Date.now() + 60000;
  for (;;) {
    const { tools } = await client.listTools();
    if (tools.some((tool) => tool.name === 'dravik_status') && tools.some((tool) => tool.name === 'demo_query')) return tools;
    if (Date.now() > deadline) throw new Error('the proxy never listed the editor\'s tools');
    console.log('  … waiting for the proxy to find the editor');
    await sleep(1000);
  }
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  let transport;
  if (options.url) {
    const health = await waitForHealth(options.url, options.pid ? Number(options.pid) : 0);
    console.log(`Editor is up: ${health.project_name} on port ${health.port} (pid ${health.pid}, plug-in ${health.version})`);
    transport = new StreamableHTTPClientTransport(new URL(options.url));
  } else {
    transport = new StdioClientTransport({
      command: options.proxy,
      args: [],
      cwd: options.cwd,
      env: { ...process.env, DRAVIK_TOOLCHAIN_PREFLIGHT: process.env.DRAVIK_TOOLCHAIN_PREFLIGHT ?? '0' },
      stderr: 'ignore',
    });
  }

  const client = new Client({ name: 'dravik-demo', version: '1.0.0' });
  await client.connect(transport);
  const server = client.getServerVersion();
  console.log(`\n→ initialize: connected to ${server.name} ${server.version}`);
  // The one action count this demo prints is dravik_status's below, in the session straight to the editor: the
  // instructions open with the same one, and later steps of the demo add and remove actions.
  const instructions = (client.getInstructions() ?? '').split('\n');
  const sections = instructions.map((line) => /^([A-Z][A-Z ]+[A-Z])(\s*\(|$)/.exec(line)?.[1]).filter(Boolean);
  console.log(`  instructions: ${instructions.length} lines (${sections.join(', ')})`);

  const tools = options.url ? (await client.listTools()).tools : await listToolsOnceTheEditorIsThere(client);
  console.log(`\n→ tools/list: ${tools.length} tools`);
  for (const tool of tools) {
    const firstLine = (tool.description ?? '').split('\n')[0];
    console.log(`  ${tool.name.padEnd(28)} ${firstLine.length > 90 ? `${firstLine.slice(0, 87)}...` : firstLine}`);
  }

  console.log('\n→ tools/call dravik_status');
  const status = JSON.parse(textOf(await client.callTool({ name: 'dravik_status', arguments: {} })));
  for (const [key, value] of Object.entries(status)) {
    if (key !== 'total_actions' && key !== 'namespaces') console.log(`  ${key}: ${value}`);
  }
  if (options.url) console.log(`  actions offered to this client: ${status.total_actions} in ${status.namespaces} namespaces (total_actions)`);

  // dravik_proxy answers an identical call made within 3 s with a reminder instead of forwarding it,
  // so through the proxy the job runs slower and is polled less often.
  const stepMs = options.url ? 300 : 1000;
  const pollMs = options.url ? 150 : 3100;
  console.log(`\n→ tools/call demo_query {action: "countdown", params: {steps: 5, interval_ms: ${stepMs}}}`);
  console.log('  (a stand-in demo action: the core module offers no action that runs as a job)');
  const { job_id: jobId } = JSON.parse(textOf(await client.callTool({
    name: 'demo_query',
    arguments: { action: 'countdown', params: { steps: 5, interval_ms: stepMs } },
  })));
  console.log(`  job started: ${jobId}`);

  const deadline = Date.now() + 60000;
  let job;
  let lastLine = '';
  for (;;) {
    job = JSON.parse(textOf(await client.callTool({ name: 'dravik_get_async_job', arguments: { job_id: jobId } })));
    // A negative progress means the job has not reported any yet.
    const percent = job.progress < 0 ? '' : ` ${Math.round(job.progress * 100)}%`;
    const line = `  dravik_get_async_job → ${job.status}${percent}${job.message ? ` (${job.message})` : ''}`;
    if (line !== lastLine) console.log(line);
    lastLine = line;
    if (!['queued', 'running'].includes(job.status)) break;
    if (Date.now() > deadline) throw new Error('the job did not finish within a minute');
    await sleep(pollMs);
  }
  if (job.status !== 'completed') throw new Error(`the job ended ${job.status}: ${job.error ?? job.message}`);
  console.log(`  result: ${JSON.stringify(job.result)}`);

  await client.close();
}

main().catch((error) => {
  console.error(`demo session failed: ${error.message}`);
  process.exit(1);
});
