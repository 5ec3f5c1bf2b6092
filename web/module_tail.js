// The ES module's exports, once the WebAssembly module is instantiated (top-
// level await). Under Node (the tests) the .wasm beside this file is read
// from disk, since the module is built for browsers and Node's fetch takes
// no file paths.
const parvolaneModuleOptions = {};
if (typeof process === 'object' && process.versions && process.versions.node) {
  const fs = await import('node:fs');
  parvolaneModuleOptions.wasmBinary = fs.readFileSync(new URL('parvolane.wasm', import.meta.url));
}
const parvolane = parvolaneApi(await createParvolaneModule(parvolaneModuleOptions));
export const {
  search, rules, apply, version, figure,
  windowSearch, parseDecimal, parseCount, formatDecimal, formatInteger, resultsHeader,
} = parvolane;
