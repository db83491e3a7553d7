// The server's "select" driven by the official TypeScript SDK's client, with
// xdotool as the person at the screen. Run by tests/e2e/mcp_select_test.cpp:
//
//   node select.mjs CLIENT_DIR PIXGRAB_EXE
//
// One call is answered by a drag, one by Esc; what the client saw is printed
// as one JSON object on standard output. The drag waits until the overlay's
// window is on the display (xdotool search --sync), never for a fixed time.
import { execFile } from 'node:child_process';
import { createRequire } from 'node:module';
import { promisify } from 'node:util';

const [clientDir, exe] = process.argv.slice(2);
const require = createRequire(`${clientDir}/package.json`);
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

// Asynchronous: the client must go on reading the server while xdotool waits.
const run = promisify(execFile);
const xdotool = (...args) => run('xdotool', args, { timeout: 30000 });
const overlayUp = () => xdotool('search', '--sync', '--onlyvisible', '--name', 'pixgrab selection');

const seen = {};
const transport = new StdioClientTransport({ command: 'wine', args: [exe, '-mcp'], env: { ...process.env }, stderr: 'pipe' });
let serverLog = '';
transport.stderr.on('data', (chunk) => { serverLog += chunk; });
const client = new Client({ name: 'pixgrab-e2e-select', version: '1.0.0' }, { capabilities: {} });
try {
  await client.connect(transport);

  // Longer than the client's own 60 s default would allow without progress.
  const options = { timeout: 120000, resetTimeoutOnProgress: true };
  const drag = client.callTool(
    { name: 'screenshot', arguments: { select: true, prompt: 'Select the chart you mean', timeout_ms: 60000 } },
    undefined, options);
  await overlayUp();
  await xdotool('mousemove', '120', '110');
  await xdotool('mousedown', '1');
  await xdotool('mousemove', '170', '150');
  await xdotool('mousemove', '219', '169');
  await xdotool('mouseup', '1');
  const shot = await drag;
  seen.drag = { isError: shot.isError === true, record: shot.structuredContent, mimeType: shot.content[0].mimeType };

  const cancel = client.callTool({ name: 'screenshot', arguments: { select: true } }, undefined, options);
  await overlayUp();
  await xdotool('mousemove', '300', '300');
  await xdotool('key', 'Escape');
  const cancelled = await cancel;
  seen.escape = { isError: cancelled.isError === true, text: cancelled.content[0].text };

  await client.close();
} catch (error) {
  console.error(`select.mjs: ${error?.stack ?? error}\n--- server's standard error ---\n${serverLog}`);
  process.exit(1);
}
console.log(JSON.stringify(seen));
