// The worker script as a page uses it, in a sandbox that stands in for a
// Web Worker made from a blob: URL: parvolaneWorkerMain's text run as
// '(' + text + ')()' with only a worker's globals (self, postMessage,
// importScripts, location), no fetch and no file access. Each operation's
// reply must be the ES module's answer for the same call, or its error.
//   node worker_check.mjs OUT   (exit status 77: no worker script in OUT)
import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import vm from 'node:vm';
import { isDeepStrictEqual } from 'node:util';

const out = process.argv[2];
const script = resolve(out || '.', 'parvolane-worker.js');
if (!out || !existsSync(script)) {
  console.log(`no ${script}: build it with tools/build-web.sh`);
  process.exit(77);
}
const parvolane = await import(pathToFileURL(resolve(out, 'parvolane.mjs')).href);

// The page's side: load the script, take the function's text.
const page = { console };
vm.runInNewContext(readFileSync(script, 'utf8'), page);
const text = '(' + page.parvolaneWorkerMain.toString() + ')()';

// The worker's side.
const replies = new Map();
const worker = {
  console, atob, Promise, Uint8Array, WebAssembly, TextDecoder,
  location: { href: 'blob:null/0' },
  importScripts() { throw new Error('no importScripts in this worker'); },
  postMessage(message) { replies.get(message.id)(message); },
};
worker.self = worker;
vm.runInNewContext(text, worker);
const ask = (id, op, request) => new Promise((done) => {
  replies.set(id, done);
  worker.onmessage({ data: { id, op, request } });
});

const cases = [
  ['search', { tests: 4 }, () => parvolane.search({ tests: 4 })],
  ['rules', { tests: 3, effect: 0.5 }, () => parvolane.rules({ tests: 3, effect: 0.5 })],
  ['apply', { pvalues: [0.01, 0.02, 0.5] }, () => parvolane.apply({ pvalues: [0.01, 0.02, 0.5] })],
  ['search', { tests: 1030 }, () => parvolane.search({ tests: 1030 })],
  ['search', { test: 3 }, () => parvolane.search({ test: 3 })],
  ['windowSearch', { alpha: 0.05, nmbTest: 2, kfix: 0, a1fix: 0, precis: 1e-4 },
    () => parvolane.windowSearch({ alpha: 0.05, nmbTest: 2, kfix: 0, a1fix: 0, precis: 1e-4 })],
  ['parseDecimal', { text: '0,05', mark: ',' }, () => parvolane.parseDecimal('0,05', ',')],
  ['parseDecimal', { text: 'abc', mark: '.' }, () => parvolane.parseDecimal('abc', '.')],
  ['formatDecimal', { value: 0.25, mark: ',' }, () => parvolane.formatDecimal(0.25, ',')],
  ['resultsHeader', {}, () => parvolane.resultsHeader()],
  ['version', {}, () => parvolane.version()],
];
let failures = 0;
for (const [i, [op, request, direct]] of cases.entries()) {
  let expected;
  try {
    expected = { id: i, ok: true, answer: direct() };
  } catch (e) {
    expected = { id: i, error: { kind: e.kind, message: e.message } };
  }
  const reply = await ask(i, op, request);
  const same = isDeepStrictEqual(JSON.parse(JSON.stringify(reply)), JSON.parse(JSON.stringify(expected)));
  if (!same) failures += 1;
  console.log(`${same ? 'ok  ' : 'FAIL'} ${op}(${JSON.stringify(request)})${same ? '' : `\n  ${JSON.stringify(reply)}\n  expected ${JSON.stringify(expected)}`}`);
}
const unknown = await ask(99, 'nothing', {});
if (unknown.error?.kind !== 'usage') {
  failures += 1;
  console.log(`FAIL an unknown operation: ${JSON.stringify(unknown)}`);
}
console.log(`${cases.length + 1 - failures} of ${cases.length + 1} replies as expected`);
process.exit(failures === 0 ? 0 : 1);
