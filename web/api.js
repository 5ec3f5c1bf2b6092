// The JavaScript face of the library, shared by the ES module and the Web
// Worker: parvolaneApi(module) takes the instantiated WebAssembly module and
// gives the calls the page codes against. A failure is thrown as an Error
// whose kind is "usage", "input" or "arithmetic" (the companion's exit
// statuses 2, 1 and 1) and whose message is the Python module's.
// Plain script, no import or export: the build puts it inside both outputs.

// eslint-disable-next-line no-unused-vars
function parvolaneApi(module) {
  'use strict';
  function settled(outcome) {
    if (outcome.error) {
      const error = new Error(outcome.error.message);
      error.kind = outcome.error.kind;
      throw error;
    }
    return outcome.ok;
  }
  return {
    search: (request) => settled(module.search(request)),
    rules: (request) => settled(module.rules(request)),
    apply: (request) => settled(module.apply(request)),
    version: () => module.version(),
    // The picture of an answer: kind "levels" (a search request), "rules" or
    // "pvalues" (an apply request).
    figure: (kind, request) => settled(module.figure(String(kind), request)),
    // The window's calls; mark is the decimal mark ("." when left out).
    windowSearch: (request) => settled(module.windowSearch(request)),
    parseDecimal: (text, mark) => settled(module.parseDecimal(String(text), mark)),
    parseCount: (text, mark) => settled(module.parseCount(String(text), mark)),
    formatDecimal: (value, mark) => settled(module.formatDecimal(Number(value), mark)),
    formatInteger: (value) => settled(module.formatInteger(Number(value))),
    resultsHeader: () => module.resultsHeader(),
  };
}
