// The library as an ES module, for pages served over http and for scripts:
//   import { search, rules, apply, version } from './parvolane.mjs';
//   search({ alpha: 0.05, tests: 8 }).kOpt   // 4
// The calls are those of web/api.js, synchronous once this module has
// loaded. The WebAssembly is the one inlined in parvolane-worker.js, which
// the page also runs (in its worker and for its fields): one copy of the
// library in the folder, not two.
import './parvolane-worker.js';

const parvolane = await globalThis.parvolaneWorkerMain(true);
export const {
  search, rules, apply, version, figure, readPValues, readCorrelation,
  windowSearch, parseDecimal, parseCount, formatDecimal, formatInteger, resultsHeader,
} = parvolane;
