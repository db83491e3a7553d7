// The MCP client of the end-to-end test: the official TypeScript SDK's
// Client over its StdioClientTransport, as an agent's client starts a
// server, driving "wine pixgrab.exe -mcp". Run by tests/e2e/mcp_test.cpp:
//
//   node client.mjs CLIENT_DIR PIXGRAB_EXE WINDOW_TITLE PICTURE_OUT
//
// CLIENT_DIR holds the installed SDK (build/mcp-client). The window's
// picture is written to PICTURE_OUT; what the client saw is printed as one
// JSON object on standard output for the test to check. Any step that the
// SDK refuses (a result that does not match its schema, a server that does
// not answer) ends the script with a message and exit code 1.
//
// Beside the plain calls: a settle call that is cancelled while a ping is
// answered, a request nested deeper than the server reads, and a second
// server whose standard error is a pipe that nobody reads, given 3,000
// calls at once.
import { execFileSync } from 'node:child_process';
import { once } from 'node:events';
import { closeSync, constants, openSync, readSync, unlinkSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { setTimeout as sleep } from 'node:timers/promises';

const [clientDir, exe, title, pictureOut] = process.argv.slice(2);
const require = createRequire(`${clientDir}/package.json`);
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');
const { McpError } = require('@modelcontextprotocol/sdk/types.js');

const seen = {};
const transport = new StdioClientTransport({
  command: 'wine',
  args: [exe, '-mcp'],
  // Wine needs the display and its prefix; the SDK passes on only a few
  // variables unless told otherwise.
  env: { ...process.env },
  stderr: 'pipe',
});
let serverLog = '';
transport.stderr.on('data', (chunk) => { serverLog += chunk; });
const client = new Client({ name: 'pixgrab-e2e', version: '1.0.0' }, { capabilities: {} });
// What the SDK meets outside a request: an answer or a progress notification
// for a request it no longer waits for lands here.
const strays = [];
client.onerror = (error) => { strays.push(String(error?.message ?? error)); };
let flood = null;
try {
  await client.connect(transport);
  seen.server = client.getServerVersion();

  // The SDK checks every result against its schemas, and a screenshot's
  // structuredContent against the tool's output schema.
  const { tools } = await client.listTools();
  seen.tools = tools.map((tool) => tool.name);

  const windows = await client.callTool({ name: 'list_windows', arguments: {} });
  seen.listed = windows.structuredContent.windows.some((w) => w.title === title);

  const shot = await client.callTool({ name: 'screenshot', arguments: { window: title } });
  const [image, text] = shot.content;
  seen.image = { type: image.type, mimeType: image.mimeType };
  writeFileSync(pictureOut, Buffer.from(image.data, 'base64'));
  seen.record = shot.structuredContent;
  seen.text = JSON.parse(text.text);

  const missing = await client.callTool({ name: 'screenshot', arguments: { window: 'pixgrab: no such window' } });
  seen.missing = { isError: missing.isError === true, text: missing.content[0].text, structured: 'structuredContent' in missing };

  try {
    await client.callTool({ name: 'no_such_tool', arguments: {} });
    seen.unknownTool = null;
  } catch (error) {
    seen.unknownTool = error instanceof McpError ? error.code : String(error);
  }

  // A settle call on a still window waits its whole 10 s unless it is
  // cancelled. It asks for progress; a ping goes out right behind it, and
  // the call is given up after its first progress notification. Times are
  // in milliseconds from the call's start.
  const controller = new AbortController();
  const progress = [];
  const start = Date.now();
  let cancelledAt = null;
  const settling = client.callTool({ name: 'screenshot', arguments: { window: title, settle_ms: 10000 } }, undefined, {
    signal: controller.signal,
    timeout: 60000,
    onprogress: (p) => { progress.push({ progress: p.progress, total: p.total ?? null, at: Date.now() - start, afterCancel: cancelledAt !== null }); },
  }).then(() => 'answered', (error) => (controller.signal.aborted ? 'cancelled' : String(error)));
  await client.ping();
  const pingAt = Date.now() - start;
  while (progress.length === 0 && Date.now() - start < 9000) await sleep(20);
  cancelledAt = Date.now() - start;
  controller.abort('no longer needed');
  const outcome = await settling;
  await client.callTool({ name: 'list_windows', arguments: {} });
  const nextAt = Date.now() - start;
  // Anything the server still sent for the cancelled call would arrive
  // meanwhile and land among the strays.
  await sleep(1500);
  seen.cancel = { pingAt, cancelledAt, nextAt, outcome, progress, strays: [...strays] };

  // Nested deeper than the server reads: refused, and the next call works.
  let deep = [];
  for (let k = 0; k < 1000; ++k) deep = [deep];
  try {
    await client.callTool({ name: 'screenshot', arguments: { rect: deep } });
    seen.deep = { code: null };
  } catch (error) {
    seen.deep = { code: error instanceof McpError ? error.code : String(error) };
  }
  const monitors = await client.callTool({ name: 'list_monitors', arguments: {} });
  seen.deep.next = monitors.structuredContent.monitors.length;

  // A second server whose standard error is a pipe nobody reads (a FIFO
  // this script holds open and leaves alone until the calls are answered):
  // 3,000 calls at once write far more than the pipe takes.
  const fifo = `${pictureOut}.stderr`;
  execFileSync('mkfifo', [fifo]);
  // The server's end: read and write, so that opening waits for no reader.
  const fifoFd = openSync(fifo, 'r+');
  const floodTransport = new StdioClientTransport({ command: 'wine', args: [exe, '-mcp'], env: { ...process.env }, stderr: fifoFd });
  const floodClient = new Client({ name: 'pixgrab-e2e-flood', version: '1.0.0' }, { capabilities: {} });
  flood = { client: floodClient, fd: fifoFd, fifo };
  await floodClient.connect(floodTransport);
  const calls = [];
  for (let k = 0; k < 3000; ++k) calls.push(floodClient.callTool({ name: 'list_windows', arguments: {} }, undefined, { timeout: 120000 }));
  const results = await Promise.allSettled(calls);
  seen.flood = { answered: results.filter((r) => r.status === 'fulfilled' && Array.isArray(r.value.structuredContent?.windows)).length };
  // Now read the pipe: what was queued comes, then, when lines found the
  // queue full, the line that counts them.
  const complete = (text) => /dropped/.test(text) || text.split('list_windows: ').length - 1 >= 3000;
  let log = '';
  const chunk = Buffer.alloc(1 << 16);
  const readFd = openSync(fifo, constants.O_RDONLY | constants.O_NONBLOCK);  // an end of this script's own
  flood.readFd = readFd;
  for (const deadline = Date.now() + 10000; Date.now() < deadline && !complete(log);) {
    try {
      const got = readSync(readFd, chunk, 0, chunk.length, null);
      log += chunk.subarray(0, got).toString();
    } catch (error) {
      if (error.code !== 'EAGAIN') throw error;
    }
    if (!complete(log)) await sleep(100);
  }
  seen.flood.dropped = log.split(/\r?\n/).find((line) => /dropped/.test(line)) ?? null;
  seen.flood.logged = log.split('list_windows: ').length - 1;

  // Closing the transport closes the server's standard input; a server that
  // ends by itself exits with 0 before the SDK would send it SIGTERM. The
  // child process is the transport's own; it offers no other way to see how
  // it ended.
  const child = transport._process;
  const exited = child.exitCode !== null ? Promise.resolve() : once(child, 'exit');
  await client.close();
  await exited;
  seen.exit = { code: child.exitCode, signal: child.signalCode };
  seen.serverLog = serverLog;
} catch (error) {
  process.stderr.write(`client: ${error?.stack ?? error}\nserver's standard error:\n${serverLog}\n`);
  await client.close().catch(() => {});
  process.exit(1);
} finally {
  if (flood !== null) {
    await flood.client.close().catch(() => {});
    closeSync(flood.fd);
    if (flood.readFd !== undefined) closeSync(flood.readFd);
    unlinkSync(flood.fifo);
  }
}

process.stdout.write(`${JSON.stringify(seen)}\n`);
